#include "core/spectrum.h"

#include "core/numeric.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>

// Wide-register paths for x86 processors that have AVX2, chosen at run time so the
// program still runs on any x86-64. GCC on 64-bit Windows cannot keep 32-byte stack
// slots aligned, so there the portable path is used.
#if (defined(__x86_64__) || defined(__i386__)) &&                                                            \
    (defined(__clang__) || (defined(__GNUC__) && !defined(_WIN32)))
#define PELMORA_AVX2 1
#include <immintrin.h>
#endif

namespace pelmora {

namespace {

// Columns transformed before their pixels are written. The image is written row by
// row within a group, so the writes stay sequential while only one group's cells
// are held, whatever the length of the recording.
constexpr int GROUP = 128;
// Fewer groups than this per thread are made on the calling thread alone: starting a
// thread costs less than a group, but a short image is done before it pays.
constexpr int MIN_GROUPS_PER_THREAD = 4;
constexpr double FULL_SCALE = 32768.0;
constexpr double FLOOR_MAGNITUDE = 1e-7; // -140 dB

constexpr float FLOOR_DB = -110.0f; // black at and below
constexpr float RANGE_DB = 95.0f;   // -110 dB … -15 dB spans the palette

constexpr std::uint8_t STOPS[9][3] = {
    {0, 0, 0},     {10, 5, 20},  {37, 10, 62},   {87, 12, 111},   {157, 7, 87},
    {224, 23, 34}, {255, 96, 7}, {255, 216, 61}, {255, 250, 202},
};

// Per palette segment and channel: the starting value and the change across it.
struct Segment {
    float base[3];
    float rise[3];
};
constexpr auto SEGMENTS = [] {
    std::array<Segment, 9> s{};
    for (int j = 0; j < 9; ++j)
        for (int c = 0; c < 3; ++c) {
            s[j].base[c] = STOPS[j][c];
            // The ninth entry repeats the last stop so position 1.0 needs no branch.
            s[j].rise[c] = j < 8 ? float(STOPS[j + 1][c]) - float(STOPS[j][c]) : 0.0f;
        }
    return s;
}();

float position_of(float level) {
    return std::clamp((level - FLOOR_DB) / RANGE_DB, 0.0f, 1.0f);
}

int segment_of(float position) {
    return int(position * 8.0f);
}

// Packed 0x00RRGGBB.
std::uint32_t colour_at(float position) {
    // position × 8 is exact, and so is its fraction; the stops sit at the whole numbers.
    const float t = position * 8.0f;
    const int j = int(t);
    const float frac = t - float(j);
    const Segment& s = SEGMENTS[std::size_t(j)];
    std::uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c)
        rgb = rgb << 8 | std::uint32_t(s.base[c] + s.rise[c] * frac); // truncates
    return rgb;
}

// Level of a normalised power (squared magnitude, already floored), kept in single
// precision as the cells are.
float level_of(float power) {
    return float(10.0 * std::log10(double(power)));
}

// The colour of a cell is a step function of its normalised power, and float bit
// patterns of positive values order like the values. So the steps are found once, as
// bit patterns, and each cell takes its colour by comparing its power's bits instead
// of taking a logarithm: exactly the colour the formula gives, at a fraction of the
// cost (the library log10 per cell costs more than the FFT itself). Powers from 2^-37
// (-111.4 dB, black) to 2^-4 (-12 dB, the last stop) cover the palette; anything
// outside clamps to those ends.
constexpr std::uint32_t STEPS_LOW = 90u << 23;   // bits of 2^-37
constexpr std::uint32_t STEPS_HIGH = 123u << 23; // bits of 2^-4
constexpr int BUCKET_SHIFT = 14;                 // 512 buckets per octave for the first guess
constexpr std::size_t BUCKETS = ((STEPS_HIGH - STEPS_LOW) >> BUCKET_SHIFT) + 1;

// The wide path looks colours up in two tables of packed colours. The coarse one has
// an entry per 2^COARSE_SHIFT bit patterns: the colour where the whole bucket has one,
// else STEP_INSIDE plus where the bucket's part of the fine table starts. The fine
// table splits those buckets 2^(COARSE_SHIFT − FINE_SHIFT) ways, again with
// STEP_INSIDE where a step falls inside; those rare cells are settled one by one.
// A gather costs the same whether or not its entries are cached, and the second one
// as much as the first: the coarse table (540 KB) is fine enough that fewer than one
// bucket in a hundred holds a step and needs the fine one.
constexpr int COARSE_SHIFT = 11;
constexpr int FINE_SHIFT = 8;
constexpr std::uint32_t FINE_PARTS = 1u << (COARSE_SHIFT - FINE_SHIFT);
constexpr std::size_t COARSE_BUCKETS = ((STEPS_HIGH - STEPS_LOW) >> COARSE_SHIFT) + 1;
constexpr std::uint32_t STEP_INSIDE = 0x80000000u;

struct ColourSteps {
    std::vector<std::uint32_t> start;  // first bits of each run of one colour, then a sentinel
    std::vector<std::uint32_t> colour; // that run's colour
    // Per bucket, the run holding the bucket's first bits; MANY_STEPS marks the few
    // buckets in which more than one new run starts.
    std::vector<std::uint16_t> first;
    static constexpr std::uint16_t MANY_STEPS = 0x8000;
    std::vector<std::uint32_t> coarse;
    std::vector<std::uint32_t> fine;

