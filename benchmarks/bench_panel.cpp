// Showing a recording in a wave panel: selecting another 60 s 48 kHz stereo recording
// (read, room-tone edits applied, envelope pyramid, first paint) against reading the
// file alone; one 20 ms playback tick with two panels connected; and the longest time
// the GUI thread stays busy in one go (a stall: the window cannot repaint or take
// input) for every action on a 60-minute 48 kHz stereo recording. Goal: 50 ms.

#include "analysis_builder.h"
#include "bench_recordings.h"
#include "core/audio_core.h"
#include "core/numeric.h"
#include "core/silence.h"
#include "gui/editor/editor_window.h"
#include "gui/editor/wave_panel.h"
#include "gui/editor/waveform.h"
#include "gui/look/ui.h"
#include "gui/playback/playback.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace {

using namespace pelmora;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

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
        const SharedSamples shown = apply_silence(samples, analyses[which], EditsMap());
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
    const Analysis a =
        test::AnalysisBuilder("1.wav").format(48000, 2).seconds(60.0).sentence(48000 * 9, 48000 * 51);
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

// Resident memory of this process in bytes.
double resident_bytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() * 1024.0;
    return 0;
}

// Processor time of the calling thread, in seconds: on a machine shared with other
// work, the wall-clock length of a stretch includes time the thread waited for a core.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Times GUI-thread work: every direct call and every pass of the event loop counts as
// one stretch, the longest of which is the stall the user feels.
struct StallMeter {
    double longest = 0;
    double longest_cpu = 0;  // the most processor time one stretch took
    double longest_call = 0; // of the direct calls alone
    double peak_rss = 0;

    void run(const std::function<void()>& action) {
        const auto t0 = Clock::now();
        const double c0 = thread_seconds();
        action();
        longest_cpu = std::max(longest_cpu, thread_seconds() - c0);
        longest_call = std::max(longest_call, seconds_since(t0));
        longest = std::max(longest, longest_call);
    }
    // Lets the event loop run (timers, worker results, repaints) until `done` holds,
    // then `linger` seconds more; the waits between passes are idle time, not stalls.
    void pump(const std::function<bool()>& done, double linger, double limit = 120.0) {
        const auto start = Clock::now();
        std::optional<Clock::time_point> finished;
        while (true) {
            const auto t0 = Clock::now();
            const double c0 = thread_seconds();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longest_cpu = std::max(longest_cpu, thread_seconds() - c0);
            longest = std::max(longest, seconds_since(t0));
            peak_rss = std::max(peak_rss, resident_bytes());
            if (!finished && done()) finished = Clock::now();
            if (finished && seconds_since(*finished) >= linger) return;
            if (seconds_since(start) > limit) return;
            QThread::msleep(2);
        }
    }
};

