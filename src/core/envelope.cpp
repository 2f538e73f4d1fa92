#include "core/envelope.h"

#include "core/shared_per_buffer.h"

#include <cmath>

namespace pelmora {

namespace {

using Level = LargeArray<std::int16_t>;

// Pairs up the elements of one stored level. Branch-free over whole pairs so that
// the compiler emits packed min/max; an odd last element stands alone.
void halve(const Level& lo_in, const Level& hi_in, Level& lo_out, Level& hi_out) {
    const std::size_t n = lo_in.size();
    const std::size_t pairs = n / 2;
    lo_out = Level((n + 1) / 2);
    hi_out = Level((n + 1) / 2);
    const std::int16_t* a = lo_in.data();
    const std::int16_t* b = hi_in.data();
    std::int16_t* lo = lo_out.data();
    std::int16_t* hi = hi_out.data();
    for (std::size_t i = 0; i < pairs; ++i) {
        lo[i] = std::min(a[2 * i], a[2 * i + 1]);
        hi[i] = std::max(b[2 * i], b[2 * i + 1]);
    }
    if (n % 2) {
        lo[pairs] = a[n - 1];
        hi[pairs] = b[n - 1];
    }
}

// The first stored level straight from the interleaved samples, one pass: each
// element is the extreme of a contiguous run of samples. Channels > 0 fixes the run
// length at compile time so the inner loop vectorises.
template <int Channels>
void first_stored(const std::int16_t* s, qint64 frames, int channels, Level& lo_out, Level& hi_out) {
    const std::size_t run = std::size_t(Channels > 0 ? Channels : channels) << EnvelopeLevels::FIRST_STORED;
    const std::size_t total = std::size_t(frames) * std::size_t(channels);
    const std::size_t whole = total / run;
    const std::size_t count = (total + run - 1) / run;
    lo_out = Level(count);
    hi_out = Level(count);
    for (std::size_t i = 0; i < whole; ++i) {
        const std::int16_t* p = s + i * run;
        // Plain comparisons from the type's limits: the form the vectoriser recognises
        // as two reductions.
        std::int16_t mn = INT16_MAX, mx = INT16_MIN;
        for (std::size_t k = 0; k < run; ++k) {
            mn = p[k] < mn ? p[k] : mn;
            mx = p[k] > mx ? p[k] : mx;
        }
        lo_out[i] = mn;
        hi_out[i] = mx;
    }
    if (whole < count) {
        std::int16_t mn = s[whole * run], mx = mn;
        for (std::size_t k = whole * run; k < total; ++k) {
            mn = std::min(mn, s[k]);
            mx = std::max(mx, s[k]);
        }
        lo_out[whole] = mn;
        hi_out[whole] = mx;
    }
}

} // namespace

EnvelopeLevel EnvelopeLevels::operator[](int level) const {
    EnvelopeLevel v;
    v.largest_ = largest_;
    v.shift_ = level;
    v.frames_ = samples_->samples.data();
    v.frames_count_ = samples_->frames();
    v.channels_ = std::max(1, samples_->channels);
    v.size_ = (v.frames_count_ + (qint64(1) << level) - 1) >> level;
    if (level >= FIRST_STORED) {
        v.stored_ = (*stored_)[std::size_t(level - FIRST_STORED)].data();
    } else if (level == 0 && samples_->channels == 1) {
        v.stored_ = v.frames_; // a mono recording is its own level 0, on both sides
    }
    return v;
}

Envelope Envelope::build(std::shared_ptr<const SampleBuffer> samples) {
    Envelope e;
    e.minimum.largest_ = false;
    e.maximum.largest_ = true;
    if (!samples) return e;
    e.minimum.samples_ = samples;
    e.maximum.samples_ = samples;

    const qint64 frames = samples->frames();
    int levels = 1;
    for (qint64 n = frames; n > 2; n = (n + 1) / 2)
        ++levels;
    e.minimum.levels_ = levels;
    e.maximum.levels_ = levels;

    if (levels <= EnvelopeLevels::FIRST_STORED) {
        // Short enough that nothing is stored: one pass for the peak.
        int lo = 0, hi = 0;
        for (const std::int16_t v : samples->samples) {
            lo = std::min<int>(lo, v);
            hi = std::max<int>(hi, v);
        }
        e.peak = std::max(hi, -lo);
        return e;
    }

    auto built_lows = std::make_shared<std::vector<Level>>();
    auto built_highs = std::make_shared<std::vector<Level>>();
    auto& lows = *built_lows;
    auto& highs = *built_highs;
    lows.reserve(std::size_t(levels - EnvelopeLevels::FIRST_STORED));
    highs.reserve(std::size_t(levels - EnvelopeLevels::FIRST_STORED));
    lows.emplace_back();
    highs.emplace_back();
    const std::int16_t* s = samples->samples.data();
    const int channels = samples->channels;
    switch (channels) {
    case 1:
        first_stored<1>(s, frames, channels, lows.back(), highs.back());
        break;
    case 2:
        first_stored<2>(s, frames, channels, lows.back(), highs.back());
        break;
    default:
        first_stored<0>(s, frames, channels, lows.back(), highs.back());
        break;
    }
    while (int(lows.size()) + EnvelopeLevels::FIRST_STORED < levels) {
        Level lo, hi;
        halve(lows.back(), highs.back(), lo, hi);
        lows.push_back(std::move(lo));
        highs.push_back(std::move(hi));
    }

    int lo = 0, hi = 0;
    for (std::size_t i = 0; i < lows.back().size(); ++i)
        lo = std::min<int>(lo, lows.back()[i]);
    for (std::size_t i = 0; i < highs.back().size(); ++i)
        hi = std::max<int>(hi, highs.back()[i]);
    e.peak = std::max(hi, -lo);
    e.minimum.stored_ = std::move(built_lows);
    e.maximum.stored_ = std::move(built_highs);
    return e;
}

std::shared_ptr<const Envelope> Envelope::shared(const std::shared_ptr<const SampleBuffer>& samples) {
    return shared_per_buffer<Envelope>(samples, 0, [&] { return build(samples); });
}

Viewport Viewport::clamped(qint64 frames) const {
    const double n = double(std::max<qint64>(1, frames));
    const double smallest = std::min(double(MIN_VIEW_FRAMES), n);
    Viewport v;
    // A non-finite request (from a zero-width plot, say) falls back to the whole recording.
    v.span = std::isfinite(span) ? std::clamp(span, smallest, n) : n;
    v.left = std::isfinite(left) ? std::clamp(left, 0.0, n - v.span) : 0.0;
    return v;
}

qint64 Viewport::frame_for(double x, double plot_left, double plot_width) const {
    return qint64(round_half_even(left + (x - plot_left) / plot_width * span));
}

} // namespace pelmora