    std::uint32_t of(float power) const { return of_bits(std::bit_cast<std::uint32_t>(power)); }
    std::uint32_t of_bits(std::uint32_t raw) const { return colour[run_of(raw)]; }

    std::size_t run_of(std::uint32_t raw) const {
        const std::uint32_t bits = std::clamp(raw, STEPS_LOW, STEPS_HIGH);
        std::size_t i = first[(bits - STEPS_LOW) >> BUCKET_SHIFT];
        if (i & MANY_STEPS) {
            i &= ~std::size_t(MANY_STEPS);
            while (bits >= start[i + 1])
                ++i;
        } else {
            // At most one step in the bucket: a comparison instead of a branch that
            // would be mispredicted at every step.
            i += bits >= start[i + 1];
        }
        return i;
    }
};

std::uint32_t colour_of_bits(std::uint32_t bits) {
    return colour_at(position_of(level_of(std::bit_cast<float>(bits))));
}
int segment_of_bits(std::uint32_t bits) {
    return segment_of(position_of(level_of(std::bit_cast<float>(bits))));
}

// Smallest bits in (lo, hi] for which `differs` holds, given that it does not at lo,
// does at hi, and changes only once in between.
template <class Differs> std::uint32_t first_change(std::uint32_t lo, std::uint32_t hi, Differs differs) {
    while (hi - lo > 1) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        (differs(mid) ? hi : lo) = mid;
    }
    return hi;
}

ColourSteps make_colour_steps() {
    ColourSteps t;
    // Palette segments first: within one every channel is monotonic, so "the colour
    // differs from here" switches once and bisection finds each step.
    std::vector<std::uint32_t> bounds{STEPS_LOW};
    for (std::uint32_t at = STEPS_LOW; segment_of_bits(at) != segment_of_bits(STEPS_HIGH);) {
        const int segment = segment_of_bits(at);
        at = first_change(at, STEPS_HIGH, [&](std::uint32_t b) { return segment_of_bits(b) != segment; });
        bounds.push_back(at);
    }
    bounds.push_back(STEPS_HIGH + 1);
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        std::uint32_t at = bounds[k];
        const std::uint32_t last = bounds[k + 1] - 1;
        for (;;) {
            const std::uint32_t c = colour_of_bits(at);
            if (t.colour.empty() || t.colour.back() != c) {
                t.start.push_back(at);
                t.colour.push_back(c);
            }
            if (colour_of_bits(last) == c) break;
            at = first_change(at, last, [&](std::uint32_t b) { return colour_of_bits(b) != c; });
        }
    }
    t.start.front() = 0; // below the range clamps to its first run anyway
    t.start.push_back(UINT32_MAX);
    t.first.resize(BUCKETS);
    std::size_t i = 0;
    for (std::size_t b = 0; b < BUCKETS; ++b) {
        const std::uint32_t bits = STEPS_LOW + (std::uint32_t(b) << BUCKET_SHIFT);
        while (bits >= t.start[i + 1])
            ++i;
        t.first[b] = std::uint16_t(i);
    }
    for (std::size_t b = 0; b + 1 < BUCKETS; ++b)
        if (t.first[b + 1] - t.first[b] > 1) t.first[b] |= ColourSteps::MANY_STEPS;
    // The colour of bits [lo, lo + 2^shift), or STEP_INSIDE.
    const auto bucket_colour = [&t](std::uint32_t lo, int shift) {
        const std::uint32_t hi = std::min(STEPS_HIGH, lo + ((1u << shift) - 1));
        const std::size_t run = t.run_of(lo);
        return t.run_of(hi) == run ? t.colour[run] : STEP_INSIDE;
    };
    t.coarse.resize(COARSE_BUCKETS);
    for (std::size_t b = 0; b < COARSE_BUCKETS; ++b) {
        const std::uint32_t lo = STEPS_LOW + (std::uint32_t(b) << COARSE_SHIFT);
        t.coarse[b] = bucket_colour(lo, COARSE_SHIFT);
        if (t.coarse[b] != STEP_INSIDE) continue;
        t.coarse[b] |= std::uint32_t(t.fine.size());
        for (std::uint32_t part = 0; part < FINE_PARTS; ++part)
            t.fine.push_back(bucket_colour(lo + (part << FINE_SHIFT), FINE_SHIFT));
    }
    return t;
}

