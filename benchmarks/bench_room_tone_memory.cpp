// Peak memory of a room-tone edit on a 60-minute 48 kHz stereo recording (691 MB of
// 16-bit samples) with an editor window open beside the main window's panel: the donor
// search, the edit shown in both panels, a second edit, and two undos in quick
// succession, as the main window drives them (the same session, the same buffers kept
// and shared, the same panels loading on their workers), with both panels showing the
// waveform (spectral:0) or the spectrogram (spectral:1). Goal: the process's peak
// resident memory stays within 3 times the 16-bit data.
//
// Counters (multiples of the 16-bit data): `peak_over_data` is the process's high-water
// mark over the whole sequence (what a user's system monitor shows); the others are
// the high-water mark of each step alone. `shown` is 1 when every step ended with the
// expected audio on both panels. Linux only (the high-water mark is reset through
// /proc/self/clear_refs).

#include "app/recording_session.h"
#include "bench_recordings.h"
#include "core/audio_core.h"
#include "core/numeric.h"
#include "core/silence.h"
#include "gui/editor/editor_window.h"
#include "gui/editor/wave_panel.h"
#include "gui/editor/waveform.h"
#include "gui/playback/playback.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace {

using namespace pelmora;
using Clock = std::chrono::steady_clock;

struct SilentOutput final : AudioBackend {
    void start(const SampleBuffer&, int, qint64) override {}
    std::pair<qint64, bool> position() override { return {0, false}; }
    void pause() override {}
    void resume() override {}
    void close() override {}
};

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
double status_bytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toDouble() * 1024.0;
    return 0;
}

// Starts a new high-water mark at the present resident size.
void reset_peak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Runs the event loop (worker results, repaints) until `done` holds.
void pump(const std::function<bool()>& done, double limit = 300.0) {
    const auto start = Clock::now();
    while (!done() && std::chrono::duration<double>(Clock::now() - start).count() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_RoomToneMemory(benchmark::State& state) {
    constexpr int rate = 48000;
    constexpr double seconds = 3600.0;
    QTemporaryDir dir;
    const QString path = bench::write_sentence(QDir(dir.path()), "1.wav", rate, 2, seconds, 1);
    // The donor: another recording of the folder, short, with room tone around its sentence.
    bench::write_sentence(QDir(dir.path()), "2.wav", rate, 2, 30.0, 2);
    const double data_bytes = rate * seconds * 2 * 2;

    for (auto _ : state) {
        const Analysis analysis = analyze(path);
        RecordingSession session;
        session.keep_analysis(path, analysis);
        Playback player(nullptr, std::make_unique<SilentOutput>());
        WavePanel compact({}, true, &player);
        compact.resize(1200, 320);
        compact.show();
        // Both panels in one display mode, as the editor opens in the mode the panel shows.
        const bool spectral = state.range(0) != 0;
        compact.set_spectral(spectral);

        // The buffer the selected row read, kept for the edits made on it.
        SharedSamples kept = std::make_shared<const SampleBuffer>(read_audio(path));
        // As the main window makes the audio the panels show: the kept buffer with the
        // session's edits applied, once for all panels, on the panels' workers.
        const auto edited = [&kept, &path, &session] {
            const RecordingState& s = session.state(path);
            const EditsMap edits = s.edits;
            return read_once(
                [kept, analysis = *s.analysis, edits] { return apply_silence(kept, analysis, edits); });
        };
        compact.load_later(path, edited(), analysis);
        pump([&] { return !compact.loading(); });
        auto* editor = new WaveWindow(nullptr, nullptr, path, edited(), analysis, {});
        editor->panel()->set_spectral(spectral);
        editor->show();
        WavePanel* full = editor->panel();
        const auto spectra_shown = [&] {
            for (WavePanel* p : {&compact, full})
                if (spectral && p->findChild<Waveform*>()->spectrum().isNull()) return false;
            return true;
        };
        pump([&] { return !full->loading() && spectra_shown(); });
        const std::vector<WavePanel*> panels{&compact, full};
        const auto settled = [&] { return !compact.loading() && !full->loading() && spectra_shown(); };

        // As the main window shows a change of edits when the session announces it.
        session.sources()->keep(path, kept);
        const auto show = [&] {
            const RecordingState& s = session.state(path);
            const EditsMap edits = s.edits;
            const Analysis display = preview_analysis(*s.analysis, edits);
            const SampleSource source = edited();
            for (WavePanel* p : panels) {
                if (p->edits() != edits) p->replace_later(source, display, edits);
                p->set_analysis(display);
                p->set_edits(edits);
            }
        };
        QObject::connect(&session, &RecordingSession::recordingChanged, &compact, show);
        const auto frames_shown = [&](WavePanel* p) { return p->findChild<Waveform*>()->frames(); };
        const auto expected_frames = [&] {
            const RecordingState& s = session.state(path);
            const Analysis shown = preview_analysis(*s.analysis, s.edits);
            return qint64(std::llround(shown.duration * rate));
        };
        bool shown = true;
        const auto check_shown = [&] {
            for (WavePanel* p : panels)
                shown = shown && frames_shown(p) == expected_frames();
        };

        // One room-tone edit: the donor search on a worker, then the edit shown.
        const auto edit = [&](Side side) {
            std::optional<SilenceEdit> found;
            std::atomic<bool> done{false};
            const std::optional<SilenceEdit> previous;
            std::thread search([&] {
                try {
                    found = choose_silence(path, *session.state(path).analysis, side, previous, nullptr, {},
                                           DetectionSettings{}, nullptr, kept);
                } catch (...) {
                }
                done = true;
            });
            pump([&] { return done.load(); });
            search.join();
            if (!found) {
                shown = false;
                return;
            }
            session.set_room_tone(path, side, *found);
            pump(settled);
            check_shown();
        };

        const double before = status_bytes("VmRSS");
        reset_peak();
        double overall = 0;
        const auto step_peak = [&] {
            const double peak = status_bytes("VmHWM");
            overall = std::max(overall, peak);
            reset_peak();
            return peak / data_bytes;
        };
        edit(Side::Left);
        state.counters["first_edit_over_data"] = step_peak();
        edit(Side::Right);
        state.counters["second_edit_over_data"] = step_peak();
        // Two undos in quick succession: the second comes while the first's audio is
        // still being made.
        session.undo(path);
        QCoreApplication::processEvents();
        session.undo(path);
        pump(settled);
        check_shown();
        state.counters["undo_burst_over_data"] = step_peak();

        state.counters["peak_over_data"] = overall / data_bytes;
        state.counters["before_over_data"] = before / data_bytes;
        state.counters["shown"] = double(shown && session.state(path).edits.empty());
        editor->close();
        pump([] { return true; }, 0.2);
        compact.clear();
        kept.reset();
        pump([] { return true; }, 0.5);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the desktop app sets its heap up.
    return_large_blocks_at_once();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QApplication application(argc, argv);
    benchmark::RegisterBenchmark("BM_RoomToneMemory/60min_48k_stereo_editor_open", BM_RoomToneMemory)
        ->ArgName("spectral")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
