// The least work any speech-band detection over these recordings must do, as a yardstick
// for `pelmora-batch analyze`: each WAV file is read in blocks, cut into 20 ms frames, and
// for every frame and channel the frame is multiplied by a Hann window, transformed by a
// real FFT and the powers of the 200 Hz to 6 kHz bins summed. Nothing else: no RMS, no
// peaks, no percentiles, no detection, no output beyond one checksum line. Files are
// shared out to --jobs threads the way the batch command shares them.
//
// usage: analysis_floor [--jobs N] FILE...   (canonical or chunked 16-bit PCM WAV)

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Wav {
    std::FILE* f = nullptr;
    int rate = 0, channels = 0;
    long long frames = 0;
};

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Leaves the file at the first sample; false when it is not 16-bit PCM WAV.
bool open_wav(const char* path, Wav& w) {
    w.f = std::fopen(path, "rb");
    if (!w.f) return false;
    unsigned char h[12];
    if (std::fread(h, 1, 12, w.f) != 12 || std::memcmp(h, "RIFF", 4) || std::memcmp(h + 8, "WAVE", 4))
        return false;
    int bits = 0;
    for (;;) {
        unsigned char c[8];
        if (std::fread(c, 1, 8, w.f) != 8) return false;
        const std::uint32_t size = le32(c + 4);
        if (!std::memcmp(c, "fmt ", 4)) {
            std::vector<unsigned char> b(size + (size & 1));
            if (size < 16 || std::fread(b.data(), 1, b.size(), w.f) != b.size()) return false;
            w.channels = b[2] | b[3] << 8;
            w.rate = int(le32(b.data() + 4));
            bits = b[14] | b[15] << 8;
        } else if (!std::memcmp(c, "data", 4)) {
            if (bits != 16 || w.channels < 1 || w.rate < 1) return false;
            w.frames = size / (2LL * w.channels);
            return true;
        } else if (std::fseek(w.f, long(size + (size & 1)), SEEK_CUR) != 0) {
            return false;
        }
    }
}

// One plan per frame length for the whole run, as the program keeps them.
std::mutex planner;
std::vector<std::pair<int, fftw_plan>> plans;

fftw_plan plan_for(int F, double* in, fftw_complex* out) {
    std::lock_guard<std::mutex> lock(planner);
    for (const auto& [n, p] : plans)
        if (n == F) return p;
    const fftw_plan p = fftw_plan_dft_r2c_1d(F, in, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    plans.emplace_back(F, p);
    return p;
}

double band_sum_of_file(const char* path) {
    Wav w;
    if (!open_wav(path, w)) {
        if (w.f) std::fclose(w.f);
        std::fprintf(stderr, "cannot read %s\n", path);
        return 0.0;
    }
    const int F = std::max(1, int(std::nearbyint(w.rate * 0.02)));
    const int C = w.channels;
    std::vector<double> win(std::size_t(F), 1.0);
    if (F >= 4)
        for (int n = 0; n < F; ++n)
            win[std::size_t(n)] = 0.5 - 0.5 * std::cos(2 * M_PI * n / (F - 1));
    double* in = fftw_alloc_real(std::size_t(F));
    fftw_complex* out = fftw_alloc_complex(std::size_t(F / 2 + 1));
    const fftw_plan plan = plan_for(F, in, out);
    const int lo = std::min(F / 2, 4), hi = std::min(F / 2, 120);
    const long long block_frames = std::max(1LL, (256LL << 10) / (2LL * F * C)) * F;
    std::vector<std::int16_t> block(std::size_t(block_frames * C));
    double total = 0.0;
    for (long long first = 0; first < w.frames; first += block_frames) {
        const long long count = std::min(block_frames, w.frames - first);
        if (std::fread(block.data(), 2 * C, std::size_t(count), w.f) != std::size_t(count)) break;
        for (long long f0 = 0; f0 < count; f0 += F) {
            const int len = int(std::min<long long>(F, count - f0));
            for (int c = 0; c < C; ++c) {
                const std::int16_t* s = block.data() + f0 * C + c;
                for (int n = 0; n < len; ++n)
                    in[n] = win[std::size_t(n)] * double(s[std::ptrdiff_t(n) * C]);
                for (int n = len; n < F; ++n)
                    in[n] = 0.0;
                fftw_execute_dft_r2c(plan, in, out);
                double power = 0.0;
                for (int k = lo; k <= hi; ++k)
                    power += out[k][0] * out[k][0] + out[k][1] * out[k][1];
                total += power;
            }
        }
    }
    std::fclose(w.f);
    fftw_free(in);
    fftw_free(out);
    return total;
}

} // namespace

int main(int argc, char** argv) {
    int jobs = 1;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--jobs") && i + 1 < argc)
            jobs = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fputs("usage: analysis_floor [--jobs N] FILE...\n", stderr);
        return 2;
    }
    std::atomic<std::size_t> next{0};
    std::vector<double> sums(files.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < std::min<int>(jobs, int(files.size())); ++t)
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < files.size(); i = next++)
                sums[i] = band_sum_of_file(files[i]);
        });
    for (auto& t : threads)
        t.join();
    double total = 0.0;
    for (double s : sums)
        total += s;
    std::printf("%zu files, band power checksum %.6g\n", files.size(), total);
    return 0;
}