// Built once, on first use, and never destroyed: a worker may still be making an
// image while the process exits.
const ColourSteps& colour_steps() {
    static const ColourSteps* steps = new ColourSteps(make_colour_steps());
    return *steps;
}

// One channel's frames [lo, hi) of a column, times the window; zeros around them.
void window_frames(double* in, const std::int16_t* src, int channels, int m, int lo, int hi,
                   const double* window) {
    std::fill(in, in + lo, 0.0);
    std::fill(in + std::max(lo, hi), in + m, 0.0);
    if (channels == 1) {
        for (int n = lo; n < hi; ++n)
            in[n] = double(src[n]) * window[n];
    } else {
        for (int n = lo; n < hi; ++n)
            in[n] = double(src[qint64(n) * channels]) * window[n];
    }
}

// Normalised, floored powers of one channel's transform into the column, keeping the
// louder value per cell after the first channel. Squares, and their rounding to single
// precision, order like magnitudes.
void keep_louder(float* column, const double* z, int bins, double scale, double floor, bool first) {
    for (int b = 0; b < bins; ++b) {
        const float p = float(std::max((z[2 * b] * z[2 * b] + z[2 * b + 1] * z[2 * b + 1]) * scale, floor));
        column[b] = first ? p : std::max(column[b], p);
    }
}

std::uint32_t colour_cell(const float* cells, std::size_t at) {
    std::uint32_t c;
    std::memcpy(&c, cells + at, sizeof c);
    return c;
}

void put_pixel(std::uint8_t* px, std::uint32_t rgb) {
    px[0] = std::uint8_t(rgb >> 16);
    px[1] = std::uint8_t(rgb >> 8);
    px[2] = std::uint8_t(rgb);
}

#ifdef PELMORA_AVX2

bool has_avx2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

// Same products as window_frames, four at a time (a product of two doubles rounds
// the same whichever register holds it).
__attribute__((target("avx2"))) void window_frames_avx2(double* in, const std::int16_t* src, int channels,
                                                        int m, int lo, int hi, const double* window) {
    if (channels != 1) {
        window_frames(in, src, channels, m, lo, hi, window);
        return;
    }
    std::fill(in, in + lo, 0.0);
    std::fill(in + std::max(lo, hi), in + m, 0.0);
    int n = lo;
    for (; n + 4 <= hi; n += 4) {
        const __m128i s16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + n));
        const __m256d d = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(s16));
        _mm256_storeu_pd(in + n, _mm256_mul_pd(d, _mm256_loadu_pd(window + n)));
    }
    for (; n < hi; ++n)
        in[n] = double(src[n]) * window[n];
}

