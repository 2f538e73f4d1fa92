// The main window against the batch command on one large folder of short takes, side
// by side in one benchmark: the window should analyse the folder in at most 1.2 times the
// batch command's wall time, with its GUI thread under 0.5 s of CPU for the run, under
// 100 MB resident after it, and every filter switch on the full table under 50 ms.
//
// The folder: 20,000 recordings of 8 kHz mono, 0.5–5 s each. Make it once and hand it in
// (about 880 MB; writing it takes a few minutes):
//
//     cmake --build build-bench --target bench_app_vs_batch pelmora-batch pelmora-samples
//     build-bench/tools/pelmora-samples --short /tmp/short-takes 20000
//     PELMORA_BENCH_FOLDER=/tmp/short-takes build-bench/benchmarks/bench_app_vs_batch
//
// Without PELMORA_BENCH_FOLDER the same kind of folder is written into a temporary folder
// first, PELMORA_BENCH_COUNT recordings of it (20,000 unless set; 2000 makes a quick run).
// The window runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise; its
// settings and saved review work go into a temporary folder, never the user's.
//
// The batch command runs first, so the window reads the folder from the same warm cache.
// Memory is the whole process's: with --benchmark_repetitions only the first
// repetition's figures are clean, later ones keep what earlier windows left allocated.
//
// Counters (the benchmark's own time is the window's first run):
//   batch_s, app_s, app2_s   wall time of the batch command, of the window's first run and
//                            of a second run of the same folder in the same window
//   ratio                    app_s / batch_s                          (goal ≤ 1.2)
//   gui_cpu_s                CPU time of the GUI thread in the first run (goal < 0.5)
//   rss_mb, rss2_mb          VmRSS after the first and after the second run (goal < 100);
//                            rss0_mb before the first, with the window shown
//   filter_*_ms              each switch all → review → eligible → all, the events it
//                            causes included                           (goal < 50 each)

#include "app/app.h"
#include "core/numeric.h"
#include "sample_folder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace {

// A run that has not ended by then has hung; the benchmark says so instead of waiting.
constexpr int RUN_LIMIT_MS = 30 * 60 * 1000;

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double resident_mb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1.0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1.0;
}

// Wall seconds of `pelmora-batch analyze folder`, its output read and thrown away as it
// comes; nullopt (with the reason in `error`) when it failed or left recordings out.
std::optional<double> batch_seconds(const QString& folder, qsizetype recordings, QString* error) {
    QProcess batch;
    batch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    batch.start(QStringLiteral(PELMORA_BATCH_PATH), {QStringLiteral("analyze"), folder});
    qsizetype lines = 0;
    while (batch.state() != QProcess::NotRunning) {
        if (!batch.waitForReadyRead(-1)) batch.waitForFinished(-1);
        lines += batch.readAllStandardOutput().count('\n');
    }
    lines += batch.readAllStandardOutput().count('\n');
    const double seconds = double(clock.nsecsElapsed()) * 1e-9;
    if (batch.exitStatus() != QProcess::NormalExit || batch.exitCode() != 0 || lines != recordings) {
        *error = QStringLiteral("pelmora-batch (%1) ended with status %2 after %3 of %4 lines")
                     .arg(batch.error() == QProcess::FailedToStart ? batch.errorString()
                                                                   : QStringLiteral(PELMORA_BATCH_PATH))
                     .arg(batch.exitCode())
                     .arg(lines)
                     .arg(recordings);
        return std::nullopt;
    }
    return seconds;
}

struct AppRun {
    double seconds = 0.0;
    double gui_cpu_seconds = 0.0;
};

// Everything this benchmark asks of the window, kept together so that it follows the
// window's interface when that changes: start a run on a folder, learn that it ended,
// and switch the table's filter.
namespace window {

// Analyses `folder` in `app` and returns once the run has ended; nullopt when no run
// started or it did not end within RUN_LIMIT_MS.
std::optional<AppRun> analyse(pelmora::App& app, const QString& folder) {
    bool started = false;
    bool ended = false;
    QEventLoop loop;
    const QMetaObject::Connection watch =
        QObject::connect(&app, &pelmora::App::busyChanged, &loop, [&](bool busy) {
            if (busy) {
                started = true;
            } else if (started) {
                ended = true;
                loop.quit();
            }
        });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);

