// Listing a folder must stay negligible next to analysing what it lists: a folder of
// 10,000 recordings is listed and sorted in well under a tenth of the analysis time.

#include "bench_recordings.h"
#include "core/audio_core.h"
#include "core/folder_listing.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int LISTED = 10000;
constexpr int ANALYSED = 20;

// 1.wav .. 10000.wav plus names that take the non-numeric branch of the ordering and
// files the listing must skip. The contents do not matter to the listing, so the files
// stay empty; making them takes a few seconds, once per process.
QString big_folder() {
    static QTemporaryDir dir;
    static const bool made = [] {
        const QDir d(dir.path());
        auto touch = [&](const QString& name) { QFile(d.filePath(name)).open(QIODevice::WriteOnly); };
        for (int i = 1; i <= LISTED; ++i)
            touch(QString::number(i) + QStringLiteral(".wav"));
        for (const char* name :
             {"Take A.wav", "take b.WAV", "007.wav", "intro-v2.wav", "notes.txt", "cover.png"})
            touch(QString::fromLatin1(name));
        return true;
    }();
    Q_UNUSED(made);
    return dir.path();
}

// A handful of ordinary recordings, read once so that they come from the page cache.
const QStringList& sample_recordings() {
    static QTemporaryDir dir;
    static const QStringList paths = [] {
        QStringList out;
        for (int i = 0; i < ANALYSED; ++i) {
            out << pelmora::bench::write_sentence(QDir(dir.path()),
                                                  QString::number(i + 1) + QStringLiteral(".wav"), 48000, 1,
                                                  5.0, unsigned(i + 1));
            QFile warm(out.back());
            if (warm.open(QIODevice::ReadOnly)) warm.readAll();
        }
        return out;
    }();
    return paths;
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void BM_FolderPaths10k(benchmark::State& state) {
    const QString folder = big_folder();
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmora::folder_paths(folder));
    state.counters["files"] = double(pelmora::folder_paths(folder).paths.size());
}

// One listing and one analysis of each sample recording per iteration, alternating so
// that machine load weighs on both alike; the ratio scales the analysis to 10,000 files.
void BM_ListingOverAnalysis(benchmark::State& state) {
    const QString folder = big_folder();
    const QStringList& recordings = sample_recordings();
    double listing = 0.0, analysis = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(pelmora::folder_paths(folder));
        const auto t1 = Clock::now();
        for (const QString& path : recordings)
            benchmark::DoNotOptimize(pelmora::analyze(path));
        const auto t2 = Clock::now();
        listing += seconds_between(t0, t1);
        analysis += seconds_between(t1, t2);
        state.SetIterationTime(seconds_between(t0, t1));
    }
    const double n = double(state.iterations());
    const double per_file = analysis / n / ANALYSED;
    state.counters["listing_ms"] = listing / n * 1e3;
    state.counters["analysis_per_file_ms"] = per_file * 1e3;
    state.counters["listing_over_analysis_10k"] = (listing / n) / (LISTED * per_file);
}

} // namespace

BENCHMARK(BM_FolderPaths10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingOverAnalysis)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