// keep_louder four bins at a time, with the same operations in the same order, so the
// cells come out bit for bit the same. (No FMA here: a fused multiply-add would round
// differently.)
__attribute__((target("avx2"))) void keep_louder_avx2(float* column, const double* z, int bins, double scale,
                                                      double floor, bool first) {
    const __m256d scale4 = _mm256_set1_pd(scale);
    const __m256d floor4 = _mm256_set1_pd(floor);
    int b = 0;
    for (; b + 4 <= bins; b += 4) {
        const __m256d a = _mm256_loadu_pd(z + 2 * b);     // re0 im0 re1 im1
        const __m256d c = _mm256_loadu_pd(z + 2 * b + 4); // re2 im2 re3 im3
        // Pairwise sums within each half: p0 p2 p1 p3.
        const __m256d sums = _mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(c, c));
        // max(x, floor) picks x unless x < floor, as std::max(x, floor) does.
        const __m256d powers = _mm256_max_pd(_mm256_mul_pd(sums, scale4), floor4);
        __m128 p = _mm256_cvtpd_ps(powers);
        p = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 1, 2, 0));
        if (!first) p = _mm_max_ps(_mm_loadu_ps(column + b), p);
        _mm_storeu_ps(column + b, p);
    }
    keep_louder(column + b, z + 2 * b, bins - b, scale, floor, first);
}

// Replaces each power of the column by its packed colour (the same bits, read as
// 0x00RRGGBB), eight cells per table gather; the fine table only for the cells that
// need it, and the scalar lookup for the few left.
__attribute__((target("avx2"))) void colour_column_avx2(float* column, int n, const ColourSteps& steps) {
    const __m256i low = _mm256_set1_epi32(int(STEPS_LOW));
    const __m256i high = _mm256_set1_epi32(int(STEPS_HIGH));
    const int* coarse = reinterpret_cast<const int*>(steps.coarse.data());
    const int* fine = reinterpret_cast<const int*>(steps.fine.data());
    const __m256i offset_bits = _mm256_set1_epi32(int(~STEP_INSIDE));
    const __m256i part_bits = _mm256_set1_epi32(int(FINE_PARTS - 1));
    int b = 0;
    for (; b + 8 <= n; b += 8) {
        // Powers are positive, so their bits compare as signed integers too.
        const __m256i raw = _mm256_castps_si256(_mm256_loadu_ps(column + b));
        const __m256i bits = _mm256_min_epi32(_mm256_max_epi32(raw, low), high);
        const __m256i above = _mm256_sub_epi32(bits, low);
        __m256i colour = _mm256_i32gather_epi32(coarse, _mm256_srli_epi32(above, COARSE_SHIFT), 4);
        if (_mm256_movemask_ps(_mm256_castsi256_ps(colour))) {
            const __m256i part = _mm256_and_si256(_mm256_srli_epi32(above, FINE_SHIFT), part_bits);
            const __m256i at = _mm256_add_epi32(_mm256_and_si256(colour, offset_bits), part);
            colour = _mm256_mask_i32gather_epi32(colour, fine, at, colour, 4);
        }
        if (int unsettled = _mm256_movemask_ps(_mm256_castsi256_ps(colour))) {
            alignas(32) std::uint32_t lanes[8];
            alignas(32) std::uint32_t powers[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), colour);
            _mm256_store_si256(reinterpret_cast<__m256i*>(powers), bits);
            for (; unsettled; unsettled &= unsettled - 1) {
                const int lane = __builtin_ctz(unsigned(unsettled));
                lanes[lane] = steps.of_bits(powers[lane]);
            }
            colour = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + b), colour);
    }
    for (; b < n; ++b) {
        const std::uint32_t c = steps.of(column[b]);
        std::memcpy(column + b, &c, sizeof c);
    }
}

