// Export speed: process() of a 60 s 48 kHz stereo recording (boost, reduction, plain
// copy) against reading and writing the same bytes with plain file I/O; apply_silence
// against one SHA-256 of the samples plus one copy; quiet_ranges against analyze.

#include "bench_recordings.h"
#include "core/audio_core.h"
#include "core/export_process.h"
#include "core/silence.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using namespace pelmora;
using Clock = std::chrono::steady_clock;

// Everything a benchmark needs on disk and in memory. The directory is declared first, so it is
// destroyed last and the written files exist for as long as the other members do.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    Analysis analysis;
    SharedSamples samples;

    explicit Fixture(double sentence_peak) {
        test::Signal s = bench::sentence_in_room_tone(48000, 2, 60.0);
        // Scale the sentence so that the rules pick the wanted export path.
        const int current = peak_of(pelmora::test::buffer_of(s));
        // Each value is scaled by wanted peak over current peak, in floating point: with a current
        // peak of 8000 and 2000 wanted, -4000 becomes -1000. Clamping comes after rounding so that
        // the narrowing cast stays in the 16-bit range. The current peak must not be zero.
        for (auto& v : s.samples)
            v = std::int16_t(std::clamp<long>(std::lround(v * sentence_peak / current), -32768, 32767));
        path = test::write_wav(dir.filePath("1.wav"), s);
        // Analysis and samples both come from the written file, not from the signal in memory, so
        // they describe the very audio that the export reads.
        analysis = analyze(path);
        samples = std::make_shared<const SampleBuffer>(read_audio(path));
    }
};

// Plain file I/O of the same bytes: read the whole file, write it to a new file.
double plain_copy_seconds(const QString& from, const QString& to) {
    const auto t0 = Clock::now();
    QFile in(from);
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    QFile out(to);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(bytes);
    // Closed inside the timed span, because QFile buffers writes: the last bytes must reach the
    // system before the clock is read.
    out.close();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double seconds_of(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The argument is an index into the peaks, so only 0 to 2 are valid. Export and plain copy
// alternate in one loop, so a busy machine slows both.
void BM_ProcessVsPlainIo(benchmark::State& state) {
    const double peaks[] = {2000, 30000, 10000}; // boost, reduction, copy
    Fixture fx(peaks[state.range(0)]);
    const QString dest = fx.dir.filePath("out.wav");
    const QString plain = fx.dir.filePath("plain.wav");
    // One generator with a fixed seed serves all iterations; it is passed by address and has to
    // outlive the loop.
    SeededRandom random(1);
    double process_total = 0, plain_total = 0;
    for (auto _ : state) {
        const double p = seconds_of([&] { process(fx.path, dest, fx.analysis, nullptr, {&random, {}}); });
        const double q = plain_copy_seconds(fx.path, plain);
        process_total += p;
        plain_total += q;
        state.SetIterationTime(p);
    }
    // Totals are in seconds: 0.5 s over 10 iterations shows as 50 ms. The ratio needs no division
    // by the iterations, as both sides ran equally often.
    state.counters["process_ms"] = 1e3 * process_total / double(state.iterations());
    state.counters["plain_io_ms"] = 1e3 * plain_total / double(state.iterations());
    state.counters["ratio"] = process_total / plain_total;
}
// Manual time makes the reported figure the export alone; otherwise the plain copy in the same
// loop would count too.
BENCHMARK(BM_ProcessVsPlainIo)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("boost_reduce_copy")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ApplySilenceVsHashAndCopy(benchmark::State& state) {
    Fixture fx(10000);
    const SampleBuffer& in = *fx.samples;
    // A left and a right section of two seconds each, made for exactly this audio.
    const QString digest = audio_digest(in);
    // Two seconds are 96,000 frames, and two channels make 192,000 values. Both edits below use
    // this one buffer, the left up to the start of the sentence, the right from its end to the
    // last frame.
    auto section =
        std::make_shared<const SampleBuffer>(SampleBuffer{48000, 2, std::vector<std::int16_t>(2 * 96000, 3)});
    EditsMap edits;
    edits.set(Side::Left,
              SilenceEdit(Side::Left, 0, fx.analysis.start, section, digest, "/d.wav", 0, 96000, 48000));
    edits.set(Side::Right, SilenceEdit(Side::Right, fx.analysis.end, in.frames(), section, digest, "/d.wav",
                                       0, 96000, 48000));
    double apply_total = 0, base_total = 0;
    for (auto _ : state) {
        const double a =
            seconds_of([&] { benchmark::DoNotOptimize(apply_silence(fx.samples, fx.analysis, edits)); });
        const double b = seconds_of([&] {
            // A hash object accumulates what it is fed, so each pass needs a new one.
            QCryptographicHash h(QCryptographicHash::Sha256);
            h.addData(QByteArrayView(reinterpret_cast<const char*>(in.samples.data()),
                                     qsizetype(in.samples.size() * 2)));
            benchmark::DoNotOptimize(h.result());
            std::vector<std::int16_t> copy(in.samples);
            benchmark::DoNotOptimize(copy.data());
        });
        apply_total += a;
        base_total += b;
        state.SetIterationTime(a);
    }
    state.counters["apply_ms"] = 1e3 * apply_total / double(state.iterations());
    state.counters["hash_copy_ms"] = 1e3 * base_total / double(state.iterations());
    state.counters["ratio"] = apply_total / base_total;
}
BENCHMARK(BM_ApplySilenceVsHashAndCopy)->UseManualTime()->Unit(benchmark::kMillisecond);

// The two sides differ in input: the quiet ranges are found in samples already in memory, while
// the analysis starts from the path, so its time includes reading the file.
void BM_QuietRangesVsAnalyze(benchmark::State& state) {
    Fixture fx(10000);
    double quiet_total = 0, analyze_total = 0;
    for (auto _ : state) {
        const double q =
            seconds_of([&] { benchmark::DoNotOptimize(quiet_ranges(*fx.samples, fx.analysis)); });
        const double a = seconds_of([&] { benchmark::DoNotOptimize(analyze(fx.path)); });
        quiet_total += q;
        analyze_total += a;
        state.SetIterationTime(q);
    }
    state.counters["quiet_ms"] = 1e3 * quiet_total / double(state.iterations());
    state.counters["analyze_ms"] = 1e3 * analyze_total / double(state.iterations());
    state.counters["ratio"] = quiet_total / analyze_total;
}
BENCHMARK(BM_QuietRangesVsAnalyze)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
