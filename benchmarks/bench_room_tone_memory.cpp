// Memory and GUI stalls of what a user does on a 60-minute 48 kHz stereo recording
// (691 MB of 16-bit samples), driven through the main window itself: the folder analysed,
// the recording selected, an editor window opened beside the main window's panel (both in
// waveform (spectral:0) or spectrogram (spectral:1) display), "Silence" before IN, a
// moment's wait, "Silence" after OUT, then three undos 0.15 s apart, as three quick
// Ctrl+Z give them. Goals: the process's peak resident memory within 3 times the 16-bit
// data, within 1.5 times once the recording is back to its original state, and no stall
// of the GUI thread of 50 ms or more.
//
// Counters (memory as multiples of the 16-bit data): `peak_over_data` is the process's
// high-water mark from the selection to the end (what a user's system monitor shows);
// `first_edit_over_data`, `second_edit_over_data` and `undo_burst_over_data` are the
// high-water marks of each step alone; `undone_over_data` is the resident size half a
// second after the undos are shown; `before_over_data` is the resident size before the
// recording was selected and `opened_over_data` once it is shown in both panels, the
// original state the undos return to. `longest_stall_ms` is the longest interval between
// two ticks of a 1 ms timer on the GUI thread from the first "Silence" to the end, less the
// timer's own millisecond, leaving out the intervals in which the benchmark itself
// measured memory: the longest the window could not respond while the user edited and
// undid. `opening_stall_ms` is the same for selecting the recording and opening its editor.
// `shown` is 1 when every step ended with the expected audio on both panels. Linux only
// (the high-water mark is reset through /proc/self/clear_refs).

#include "app/app.h"
#include "bench_recordings.h"
#include "core/folder_listing.h"
#include "core/numeric.h"
#include "gui/editor/editor_window.h"
#include "gui/editor/wave_panel.h"
#include "gui/editor/waveform.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using namespace pelmora;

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

// Runs the event loop as the application does (timers, worker results, repaints) until
// `done` holds or `limit` seconds have gone.
void pump(const std::function<bool()>& done, double limit = 300.0) {
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > limit * 1000) loop.quit();
    });
    check.start(5);
    if (!done()) loop.exec();
}

void wait_for(double seconds) {
    QElapsedTimer clock;
    clock.start();
    pump([&] { return clock.elapsed() >= seconds * 1000; });
}

// The longest gap between two ticks of a 1 ms timer on the GUI thread while it runs.
class StallMeter {
  public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        last_ = -1;
        longest_ = 0;
        timer_.start(1);
    }
    double longest_ms() const { return std::max(0.0, double(longest_) / 1e6 - 1.0); }
    // The benchmark's own measuring (resetting the high-water mark waits for the
    // process's memory map and walks all its pages) is not the window's work: the
    // interval it falls in is not counted.
    void measured() { last_ = -1; }
    // The longest so far, then counting afresh.
    double take_ms() {
        const double ms = longest_ms();
        longest_ = 0;
        return ms;
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 longest_ = 0;
};

void BM_RoomToneMemory(benchmark::State& state) {
    constexpr int rate = 48000;
    constexpr double seconds = 3600.0;
    QTemporaryDir dir;
    const QString path = bench::write_sentence(QDir(dir.path()), "1.wav", rate, 2, seconds, 1);
    // The donor: another recording of the folder, short, with room tone around its sentence.
    bench::write_sentence(QDir(dir.path()), "2.wav", rate, 2, 30.0, 2);
    const double data_bytes = rate * seconds * 2 * 2;
    const bool spectral = state.range(0) != 0;

    for (auto _ : state) {
        App app;
        app.set_message_box([](const App::MessageRequest&) {});
        app.set_close_question([](const QString&, const QString&) { return true; });
        app.resize(1500, 950);
        app.show();
        app.open_path(dir.path());
        pump([&] { return !app.jobs().busy(); });
        const std::optional<RowKey> key = [&]() -> std::optional<RowKey> {
            for (const auto& [k, row] : app.session().rows())
                if (row.path == path) return k;
            return std::nullopt;
        }();
        if (!key) {
            state.SkipWithError("the recording was not analysed");
            return;
        }
        const double before = status_bytes("VmRSS");
        StallMeter stalls;
        stalls.start();
        reset_peak();
        stalls.measured();
        double overall = 0;
        const auto step_peak = [&] {
            const double peak = status_bytes("VmHWM");
            overall = std::max(overall, peak);
            reset_peak();
            stalls.measured();
            return peak / data_bytes;
        };

        WavePanel* compact = app.panel_for_window(&app);
        compact->set_spectral(spectral);
        app.select_row(*key);
        pump([&] { return !compact->loading(); });
        // The editor opens on the main panel's recording, in its display.
        app.open_editor(path);
        WaveWindow* editor = app.editors().find(resolved(path));
        if (!editor) {
            state.SkipWithError("no editor window opened");
            return;
        }
        WavePanel* full = editor->panel();
        full->set_spectral(spectral);
        const std::vector<WavePanel*> panels{compact, full};
        const auto settled = [&] {
            if (app.jobs().busy()) return false;
            for (WavePanel* p : panels) {
                if (p->loading()) return false;
                if (spectral && p->findChild<Waveform*>()->spectrum().isNull()) return false;
            }
            return true;
        };
        pump(settled);
        wait_for(0.5);
        state.counters["opened_over_data"] = status_bytes("VmRSS") / data_bytes;
        stalls.measured();
        step_peak();

        bool shown = true;
        const auto check_shown = [&] {
            const RecordingState& s = app.session().state(path);
            const Analysis display = preview_analysis(*s.analysis, s.edits);
            const qint64 expected = qint64(std::llround(display.duration * rate));
            for (WavePanel* p : panels)
                shown = shown && p->findChild<Waveform*>()->frames() == expected;
        };
        const auto silence = [&](Side side) {
            app.replace_silence(path, side);
            pump(settled);
            check_shown();
            shown = shown && app.session().state(path).edits.find(side);
        };

        // Selecting the recording and opening its editor are their own actions, timed
        // apart from the edits and undos.
        state.counters["opening_stall_ms"] = stalls.take_ms();
        silence(Side::Left);
        state.counters["first_edit_over_data"] = step_peak();
        wait_for(1.0);
        silence(Side::Right);
        state.counters["second_edit_over_data"] = step_peak();
        for (int i = 0; i < 3; ++i) {
            if (i > 0) wait_for(0.15);
            app.undo_edit(path);
        }
        pump(settled);
        check_shown();
        shown = shown && app.session().state(path).edits.empty();
        state.counters["undo_burst_over_data"] = step_peak();
        // What stays: a moment for deferred frees, then the resident size.
        wait_for(0.5);
        state.counters["undone_over_data"] = status_bytes("VmRSS") / data_bytes;
        stalls.measured();
        state.counters["longest_stall_ms"] = stalls.take_ms();

        state.counters["peak_over_data"] = overall / data_bytes;
        state.counters["before_over_data"] = before / data_bytes;
        state.counters["shown"] = double(shown);
        editor->close();
        app.close();
        wait_for(0.5);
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
    // Never the user's own settings or saved review work.
    QTemporaryDir home;
    qputenv("PELMORA_SETTINGS", home.filePath(QStringLiteral("settings.ini")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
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