// Writes a group of coloured columns into the image, 8 columns × 8 bins at a time:
// the block is transposed in registers and each of its rows leaves as two 12-byte runs.
__attribute__((target("avx2"))) void write_group_avx2(const float* cells, std::size_t pitch, int count,
                                                      int bins, std::uint8_t* rgb, std::size_t stride,
                                                      int first, int width) {
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                          2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const int whole_bins = bins / 8 * 8;
    const int whole_columns = count / 8 * 8;
    auto row_of = [&](int b) { return rgb + std::size_t(bins - 1 - b) * stride + 3 * std::size_t(first); };
    for (int b0 = 0; b0 < whole_bins; b0 += 8) {
        std::uint8_t* rows[8];
        for (int j = 0; j < 8; ++j)
            rows[j] = row_of(b0 + j);
        for (int k0 = 0; k0 < whole_columns; k0 += 8) {
            __m256i r[8];
            for (int i = 0; i < 8; ++i)
                r[i] = _mm256_loadu_si256(
                    reinterpret_cast<const __m256i*>(cells + std::size_t(k0 + i) * pitch + b0));
            const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
            const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
            const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
            const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
            const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
            const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
            const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
            const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
            const __m256i out[8] = {
                _mm256_permute2x128_si256(u0, u4, 0x20), _mm256_permute2x128_si256(u1, u5, 0x20),
                _mm256_permute2x128_si256(u2, u6, 0x20), _mm256_permute2x128_si256(u3, u7, 0x20),
                _mm256_permute2x128_si256(u0, u4, 0x31), _mm256_permute2x128_si256(u1, u5, 0x31),
                _mm256_permute2x128_si256(u2, u6, 0x31), _mm256_permute2x128_si256(u3, u7, 0x31),
            };
            // A 16-byte store may run 4 bytes into the next pixels, which are written
            // later; not at the image's right edge, where the next bytes are the next row's.
            const bool room = first + k0 + 10 <= width;
            for (int j = 0; j < 8; ++j) {
                const __m256i v = _mm256_shuffle_epi8(out[j], pack);
                std::uint8_t* px = rows[j] + 3 * std::size_t(k0);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(px), _mm256_castsi256_si128(v));
                const __m128i upper = _mm256_extracti128_si256(v, 1);
                if (room) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(px + 12), upper);
                } else {
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(px + 12), upper);
                    const int last = _mm_extract_epi32(upper, 2);
                    std::memcpy(px + 20, &last, 4);
                }
            }
        }
    }
    // The rest one cell at a time: columns past the last whole block, and the top bins.
    for (int b = 0; b < bins; ++b)
        for (int k = b < whole_bins ? whole_columns : 0; k < count; ++k)
            put_pixel(row_of(b) + 3 * std::size_t(k),
                      colour_cell(cells, std::size_t(k) * pitch + std::size_t(b)));
}

#endif

} // namespace

SpectrumLayout spectrum_layout(qint64 frames, int rate) {
    frames = std::max<qint64>(0, frames);
    const double seconds = std::clamp(double(rate) * 0.064, 128.0, 4096.0);
    SpectrumLayout l;
    l.window = 1 << int(round_half_even(std::log2(seconds)));
    const qint64 widest = (frames + 7999) / 8000; // keeps images at most 8,001 columns wide
    l.hop = int(std::max<qint64>(l.window / 8, widest));
    l.columns = int(1 + frames / l.hop);
    l.rows = l.window / 2 + 1;
    return l;
}

std::array<std::uint8_t, 3> heat_color(float level) {
    const std::uint32_t rgb = colour_at(position_of(level));
    return {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)};
}

bool spectrum_has_wide_code() {
#ifdef PELMORA_AVX2
    return has_avx2();
#else
    return false;
#endif
}