    QElapsedTimer clock;
    const double cpu_before = thread_cpu_seconds();
    clock.start();
    app.open_path(folder);
    if (started && !ended) {
        limit.start(RUN_LIMIT_MS);
        loop.exec();
    }
    AppRun run{double(clock.nsecsElapsed()) * 1e-9, thread_cpu_seconds() - cpu_before};
    QObject::disconnect(watch);
    if (!started || !ended) return std::nullopt;
    return run;
}

void show_only(pelmora::App& app, const char* mode) {
    using Mode = pelmora::RecordingFilter::Mode;
    const QLatin1String m(mode);
    app.set_filter(m == QLatin1String("review")     ? Mode::Review
                   : m == QLatin1String("eligible") ? Mode::Eligible
                                                    : Mode::All);
}

} // namespace window

// Milliseconds of one filter switch, with the relayout and repaint it posts.
double filter_switch_ms(pelmora::App& app, const char* mode) {
    QElapsedTimer clock;
    clock.start();
    window::show_only(app, mode);
    QCoreApplication::processEvents();
    return double(clock.nsecsElapsed()) * 1e-6;
}

void app_versus_batch(benchmark::State& state, const QString& folder, qsizetype recordings) {
    for (auto _ : state) {
        QString error;
        const std::optional<double> batch = batch_seconds(folder, recordings, &error);
        if (!batch) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }

        pelmora::App app;
        app.resize(1280, 800);
        app.show();
        QCoreApplication::processEvents();
        const double rss_before = resident_mb();

        const std::optional<AppRun> first = window::analyse(app, folder);
        const double rss_first = resident_mb();
        const std::optional<AppRun> second = first ? window::analyse(app, folder) : std::nullopt;
        if (!first || !second) {
            state.SkipWithError("the window's run did not start or did not end");
            return;
        }
        const double rss_second = resident_mb();

        window::show_only(app, "all");
        QCoreApplication::processEvents();
        const double to_review = filter_switch_ms(app, "review");
        const double to_eligible = filter_switch_ms(app, "eligible");
        const double to_all = filter_switch_ms(app, "all");

        state.SetIterationTime(first->seconds);
        state.counters["batch_s"] = *batch;
        state.counters["app_s"] = first->seconds;
        state.counters["app2_s"] = second->seconds;
        state.counters["ratio"] = first->seconds / *batch;
        state.counters["gui_cpu_s"] = first->gui_cpu_seconds;
        state.counters["rss0_mb"] = rss_before;
        state.counters["rss_mb"] = rss_first;
        state.counters["rss2_mb"] = rss_second;
        state.counters["filter_review_ms"] = to_review;
        state.counters["filter_eligible_ms"] = to_eligible;
        state.counters["filter_all_ms"] = to_all;
    }
    state.counters["recordings"] = double(recordings);
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the desktop app sets its heap up.
    pelmora::return_large_blocks_at_once();
    // The window remembers folders and saves review work; none of it may reach the user's.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "Cannot create a temporary folder.\n");
        return 1;
    }
    qputenv("PELMORA_SETTINGS", home.filePath(QStringLiteral("settings.ini")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QApplication application(argc, argv);

    QString folder = qEnvironmentVariable("PELMORA_BENCH_FOLDER");
    if (folder.isEmpty()) {
        bool ok = true;
        const QString asked = qEnvironmentVariable("PELMORA_BENCH_COUNT");
        const int count = asked.isEmpty() ? 20000 : asked.toInt(&ok);
        if (!ok || count < 1) {
            std::fprintf(stderr, "PELMORA_BENCH_COUNT must be a positive whole number.\n");
            return 1;
        }
        folder = home.filePath(QStringLiteral("short-takes"));
        QDir().mkpath(folder);
        std::fprintf(stderr, "Writing %d short recordings to %s…\n", count, qPrintable(folder));
        pelmora::test::write_short_folder(folder, count);
    }
    const QDir dir(folder);
    if (!dir.exists()) {
        std::fprintf(stderr, "PELMORA_BENCH_FOLDER is not a folder: %s\n", qPrintable(folder));
        return 1;
    }
    folder = dir.absolutePath();
    const qsizetype recordings = dir.entryList({QStringLiteral("*.wav")}, QDir::Files).size();

    benchmark::RegisterBenchmark(("BM_AppVersusBatch/" + std::to_string(recordings) + "_short").c_str(),
                                 [&](benchmark::State& s) { app_versus_batch(s, folder, recordings); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
