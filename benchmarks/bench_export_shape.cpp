// Copies for a speech dataset: a folder of short stereo takes exported trimmed to the
// sentence, at 22,050 Hz, mono, by the export run, beside the per-file sox pipeline a user
// would otherwise write (`sox in out trim S =E remix - rate -v 22050`), one after the
// other on the same thread and so on the same cores (pin the run with taskset); and the
// same takes exported whole as they are, what reading, checking and writing a copy costs
// before any of it is shaped.
//
// PELMORA_BENCH_TAKES sets the number of takes (20,000 by default); PELMORA_BENCH_SOX=0
// leaves sox out, to profile the export alone. The takes are 24 distinct recordings
// linked under many names, so the folder stays small on disk and both sides read from
// the page cache alike.

#include "bench_recordings.h"
#include "core/audio_core.h"
#include "core/export_run.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

using namespace pelmora;
using Clock = std::chrono::steady_clock;

int takes() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PELMORA_BENCH_TAKES", &ok);
    return ok && n > 0 ? n : 20000;
}

void BM_TrimmedMono22050VsSox(benchmark::State& state) {
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty()) {
        state.SkipWithError("sox is not installed");
        return;
    }
    QTemporaryDir dir;
    const QString source = QDir(dir.path()).filePath(QStringLiteral("takes"));
    const QString by_sox = QDir(dir.path()).filePath(QStringLiteral("sox"));
    QDir().mkpath(source);
    QDir().mkpath(by_sox);
    const QDir originals(dir.path());
    constexpr int DISTINCT = 24;
    std::vector<Analysis> analyses;
    std::vector<QString> made;
    for (int i = 0; i < DISTINCT; ++i) {
        // 1.2 to 2.3 s at 44.1 kHz stereo, the sentence over the middle 70 %.
        const QString name = QStringLiteral("take-%1.wav").arg(i);
        made.push_back(bench::write_sentence(originals, name, 44100, 2, 1.2 + 0.05 * i, unsigned(i + 1)));
        analyses.push_back(analyze(made.back()));
    }
    const int n = takes();
    std::vector<ExportJob> jobs;
    jobs.reserve(std::size_t(n));
    for (int k = 0; k < n; ++k) {
        const QString path = QDir(source).filePath(QStringLiteral("%1.wav").arg(k + 1));
        QFile::link(made[std::size_t(k % DISTINCT)], path);
        Analysis a = analyses[std::size_t(k % DISTINCT)];
        a.name = QStringLiteral("%1.wav").arg(k + 1);
        jobs.push_back({k, path, a, std::nullopt});
    }
    const QString output = prepare_output_folder(source, QFileInfo(source).canonicalFilePath());

    double pelmora_s = 0, sox_s = 0, defaults_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        StopFlag stop;
        ProcessOptions options;
        options.format = {true, 22050, true};
        const ExportSummary s = run_export(jobs, {}, *open_output_folder(output), stop, {}, options);
        const auto t1 = Clock::now();
        if (s.exported != n) state.SkipWithError("not every take was exported");
        // The same takes exported whole as they are: what reading, checking and writing a
        // copy costs before anything is trimmed, mixed or resampled.
        const auto d0 = Clock::now();
        run_export(jobs, {}, *open_output_folder(output), stop);
        defaults_s += std::chrono::duration<double>(Clock::now() - d0).count();
        const auto s0 = Clock::now();
        const bool with_sox = qEnvironmentVariable("PELMORA_BENCH_SOX") != QLatin1String("0");
        for (const ExportJob& j : with_sox ? jobs : std::vector<ExportJob>{}) {
            QProcess p;
            p.start(sox,
                    {j.path, QDir(by_sox).filePath(j.analysis.name), QStringLiteral("trim"),
                     QStringLiteral("%1s").arg(j.analysis.start), QStringLiteral("=%1s").arg(j.analysis.end),
                     QStringLiteral("remix"), QStringLiteral("-"), QStringLiteral("rate"),
                     QStringLiteral("-v"), QStringLiteral("22050")});
            if (!p.waitForFinished(60000) || p.exitCode() != 0) {
                state.SkipWithError("sox failed");
                break;
            }
        }
        const auto t2 = Clock::now();
        pelmora_s += std::chrono::duration<double>(t1 - t0).count();
        sox_s += std::chrono::duration<double>(t2 - s0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double runs = double(state.iterations());
    state.counters["takes"] = n;
    state.counters["pelmora_s"] = pelmora_s / runs;
    state.counters["sox_s"] = sox_s / runs;
    state.counters["pelmora_ms_per_take"] = 1e3 * pelmora_s / runs / n;
    state.counters["sox_ms_per_take"] = 1e3 * sox_s / runs / n;
    state.counters["sox_over_pelmora"] = sox_s / pelmora_s;
    state.counters["defaults_ms_per_take"] = 1e3 * defaults_s / runs / n;
}
BENCHMARK(BM_TrimmedMono22050VsSox)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
