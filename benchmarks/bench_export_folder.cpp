// The export of a whole folder of short takes, as the application and `pelmora-batch
// export` run it once the folder is analysed (run_export: the checks, the copies, the
// report), against `cp -r` of the same folder in the same iteration, and the memory the
// export adds to the process per file.
//
// Counters: `export_ms` and `cp_ms` per iteration and their `ratio` (goal: at most 1.3
// at 20,000 takes); `added_kb_per_file`, the peak resident memory the export adds over
// what the process held before it (the analyses), divided by the number of files (goal:
// flat from 10,000 files up, so that 100,000 stay far below 150 MB). Linux only (the
// high-water mark is reset through /proc/self/clear_refs).
//
// The takes (2 s, 8 kHz mono, a sentence in room tone; about one in six is boosted or
// reduced) are made once per size in PELMORA_BENCH_CACHE when it names a folder, else in
// a temporary folder on every run.

#include "bench_recordings.h"
#include "core/audio_core.h"
#include "core/export_run.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using namespace pelmora;
using Clock = std::chrono::steady_clock;

double status_bytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toDouble() * 1024.0;
    return 0;
}

void reset_peak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// A folder of `count` takes, made once.
struct Takes {
    std::unique_ptr<QTemporaryDir> temporary;
    QString folder;
    std::vector<ExportJob> jobs;

    explicit Takes(int count) {
        const QString cache = qEnvironmentVariable("PELMORA_BENCH_CACHE");
        if (cache.isEmpty()) {
            temporary = std::make_unique<QTemporaryDir>();
            folder = temporary->filePath(QStringLiteral("takes"));
        } else {
            folder = QDir(cache).filePath(QStringLiteral("takes-%1").arg(count));
        }
        QDir(folder).mkpath(QStringLiteral("."));
        for (int i = 0; i < count; ++i) {
            const QString name = QString::number(i + 1) + QStringLiteral(".wav");
            if (!QFileInfo::exists(QDir(folder).filePath(name))) {
                test::Signal s = bench::sentence_in_room_tone(8000, 1, 2.0, unsigned(i) + 1);
                // Some quiet and some loud sentences, so that copies are also rewritten.
                const double scale = i % 12 == 0 ? 0.2 : i % 12 == 6 ? 2.8 : 1.0;
                if (scale != 1.0)
                    for (auto& v : s.samples)
                        v = std::int16_t(std::clamp<long>(std::lround(v * scale), -32768, 32767));
                test::write_wav(QDir(folder).filePath(name), s);
            }
            const QString path = QDir(folder).filePath(name);
            jobs.push_back({i, path, analyze(path), std::nullopt});
        }
    }

    QString output() const { return QDir(folder).filePath(QStringLiteral("output")); }
};

Takes& takes(int count) {
    static std::map<int, std::unique_ptr<Takes>>* made = new std::map<int, std::unique_ptr<Takes>>;
    auto& t = (*made)[count];
    if (!t) t = std::make_unique<Takes>(count);
    return *t;
}

double export_seconds(const Takes& t) {
    const auto t0 = Clock::now();
    const auto folder = open_output_folder(prepare_output_folder(t.folder, t.folder));
    StopFlag stop;
    const ExportSummary s = run_export(t.jobs, {}, *folder, stop);
    benchmark::DoNotOptimize(s.exported);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void remove_tree(const QString& path) {
    QDir(path).removeRecursively();
}

void BM_ExportVsCopy(benchmark::State& state) {
    Takes& t = takes(int(state.range(0)));
    const QString copy = t.folder + QStringLiteral("-cp");
    double export_total = 0, cp_total = 0;
    for (auto _ : state) {
        remove_tree(t.output());
        remove_tree(copy);
        ::sync();
        const auto c0 = Clock::now();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), t.folder, copy});
        const double c = std::chrono::duration<double>(Clock::now() - c0).count();
        ::sync();
        const double e = export_seconds(t);
        export_total += e;
        cp_total += c;
        state.SetIterationTime(e);
    }
    remove_tree(copy);
    state.counters["export_ms"] = 1e3 * export_total / double(state.iterations());
    state.counters["cp_ms"] = 1e3 * cp_total / double(state.iterations());
    state.counters["ratio"] = export_total / cp_total;
}

void BM_ExportMemory(benchmark::State& state) {
    Takes& t = takes(int(state.range(0)));
    for (auto _ : state) {
        remove_tree(t.output());
        const double before = status_bytes("VmRSS");
        reset_peak();
        state.SetIterationTime(export_seconds(t));
        const double added = status_bytes("VmHWM") - before;
        state.counters["added_mb"] = added / 1e6;
        state.counters["added_kb_per_file"] = added / 1e3 / double(t.jobs.size());
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RegisterBenchmark("BM_ExportVsCopy", BM_ExportVsCopy)
        ->ArgName("takes")
        ->Arg(20000)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ExportMemory", BM_ExportMemory)
        ->ArgName("takes")
        ->Arg(10000)
        ->Arg(20000)
        ->Arg(100000)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
