#include "spectrum.h"

#include "numeric.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

namespace pelmora {

namespace {

// Columns transformed before their pixels are written. The image is written row by
// row within a group, so the writes stay sequential while only one group's cells
// are held, whatever the length of the recording.
constexpr int GROUP = 128;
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

struct ColourSteps {
    std::vector<std::uint32_t> start;  // first bits of each run of one colour, then a sentinel
    std::vector<std::uint32_t> colour; // that run's colour
    // Per bucket, the run holding the bucket's first bits; MANY_STEPS marks the few
    // buckets in which more than one new run starts.
    std::vector<std::uint16_t> first;
    static constexpr std::uint16_t MANY_STEPS = 0x8000;

    std::uint32_t of(float power) const {
        const std::uint32_t bits = std::clamp(std::bit_cast<std::uint32_t>(power), STEPS_LOW, STEPS_HIGH);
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
        return colour[i];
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
    return t;
}

// Built once, on first use, and never destroyed: a worker may still be making an
// image while the process exits.
const ColourSteps& colour_steps() {
    static const ColourSteps* steps = new ColourSteps(make_colour_steps());
    return *steps;
}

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

SpectrumPixels spectrum_pixels(const SampleBuffer& samples, int rate) {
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
    out.stride = (qsizetype(3) * out.width + 3) / 4 * 4;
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

    RealFft fft(m);
    // Normalised powers of one group, column after column. The rows are read across
    // the columns, so the column pitch is kept off multiples of the cache's way size
    // (2049 floats would put every column of a row into the same few cache sets).
    const std::size_t pitch = (std::size_t(bins) + 15) / 16 * 16 + 16;
    std::vector<float> cells(std::size_t(GROUP) * pitch);
    const std::int16_t* s = samples.samples.data();

    for (int first = 0; first < l.columns; first += GROUP) {
        const int count = std::min(GROUP, l.columns - first);
        for (int k = 0; k < count; ++k) {
            // Column j is centred on frame j·hop; the parts of its window before the
            // start or past the end of the recording read the zero extension.
            const qint64 begin = qint64(first + k) * l.hop - half;
            const int lo = int(std::clamp<qint64>(-begin, 0, m));
            const int hi = int(std::clamp<qint64>(frames - begin, 0, m));
            float* column = cells.data() + std::size_t(k) * pitch;
            std::fill(column, column + bins, float(floor_power));
            for (int c = 0; c < channels; ++c) {
                double* in = fft.input();
                std::fill(in, in + lo, 0.0);
                std::fill(in + std::max(lo, hi), in + m, 0.0);
                const std::int16_t* src = s + (begin * channels + c);
                if (channels == 1) {
                    for (int n = lo; n < hi; ++n)
                        in[n] = double(src[n]) * window[std::size_t(n)];
                } else {
                    for (int n = lo; n < hi; ++n)
                        in[n] = double(src[qint64(n) * channels]) * window[std::size_t(n)];
                }
                fft.execute();
                const double* z = fft.output();
                // The loudest channel per cell: squares and their rounding to single
                // precision order like magnitudes.
                for (int b = 0; b < bins; ++b)
                    column[b] = std::max(
                        column[b],
                        float(std::max((z[2 * b] * z[2 * b] + z[2 * b + 1] * z[2 * b + 1]) * power_scale,
                                       floor_power)));
            }
        }
        // Highest bin in the top row, 0 Hz at the bottom.
        for (int row = 0; row < bins; ++row) {
            const std::size_t b = std::size_t(bins - 1 - row);
            std::uint8_t* px =
                out.rgb.data() + std::size_t(row) * std::size_t(out.stride) + 3 * std::size_t(first);
            for (int k = 0; k < count; ++k, px += 3) {
                const std::uint32_t rgb = steps.of(cells[std::size_t(k) * pitch + b]);
                px[0] = std::uint8_t(rgb >> 16);
                px[1] = std::uint8_t(rgb >> 8);
                px[2] = std::uint8_t(rgb);
            }
        }
    }
    // The row padding is never shown, but keep every byte defined.
    const qsizetype used = qsizetype(3) * out.width;
    if (used < out.stride)
        for (int row = 0; row < out.height; ++row)
            std::fill_n(out.rgb.data() + std::size_t(row) * std::size_t(out.stride) + std::size_t(used),
                        std::size_t(out.stride - used), std::uint8_t(0));
    return out;
}

} // namespace pelmora
