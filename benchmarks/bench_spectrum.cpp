// The spectrogram of a 200 s 48 kHz mono recording (8,001 columns of a 4096-point
// transform) against the bare FFT work it needs: the same 8,001 transforms through the
// same cached plan. Goal: spectrum_image within 1.5 times the bare transforms. The
// portable entry shows the same image made without the AVX2 code. The columns are
// shared among the cores, so compare the Time column (wall clock); CPU counts only the
// calling thread's part. The one-thread entry is the whole work on one core.
// BM_FirstTouch shows what writing a fresh buffer of the image's size costs on this
// machine (page faults), which the image cannot avoid and the transforms do not pay.

#include "numeric.h"
#include "spectrum.h"
#include "spectrum_image.h"
#include "wav_fixture.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using pelmora::SampleBuffer;

const SampleBuffer& recording() {
    static const SampleBuffer b = [] {
        pelmora::test::Signal s(48000, 1, 48000 * 200);
        s.noise(60, 3);
        for (int i = 0; i < 40; ++i)
            s.speech(s.at(i * 5.0 + 0.5), s.at(i * 5.0 + 4.0), 9000, unsigned(i + 1));
        return pelmora::test::buffer_of(s);
    }();
    return b;
}

void bare_fft(benchmark::State& state) {
    const pelmora::SpectrumLayout l = pelmora::spectrum_layout(recording().frames(), 48000);
    pelmora::RealFft fft(l.window);
    const std::vector<double> window = pelmora::hann_window(l.window);
    for (int n = 0; n < l.window; ++n)
        fft.input()[n] = recording().samples[std::size_t(n)] * window[std::size_t(n)];
    for (auto _ : state) {
        for (int j = 0; j < l.columns; ++j)
            fft.execute();
        benchmark::DoNotOptimize(fft.output()[3]);
    }
    state.counters["transforms"] = l.columns;
}

void pixels(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmora::spectrum_pixels(recording(), 48000).rgb.data());
}

void one_thread_pixels(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            pelmora::spectrum_pixels(recording(), 48000, pelmora::SpectrumCode::Fastest, 1).rgb.data());
}

void portable_pixels(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            pelmora::spectrum_pixels(recording(), 48000, pelmora::SpectrumCode::Portable).rgb.data());
}

void image(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmora::spectrum_image(recording(), 48000).constBits());
}

void first_touch(benchmark::State& state) {
    const pelmora::SpectrumLayout l = pelmora::spectrum_layout(recording().frames(), 48000);
    const std::size_t bytes = std::size_t(l.columns * 3 + 3) / 4 * 4 * std::size_t(l.rows);
    for (auto _ : state) {
        pelmora::LargeArray<std::uint8_t> a(bytes);
        std::memset(a.data(), 1, bytes);
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["MiB"] = double(bytes) / (1 << 20);
}

} // namespace

BENCHMARK(bare_fft)->Name("BM_BareFft/8001x4096")->Unit(benchmark::kMillisecond);
BENCHMARK(pixels)->Name("BM_SpectrumPixels/200s_48k_mono")->Unit(benchmark::kMillisecond);
BENCHMARK(one_thread_pixels)
    ->Name("BM_SpectrumPixels/200s_48k_mono_one_thread")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(portable_pixels)->Name("BM_SpectrumPixels/200s_48k_mono_portable")->Unit(benchmark::kMillisecond);
BENCHMARK(image)->Name("BM_SpectrumImage/200s_48k_mono")->Unit(benchmark::kMillisecond);
BENCHMARK(first_touch)->Name("BM_FirstTouch/image_sized_buffer")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
