// Showing a recording in a wave panel: selecting another 60 s 48 kHz stereo recording
// (read, room-tone edits applied, envelope pyramid, first paint) against reading the
// file alone; and one 20 ms playback tick with two panels connected.

#include "audio_core.h"
#include "bench_recordings.h"
#include "playback.h"
#include "silence.h"
#include "wave_panel.h"
#include "waveform.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <chrono>

namespace {

using namespace pelmora;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// An output that plays nothing and reports steady progress.
struct SteadyOutput final : AudioBackend {
    qint64 played = 0;
    void start(const SampleBuffer&, int, qint64) override { played = 0; }
    std::pair<qint64, bool> position() override { return {played += 960, false}; }
    void pause() override {}
    void resume() override {}
    void close() override {}
};

void BM_SelectRecording(benchmark::State& state) {
    QTemporaryDir dir;
    const QString paths[2] = {bench::write_sentence(QDir(dir.path()), "1.wav", 48000, 2, 60.0, 1),
                              bench::write_sentence(QDir(dir.path()), "2.wav", 48000, 2, 60.0, 2)};
    const Analysis analyses[2] = {analyze(paths[0]), analyze(paths[1])};
    WavePanel panel({}, true);
    panel.resize(1200, 320);
    QImage target(panel.size(), QImage::Format_ARGB32_Premultiplied);
    double show_total = 0, read_total = 0;
    int which = 0;
    for (auto _ : state) {
        which ^= 1;
        auto t0 = Clock::now();
        const auto samples = std::make_shared<const SampleBuffer>(read_audio(paths[which]));
        const SharedSamples shown = apply_silence(samples, analyses[which], nullptr);
        panel.load(paths[which], shown, analyses[which]);
        QPainter painter(&target);
        panel.render(&painter);
        painter.end();
        const double shown_s = seconds_since(t0);
        t0 = Clock::now();
        benchmark::DoNotOptimize(read_audio(paths[which ^ 1]).samples.data());
        read_total += seconds_since(t0);
        show_total += shown_s;
        state.SetIterationTime(shown_s);
    }
    state.counters["select_ms"] = 1e3 * show_total / double(state.iterations());
    state.counters["read_ms"] = 1e3 * read_total / double(state.iterations());
    state.counters["ratio"] = show_total / read_total;
}

void BM_PlaybackTickTwoPanels(benchmark::State& state) {
    Playback player(nullptr, std::make_unique<SteadyOutput>());
    WavePanel compact({}, true, &player), full({}, false, &player);
    compact.resize(1200, 320);
    full.resize(1100, 560);
    compact.show();
    full.show();
    const auto samples = std::make_shared<const SampleBuffer>(
        SampleBuffer{48000, 2, bench::sentence_in_room_tone(48000, 2, 60.0).samples});
    Analysis a;
    a.name = "1.wav";
    a.rate = 48000;
    a.channels = 2;
    a.duration = 60.0;
    a.start = 48000 * 9;
    a.end = 48000 * 51;
    compact.load("/x/1.wav", samples, a);
    full.load("/x/1.wav", samples, a);
    player.toggle();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        player.tick();
        QApplication::processEvents(); // the repaints the tick asked for
        state.SetIterationTime(seconds_since(t0));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QApplication application(argc, argv);
    benchmark::RegisterBenchmark("BM_SelectRecording/60s_48k_stereo", BM_SelectRecording)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PlaybackTick/two_panels", BM_PlaybackTickTwoPanels)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