SpectrumPixels spectrum_pixels(const SampleBuffer& samples, int rate, SpectrumCode code, int threads,
                               SpectrumRows rows) {
    const qint64 frames = samples.frames();
    const int channels = std::max(0, samples.channels);
    SpectrumPixels out;
    out.layout = spectrum_layout(frames, rate);
    const SpectrumLayout& l = out.layout;
    const int m = l.window;
    const int half = m / 2;
    const int bins = l.rows;
    out.width = l.columns;
    out.height = l.rows;
    if (rows == SpectrumRows::PngScanlines) {
        out.lead = 1;
        out.stride = qsizetype(3) * out.width + 1;
    } else {
        out.stride = (qsizetype(3) * out.width + 3) / 4 * 4;
    }
    out.rgb = LargeArray<std::uint8_t>(std::size_t(out.stride) * std::size_t(out.height));

    const std::vector<double> window = hann_window(m);
    double window_sum = 0.0;
    for (const double w : window)
        window_sum += w;
    // Magnitudes are kept squared; the scale and the floor are squared to match.
    const double norm = 2.0 / window_sum / FULL_SCALE;
    const double power_scale = norm * norm;
    const double floor_power = FLOOR_MAGNITUDE * FLOOR_MAGNITUDE;
    const ColourSteps& steps = colour_steps();

    // The rows are read across the columns, so the column pitch is kept off multiples
    // of the cache's way size (2049 floats would put every column of a row into the
    // same few cache sets).
    const std::size_t pitch = (std::size_t(bins) + 15) / 16 * 16 + 16;
    const std::int16_t* s = samples.samples.data();
    [[maybe_unused]] const bool wide = code == SpectrumCode::Fastest && spectrum_has_wide_code();
    auto* window_into = &window_frames;
    auto* power_into = &keep_louder;
#ifdef PELMORA_AVX2
    if (wide) {
        window_into = &window_frames_avx2;
        power_into = &keep_louder_avx2;
    }
#endif
    // Every write below stays within a row's pixels (the wide stores check the width),
    // so neither a row's padding nor its leading byte is touched before the end.
    std::uint8_t* const image = out.rgb.data() + out.lead;
    const std::size_t stride = std::size_t(out.stride);

    // Groups taken one after another from `next` until none is left. Each thread has
    // its own transform buffers and cells and writes only its own groups' pixels, so
    // threads can run side by side, and one slowed by other work takes fewer groups.
    std::atomic<int> next{0};
    const auto make_columns = [&] {
        RealFft fft(m);
        // Normalised powers of one group, column after column.
        std::vector<float> cells(std::size_t(GROUP) * pitch);
        for (int first; (first = next.fetch_add(GROUP, std::memory_order_relaxed)) < l.columns;) {
            const int count = std::min(GROUP, l.columns - first);
            for (int k = 0; k < count; ++k) {
                // Column j is centred on frame j·hop; the parts of its window before the
                // start or past the end of the recording read the zero extension.
                const qint64 begin = qint64(first + k) * l.hop - half;
                const int lo = int(std::clamp<qint64>(-begin, 0, m));
                const int hi = int(std::clamp<qint64>(frames - begin, 0, m));
                float* column = cells.data() + std::size_t(k) * pitch;
                if (channels == 0) std::fill(column, column + bins, float(floor_power));
                for (int c = 0; c < channels; ++c) {
                    window_into(fft.input(), s + (begin * channels + c), channels, m, lo, hi, window.data());
                    fft.execute();
                    power_into(column, fft.output(), bins, power_scale, floor_power, c == 0);
                }
#ifdef PELMORA_AVX2
                // Coloured while the column is still in the nearest cache.
                if (wide) colour_column_avx2(column, bins, steps);
#endif
            }
#ifdef PELMORA_AVX2
            if (wide) {
                // Its wide stores stay within the group: the next group's pixels may be
                // another thread's.
                write_group_avx2(cells.data(), pitch, count, bins, image, stride, first, first + count);
                continue;
            }
#endif
            // Highest bin in the top row, 0 Hz at the bottom.
            for (int row = 0; row < bins; ++row) {
                const std::size_t b = std::size_t(bins - 1 - row);
                std::uint8_t* px = image + std::size_t(row) * stride + 3 * std::size_t(first);
                for (int k = 0; k < count; ++k, px += 3)
                    put_pixel(px, steps.of(cells[std::size_t(k) * pitch + b]));
            }
        }
    };

    // The transforms are most of the work and every column stands alone, so the
    // groups are shared among the processor's cores; a short recording stays on the
    // calling thread.
    const int groups = (l.columns + GROUP - 1) / GROUP;
    int workers = threads > 0 ? threads : int(std::thread::hardware_concurrency());
    // At most eight of our own: the app and the batch command run other work beside
    // it, and past a few cores the memory traffic, not the transforms, sets the pace.
    if (threads <= 0) workers = std::min({workers, 8, groups / MIN_GROUPS_PER_THREAD});
    workers = std::clamp(workers, 1, std::max(1, groups));
    std::vector<std::thread> helpers;
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(workers));
    try {
        for (int i = 1; i < workers; ++i)
            helpers.emplace_back([&, i] {
                try {
                    make_columns();
                } catch (...) {
                    failures[std::size_t(i)] = std::current_exception();
                }
            });
        make_columns();
    } catch (...) {
        failures[0] = std::current_exception();
    }
    for (std::thread& t : helpers)
        t.join();
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);

    // The row padding is never shown, but keep every byte defined; a scanline's leading
    // byte is its filter type, None.
    const qsizetype used = out.lead + qsizetype(3) * out.width;
    for (int row = 0; row < out.height; ++row) {
        std::uint8_t* line = out.rgb.data() + std::size_t(row) * std::size_t(out.stride);
        std::fill_n(line, std::size_t(out.lead), std::uint8_t(0));
        std::fill_n(line + used, std::size_t(out.stride - used), std::uint8_t(0));
    }
    return out;
}

} // namespace pelmora
