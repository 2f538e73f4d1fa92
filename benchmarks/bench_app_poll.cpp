// One poll tick of the main window with a 10,000-row table: 120 "analysis" messages
// (the most a tick takes) replacing existing rows, as a re-analysis does. The tick runs
// on the GUI thread, so it must stay well inside one 60 Hz frame (16.7 ms).

#include "app/app.h"
#include "bench_recordings.h"
#include "core/audio_core.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>
#include <QTimer>

#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ROWS = 10000;

pelmora::Analysis analysed(const pelmora::test::Signal& s) {
    return pelmora::detect(pelmora::test::buffer_of(s), QStringLiteral("x.wav"));
}

// A mix of what a real folder gives: ordinary sentences, quiet and loud ones (volume
// eligible) and one with nothing found (flagged), so rows take every colouring path.
std::vector<pelmora::Analysis> kinds_of_result() {
    using pelmora::test::Signal;
    Signal quiet(48000, 1, 240000), loud(48000, 1, 240000), empty(48000, 1, 240000);
    quiet.noise(40).speech(quiet.at(1.0), quiet.at(4.0), 2400);
    loud.noise(40).speech(loud.at(1.0), loud.at(4.0), 36000);
    empty.noise(60);
    return {analysed(pelmora::bench::sentence_in_room_tone(48000, 1, 5.0)), analysed(quiet), analysed(loud),
            analysed(empty)};
}

class Feeder {
  public:
    explicit Feeder(pelmora::App& app) : app_(app), kinds_(kinds_of_result()) {}

    // Posts `count` results for the next keys, wrapping at the table's end.
    void post(int count) {
        for (int i = 0; i < count; ++i, next_ = (next_ + 1) % ROWS) {
            const QString name = QString::number(next_ + 1) + QStringLiteral(".wav");
            pelmora::Analysis a = kinds_[std::size_t(next_) % kinds_.size()];
            a.name = name;
            app_.jobs().queue()->post(
                pelmora::AnalysisEvent{next_, QStringLiteral("/recordings/") + name, std::move(a)});
        }
    }

  private:
    pelmora::App& app_;
    std::vector<pelmora::Analysis> kinds_;
    int next_ = 0;
};

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// `repaint` adds a synchronous repaint of the whole window after the tick: an upper
// bound on the frame the tick's changes cost, beyond the tick itself.
void run_ticks(benchmark::State& state, pelmora::App& app, Feeder& feeder, bool repaint) {
    for (auto _ : state) {
        feeder.post(pelmora::ReviewJobs::MAX_EVENTS_PER_POLL);
        const auto t0 = Clock::now();
        app.poll();
        if (repaint) app.repaint();
        state.SetIterationTime(seconds_between(t0, Clock::now()));
    }
    state.counters["rows"] = double(app.table_model().rowCount());
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QApplication application(argc, argv);

    pelmora::App app;
    app.jobs().pause(); // ticks happen only when the benchmark calls poll()
    Feeder feeder(app);
    feeder.post(ROWS);
    while (app.jobs().queue()->size() > 0)
        app.poll();

    benchmark::RegisterBenchmark("BM_PollTick/120_of_10k_rows",
                                 [&](benchmark::State& s) { run_ticks(s, app, feeder, false); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PollTickAndRepaint/120_of_10k_rows",
                                 [&](benchmark::State& s) {
                                     // Shown and laid out before the first tick, or repaint() paints nothing.
                                     app.show();
                                     QCoreApplication::processEvents();
                                     run_ticks(s, app, feeder, true);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
