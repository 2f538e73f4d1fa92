// Analysis speed and memory: time per recording and times realtime, the ratio to the
// bare FFT work the analysis cannot avoid, and the peak heap use of one analysis.

#include "bench_recordings.h"
#include "core/audio_core.h"
#include "core/numeric.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

// ---------------------------------------------------------------------------------------
// Heap accounting. Every operator new of this process is counted by its usable size, so
// the figure is what the allocator really hands out. libstdc++ routes the array,
// nothrow and sized forms through the four replaced here. Not counted: Qt's own
// containers (QString, QByteArray: a file name and QFile's small read buffer), which
// allocate with malloc, and FFTW's frame-sized work arrays, which use fftw_malloc.
// Both are a few kilobytes, independent of the recording's length.

namespace {

std::atomic<std::int64_t> heap_now{0};
std::atomic<std::int64_t> heap_peak{0};

void* counted(void* p) {
    if (!p) return p;
    const auto size = std::int64_t(malloc_usable_size(p));
    const auto now = heap_now.fetch_add(size, std::memory_order_relaxed) + size;
    auto peak = heap_peak.load(std::memory_order_relaxed);
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}

void uncounted(void* p) {
    if (p) heap_now.fetch_sub(std::int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

// Peak heap growth between its construction and peak_above().
struct HeapWatch {
    std::int64_t base = heap_now.load();
    HeapWatch() { heap_peak.store(base); }
    std::int64_t peak_above() const { return heap_peak.load() - base; }
};

} // namespace

void* operator new(std::size_t n) {
    if (void* p = counted(std::malloc(std::max<std::size_t>(n, 1)))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t al) {
    const auto a = std::size_t(al);
    if (void* p = counted(std::aligned_alloc(a, (std::max<std::size_t>(n, 1) + a - 1) / a * a))) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    uncounted(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
    uncounted(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    uncounted(p);
}

// ---------------------------------------------------------------------------------------
// Recordings

namespace {

using Clock = std::chrono::steady_clock;

struct Recording {
    const char* name;
    int rate;
    int channels;
    double seconds;
};
constexpr Recording SHORT_MONO{"5s_48k_mono", 48000, 1, 5.0};
constexpr Recording LONG_STEREO{"60s_44k_stereo", 44100, 2, 60.0};

// Written once per process and read once, so that every timed read comes from the
// page cache as it does when a user re-analyses a folder.
const QString& recording(const Recording& r) {
    static QTemporaryDir dir;
    static std::map<std::string, QString> written;
    auto it = written.find(r.name);
    if (it == written.end()) {
        const QString path = pelmora::bench::write_sentence(
            QDir(dir.path()), QString::fromLatin1(r.name) + ".wav", r.rate, r.channels, r.seconds);
        QFile warm(path);
        if (warm.open(QIODevice::ReadOnly)) warm.readAll();
        it = written.emplace(r.name, path).first;
    }
    return it->second;
}

// The transforms the analysis needs and nothing else: every channel of every 20 ms
// frame, Hann-windowed from the 16-bit samples, zero-padded at the end, transformed
// once. Plan, window and arrays are made beforehand, as the core makes them (same
// planner flags, fftw_alloc'd arrays).
class BareFft {
  public:
    explicit BareFft(const pelmora::SampleBuffer& buffer)
        : buf_(buffer), F_(pelmora::analysis_frame_length(buffer.rate)), window_(pelmora::hann_window(F_)),
          in_(fftw_alloc_real(std::size_t(F_))), out_(fftw_alloc_complex(std::size_t(F_ / 2 + 1))),
          plan_(fftw_plan_dft_r2c_1d(F_, in_, out_, FFTW_ESTIMATE | FFTW_DESTROY_INPUT)) {}
    ~BareFft() {
        fftw_destroy_plan(plan_);
        fftw_free(in_);
        fftw_free(out_);
    }
    BareFft(const BareFft&) = delete;
    BareFft& operator=(const BareFft&) = delete;

    qint64 frames() const { return (buf_.frames() + F_ - 1) / F_; }

    void run() {
        const qint64 N = buf_.frames();
        const int C = buf_.channels;
        for (qint64 i = 0, M = frames(); i < M; ++i) {
            const qint64 first = i * F_;
            const int len = int(std::min<qint64>(F_, N - first));
            for (int c = 0; c < C; ++c) {
                const std::int16_t* s = buf_.samples.data() + first * C + c;
                for (int n = 0; n < len; ++n)
                    in_[n] = window_[std::size_t(n)] * double(s[qint64(n) * C]);
                std::fill(in_ + len, in_ + F_, 0.0);
                fftw_execute(plan_);
            }
        }
        benchmark::DoNotOptimize(out_[0][0]);
    }

  private:
    const pelmora::SampleBuffer& buf_;
    int F_;
    std::vector<double> window_;
    double* in_;
    fftw_complex* out_;
    fftw_plan plan_;
};

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// ---------------------------------------------------------------------------------------
// Benchmarks

void BM_Analyze(benchmark::State& state, Recording r) {
    const QString& path = recording(r);
    const double duration = pelmora::analyze(path).duration;
    const auto t0 = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmora::analyze(path));
    const double per_recording = seconds_between(t0, Clock::now()) / double(state.iterations());
    state.counters["x_realtime"] = duration / per_recording;
}

void BM_BareFft(benchmark::State& state, Recording r) {
    const pelmora::SampleBuffer buffer = pelmora::read_audio(recording(r));
    BareFft fft(buffer);
    for (auto _ : state)
        fft.run();
    state.counters["frames"] = double(fft.frames());
}

// Both measured in one run, alternating, so that whatever else the machine is doing
// weighs on both sides of the ratio alike. The reported time is the analysis.
void BM_AnalyzeVsFft(benchmark::State& state, Recording r) {
    const QString& path = recording(r);
    const pelmora::SampleBuffer buffer = pelmora::read_audio(path);
    BareFft fft(buffer);
    double analysis = 0.0, transforms = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(pelmora::analyze(path));
        const auto t1 = Clock::now();
        fft.run();
        const auto t2 = Clock::now();
        analysis += seconds_between(t0, t1);
        transforms += seconds_between(t1, t2);
        state.SetIterationTime(seconds_between(t0, t1));
    }
    const double n = double(state.iterations());
    state.counters["analyze_ms"] = analysis / n * 1e3;
    state.counters["fft_ms"] = transforms / n * 1e3;
    state.counters["ratio"] = analysis / transforms;
}

void BM_AnalyzeMemory(benchmark::State& state, Recording r) {
    const QString& path = recording(r);
    qint64 frames = 0, samples = 0;
    int rate = 0;
    {
        const pelmora::SampleBuffer probe = pelmora::read_audio(path);
        frames = probe.frames();
        samples = qint64(probe.samples.size());
        rate = probe.rate;
    }
    std::int64_t peak = 0;
    for (auto _ : state) {
        const HeapWatch watch;
        benchmark::DoNotOptimize(pelmora::analyze(path));
        peak = std::max(peak, watch.peak_above());
    }
    const int F = pelmora::analysis_frame_length(rate);
    const double M = double((frames + F - 1) / F);
    const double sample_bytes = double(samples) * 2.0;
    state.counters["peak_bytes"] = double(peak);
    state.counters["sample_bytes"] = sample_bytes;
    state.counters["peak_over_samples"] = double(peak) / sample_bytes;
    state.counters["frames"] = M;
    // What lies above the samples themselves, in 8-byte values per analysis frame.
    state.counters["extra_doubles_per_frame"] = (double(peak) - sample_bytes) / (M * 8.0);
}

// The word-safe refinement beside the detection alone, on short prompts held in memory
// (no file reading in either): both are timed in the same loop, one after the other, so
// that a busy machine slows both alike. added_percent is what the refinement adds.
constexpr Recording PROMPT_16K{"2s_16k_mono", 16000, 1, 2.0};
constexpr Recording PROMPT_48K{"2s_48k_mono", 48000, 1, 2.0};
constexpr Recording PROMPT_44K_STEREO{"2s_44k_stereo", 44100, 2, 2.0};
constexpr Recording PROMPT_8K{"1.5s_8k_mono", 8000, 1, 1.5};

void BM_DetectRefineCost(benchmark::State& state, Recording r) {
    const pelmora::SampleBuffer buffer = pelmora::read_audio(recording(r));
    pelmora::DetectionSettings bare;
    bare.refine = false;
    const pelmora::DetectionSettings refined;
    double alone = 0.0, with = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(pelmora::detect(buffer, QStringLiteral("p.wav"), bare));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(pelmora::detect(buffer, QStringLiteral("p.wav"), refined));
        const auto t2 = Clock::now();
        alone += seconds_between(t0, t1);
        with += seconds_between(t1, t2);
        state.SetIterationTime(seconds_between(t1, t2));
    }
    const double n = double(state.iterations());
    state.counters["detect_us"] = alone / n * 1e6;
    state.counters["refined_us"] = with / n * 1e6;
    state.counters["added_percent"] = (with / alone - 1.0) * 100.0;
}

} // namespace

BENCHMARK_CAPTURE(BM_DetectRefineCost, 1_5s_8k_mono, PROMPT_8K)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DetectRefineCost, 2s_16k_mono, PROMPT_16K)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DetectRefineCost, 2s_48k_mono, PROMPT_48K)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DetectRefineCost, 2s_44k_stereo, PROMPT_44K_STEREO)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Analyze, 5s_48k_mono, SHORT_MONO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Analyze, 60s_44k_stereo, LONG_STEREO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareFft, 5s_48k_mono, SHORT_MONO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareFft, 60s_44k_stereo, LONG_STEREO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnalyzeVsFft, 5s_48k_mono, SHORT_MONO)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnalyzeVsFft, 60s_44k_stereo, LONG_STEREO)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnalyzeMemory, 5s_48k_mono, SHORT_MONO)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnalyzeMemory, 60s_44k_stereo, LONG_STEREO)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
