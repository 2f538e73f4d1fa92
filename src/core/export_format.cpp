#include "core/export_format.h"

#include "core/numeric.h"
#include "core/resample.h"
#include "core/text_format.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace pelmora {

namespace {

// The raised-cosine gain of a cut edge, `k` frames in from the cut (0 at the cut itself,
// so the copy begins or ends on silence), over a fade of `length` frames.
double fade_gain(qint64 k, qint64 length) {
    if (k >= length) return 1.0;
    return 0.5 * (1.0 - std::cos(std::numbers::pi * double(k) / double(length)));
}

struct Fades {
    qint64 length = 0;
    bool in = false;
    bool out = false;

    double at(qint64 frame, qint64 frames) const {
        double g = 1.0;
        if (in) g *= fade_gain(frame, length);
        if (out) g *= fade_gain(frames - 1 - frame, length);
        return g;
    }
};

qint64 position_at(qint64 frame, double ratio, qint64 frames) {
    return std::clamp<qint64>(qint64(round_half_even(double(frame) * ratio)), 0, frames);
}

// The frames [first, last) of `in` in `channels` (the same, or 1 for the mean), as
// 16-bit again: exact where nothing was mixed or faded, rounded half to even where it was.
SampleBuffer shape_at_same_rate(const SampleBuffer& in, qint64 first, qint64 last, int channels,
                                const Fades& fades) {
    const int C = in.channels;
    const qint64 frames = last - first;
    SampleBuffer out{in.rate, channels, std::vector<std::int16_t>(std::size_t(frames * channels))};
    const std::int16_t* from = in.samples.data() + first * C;
    std::int16_t* to = out.samples.data();
    auto rounded = [](double v) {
        return std::int16_t(std::clamp(round_half_even_small(v), -32768.0, 32767.0));
    };
    if (channels == C) {
        std::memcpy(to, from, std::size_t(frames * C) * sizeof(std::int16_t));
        // Only the frames of a fade change: the first ones, then the last ones.
        const qint64 in_to = fades.in ? std::min(fades.length, frames) : 0;
        const qint64 out_from = fades.out ? std::max(in_to, frames - fades.length) : frames;
        auto fade = [&](qint64 f) {
            const double g = fades.at(f, frames);
            for (int c = 0; c < C; ++c)
                to[f * C + c] = rounded(double(from[f * C + c]) * g);
        };
        for (qint64 f = 0; f < in_to; ++f)
            fade(f);
        for (qint64 f = out_from; f < frames; ++f)
            fade(f);
        return out;
    }
    for (qint64 f = 0; f < frames; ++f) {
        int sum = 0;
        for (int c = 0; c < C; ++c)
            sum += from[f * C + c];
        to[f] = rounded(double(sum) / double(C) * fades.at(f, frames));
    }
    return out;
}

// The same frames at another rate, dithered back to 16 bits. `fit` receives the factor
// the copy was lowered by so that no sample passes full scale.
SampleBuffer shape_at_rate(const SampleBuffer& in, qint64 first, qint64 last, int channels, int rate,
                           bool trimmed_in, bool trimmed_out, quint64 seed, double& fit) {
    const int C = in.channels;
    const qint64 frames = last - first;
    Resampler resampler(double(in.rate), double(rate), channels);
    std::vector<float> out;
    out.reserve(std::size_t(Resampler::output_frames(frames, in.rate, rate) + 16) * std::size_t(channels));
    // The input goes through in blocks, so the recording is never held twice as reals.
    constexpr qint64 BLOCK = 8192;
    std::vector<float> block(std::size_t(BLOCK * channels));
    const std::int16_t* from = in.samples.data() + first * C;
    for (qint64 at = 0; at < frames; at += BLOCK) {
        const qint64 n = std::min(BLOCK, frames - at);
        const std::int16_t* s = from + at * C;
        if (channels == C) {
            for (qint64 i = 0; i < n * C; ++i)
                block[std::size_t(i)] = float(s[i]);
        } else {
            const float scale = 1.0f / float(C);
            for (qint64 f = 0; f < n; ++f) {
                int sum = 0;
                for (int c = 0; c < C; ++c)
                    sum += s[f * C + c];
                block[std::size_t(f)] = float(sum) * scale;
            }
        }
        resampler.process(block.data(), std::size_t(n), out);
    }
    resampler.finish(out);

    const qint64 made = qint64(out.size()) / channels;
    // Fades at the copy's own rate, after the filter: a cut edge then starts on exactly 0
    // and takes the filter's ringing at the edge with it.
    const Fades fades{qint64(round_half_even(double(rate) * CUT_FADE_SECONDS)), trimmed_in, trimmed_out};
    const qint64 in_to = fades.in ? std::min(fades.length, made) : 0;
    const qint64 out_from = fades.out ? std::max(in_to, made - fades.length) : made;
    auto fade = [&](qint64 f) {
        const float g = float(fades.at(f, made));
        for (int c = 0; c < channels; ++c)
            out[std::size_t(f * channels + c)] *= g;
    };
    for (qint64 f = 0; f < in_to; ++f)
        fade(f);
    for (qint64 f = out_from; f < made; ++f)
        fade(f);

    // New sample instants fall between the old ones, where a loud sentence can pass full
    // scale; the whole copy is lowered to fit rather than clipped.
    float loudest = 0.0f;
    for (float v : out)
        loudest = std::max(loudest, std::abs(v));
    fit = loudest > 32767.0f ? 32767.0 / double(loudest) : 1.0;

    SampleBuffer result{rate, channels, std::vector<std::int16_t>(out.size())};
    Tpdf16 dither(seed);
    dither.quantize(out.data(), out.size(), fit, result.samples.data());
    return result;
}

} // namespace