// One hour of 48 kHz stereo on disk; each action's longest stall in milliseconds.
// Plays through the real Qt sink when the test command's sound server runs
// (PELMORA_AUDIO_SERVER), else through an output that plays nothing.
void BM_LongestStall(benchmark::State& state) {
    constexpr int rate = 48000;
    constexpr double seconds = 3600.0;
    QTemporaryDir dir;
    const QString path = bench::write_sentence(QDir(dir.path()), "1.wav", rate, 2, seconds, 1);
    const QString other = bench::write_sentence(QDir(dir.path()), "2.wav", rate, 2, seconds, 2);
    const Analysis a = test::AnalysisBuilder("1.wav")
                           .format(rate, 2)
                           .seconds(seconds)
                           .sentence(qint64(rate * seconds * 0.15), qint64(rate * seconds * 0.85))
                           .peak(9000)
                           .file_peak(0);
    const bool real_output = qEnvironmentVariableIsSet("PELMORA_AUDIO_SERVER");
    Playback player(nullptr, real_output ? nullptr : std::make_unique<SteadyOutput>());
    state.SetLabel(real_output ? "Qt audio sink" : "silent output");
    const double data_bytes = rate * seconds * 2 * 2;

    for (auto _ : state) {
        WavePanel panel({}, true, &player);
        panel.resize(1200, 320);
        panel.show();
        StallMeter settle;
        settle.pump([] { return true; }, 0.2);
        const double rss_before = resident_bytes();
        std::map<std::string, StallMeter> stalls;

        // As the main window does it: read, room-tone edits applied, on the panel's worker.
        const auto select_file = [&](const QString& file) {
            panel.load_later(
                file,
                [file, a] {
                    const auto samples = std::make_shared<const SampleBuffer>(read_audio(file));
                    return apply_silence(samples, a, EditsMap());
                },
                a);
        };
        auto& select = stalls["select"];
        select.run([&] { select_file(path); });
        // PELMORA_BENCH_SHOTS names a folder for pictures of the panel while the
        // recording loads and once it is shown (run under xvfb-run to see real fonts).
        const QString shots = qEnvironmentVariable("PELMORA_BENCH_SHOTS");
        if (!shots.isEmpty()) {
            QCoreApplication::processEvents();
            panel.grab().save(QDir(shots).filePath("panel-loading.png"));
        }
        select.pump([&] { return !panel.loading(); }, 0.3);
        if (!shots.isEmpty()) panel.grab().save(QDir(shots).filePath("panel-loaded.png"));
        Waveform* wave = panel.findChild<Waveform*>();
        const qint64 frames = wave->frames();

        auto& play = stalls["play"];
        play.run([&] { panel.toggle_play(); });
        play.pump([] { return true; }, 0.5);
        auto& seek = stalls["seek_while_playing"];
        seek.run([&] { panel.seek(frames / 2); });
        seek.pump([] { return true; }, 0.5);
        auto& pause = stalls["pause"];
        pause.run([&] { panel.toggle_play(); });
        pause.pump([] { return true; }, 0.2);

        auto& zoom = stalls["zoom"];
        for (int i = 0; i < 3; ++i) {
            zoom.run([&] { panel.findChild<Button*>(QStringLiteral("zoomIn"))->click(); });
            zoom.pump([] { return true; }, 0.3);
        }
        zoom.run([&] { panel.findChild<Button*>(QStringLiteral("fit"))->click(); });
        zoom.pump([] { return true; }, 0.3);

        auto& pan = stalls["pan"];
        wave->view(0.0, double(frames) / 20.0);
        for (int i = 1; i <= 10; ++i) {
            pan.run([&] { wave->view(double(frames) * 0.09 * i, wave->span()); });
            pan.pump([] { return true; }, 0.05);
        }

        auto& mode = stalls["mode_switch"];
        mode.run([&] { panel.set_spectral(true); });
        mode.pump([&] { return !wave->spectrum().isNull(); }, 0.3);
        const bool spectrum_arrived = !wave->spectrum().isNull();
        if (!shots.isEmpty()) panel.grab().save(QDir(shots).filePath("panel-spectral.png"));
        for (int i = 0; i < 2; ++i) {
            mode.run([&] { panel.set_spectral(i != 0); });
            mode.pump([] { return true; }, 0.2);
        }
        mode.run([&] { panel.set_spectral(false); });
        mode.pump([] { return true; }, 0.2);

        // A room-tone edit shown, as the main window shows it for the selected row: the
        // edits applied to the buffer the row's load read, on the panel's worker, and the
        // plot rebuilt keeping the view.
        auto& room_tone = stalls["room_tone"];
        EditsMap edits;
        {
            SampleBuffer tone{rate, 2, std::vector<std::int16_t>(std::size_t(rate) * 4 * 2, 3)};
            const QString digest = audio_digest(*wave->samples());
            edits.set(Side::Left, SilenceEdit(Side::Left, 0, a.start,
                                              std::make_shared<const SampleBuffer>(std::move(tone)), digest,
                                              QStringLiteral("2.wav"), 0, rate * 4, rate));
        }
        room_tone.run([&] {
            panel.replace_later(
                read_once([kept = wave->samples(), a, edits] { return apply_silence(kept, a, edits); }),
                preview_analysis(a, edits), edits);
        });
        if (!shots.isEmpty()) {
            QCoreApplication::processEvents();
            panel.grab().save(QDir(shots).filePath("panel-replacing.png"));
        }
        room_tone.pump([&] { return !panel.loading(); }, 0.3);
        if (!shots.isEmpty()) panel.grab().save(QDir(shots).filePath("panel-replaced.png"));
        const bool room_tone_shown = wave->frames() == qint64(rate * seconds) - a.start + rate * 4;

        auto& editor = stalls["open_editor"];
        WaveWindow* window = nullptr;
        editor.run([&] {
            window =
                new WaveWindow(nullptr, nullptr, path, wave->samples(), a, {}); // deletes itself on close
            window->show();
        });
        editor.pump([&] { return !window->panel()->loading(); }, 0.3);
        const bool editor_loaded = window->panel()->findChild<Waveform*>()->loaded();
        auto& close = stalls["close_editor"];
        close.run([&] { window->close(); });
        close.pump([] { return true; }, 0.2);

        // Another hour-long recording: the first one is let go as this one arrives.
        auto& another = stalls["select_another"];
        another.run([&] { select_file(other); });
        another.pump([&] { return !panel.loading(); }, 0.5);
        const bool other_loaded = wave->frames() == qint64(rate * seconds) && *player.path() == other;

        double peak = 0;
        for (auto& [name, meter] : stalls) {
            state.counters[name + "_ms"] = 1e3 * meter.longest;
            state.counters[name + "_cpu_ms"] = 1e3 * meter.longest_cpu;
            if (name != "select_another" && name != "room_tone") peak = std::max(peak, meter.peak_rss);
        }
        state.counters["open_editor_call_ms"] = 1e3 * stalls["open_editor"].longest_call;
        // Resident memory for the one recording shown, and while the next one replaces it.
        state.counters["rss_over_data"] = (peak - rss_before) / data_bytes;
        state.counters["rss_switching_over_data"] = (another.peak_rss - rss_before) / data_bytes;
        // While an edit's audio is made, the audio shown stays until it is ready.
        state.counters["rss_room_tone_over_data"] = (room_tone.peak_rss - rss_before) / data_bytes;
        state.counters["loaded"] = double(frames == qint64(rate * seconds) && spectrum_arrived &&
                                          room_tone_shown && editor_loaded && other_loaded);
        player.stop();
        panel.clear();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the desktop app sets its heap up.
    pelmora::return_large_blocks_at_once();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QApplication application(argc, argv);
    benchmark::RegisterBenchmark("BM_SelectRecording/60s_48k_stereo", BM_SelectRecording)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PlaybackTick/two_panels", BM_PlaybackTickTwoPanels)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LongestStall/60min_48k_stereo", BM_LongestStall)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