bool is_export_rate(int rate) {
    return rate == 0 || std::find(EXPORT_RATES.begin(), EXPORT_RATES.end(), rate) != EXPORT_RATES.end();
}

QString export_rates_text() {
    QStringList rates;
    for (int r : EXPORT_RATES)
        rates.append(QString::number(r));
    const QString last = rates.takeLast();
    return rates.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

QString export_format_label(const ExportFormat& format) {
    QStringList parts;
    if (format.trimmed) parts.append(QStringLiteral("trimmed"));
    if (format.rate > 0) parts.append(grouped(format.rate) + QStringLiteral(" Hz"));
    if (format.mono) parts.append(QStringLiteral("mono"));
    return parts.join(QStringLiteral(" · "));
}

std::optional<ShapedCopy> shape_copy(const SampleBuffer& samples, qint64 start, qint64 end,
                                     const ExportFormat& format, quint64 seed) {
    const qint64 N = samples.frames();
    start = std::clamp<qint64>(start, 0, N);
    end = std::clamp<qint64>(end, start, N);
    const bool cut_in = format.trimmed && start > 0;
    const bool cut_out = format.trimmed && end < N;
    const bool resample = format.rate > 0 && format.rate != samples.rate;
    const bool mix = format.mono && samples.channels > 1;
    if (!cut_in && !cut_out && !resample && !mix) return std::nullopt;

    const qint64 first = format.trimmed ? start : 0;
    const qint64 last = format.trimmed ? end : N;
    const int channels = mix ? 1 : samples.channels;
    ShapedCopy copy;
    if (!resample) {
        const Fades fades{qint64(round_half_even(double(samples.rate) * CUT_FADE_SECONDS)), cut_in, cut_out};
        copy.samples = shape_at_same_rate(samples, first, last, channels, fades);
        copy.start = start - first;
        copy.end = end - first;
        return copy;
    }
    copy.samples =
        shape_at_rate(samples, first, last, channels, format.rate, cut_in, cut_out, seed, copy.fit);
    const qint64 made = copy.samples.frames();
    if (format.trimmed) {
        copy.start = 0;
        copy.end = made;
    } else {
        const double ratio = double(format.rate) / double(samples.rate);
        copy.start = position_at(start, ratio, made);
        copy.end = position_at(end, ratio, made);
    }
    return copy;
}

quint64 dither_seed(const SampleBuffer& samples) {
    // Four independent multiply-and-rotate lanes over the samples, then mixed: a fraction
    // of a SHA-256's cost, and the seed needs no more than "other samples, other noise".
    quint64 lane[4] = {0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL,
                       0x27D4EB2F165667C5ULL};
    const std::size_t n = samples.samples.size();
    std::size_t i = 0;
    const auto word = [&](std::size_t at) { return quint64(quint16(samples.samples[at])); };
    for (; i + 16 <= n; i += 16)
        for (int l = 0; l < 4; ++l) {
            const std::size_t at = i + std::size_t(l) * 4;
            const quint64 v = word(at) | word(at + 1) << 16 | word(at + 2) << 32 | word(at + 3) << 48;
            lane[l] = (lane[l] ^ v) * 0x9FB21C651E98DF25ULL;
            lane[l] = (lane[l] << 29) | (lane[l] >> 35);
        }
    quint64 h = quint64(n) * 0xD6E8FEB86659FD93ULL;
    for (; i < n; ++i)
        h = (h ^ word(i)) * 0x9FB21C651E98DF25ULL;
    for (quint64 l : lane)
        h = (h ^ l) * 0xD6E8FEB86659FD93ULL, h ^= h >> 32;
    return h ^ (quint64(samples.rate) << 8) ^ quint64(samples.channels);
}

} // namespace pelmora
