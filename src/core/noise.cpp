#include "core/noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace pelmora {

namespace {

// Envelope values are magnitudes of 16-bit samples: 0 .. 32768.
constexpr int MAX_MAGNITUDE = 32768;

qint64 ceil_div(qint64 n, qint64 d) {
    return (n + d - 1) / d;
}

// n / d rounded half to even, for n >= 0 and d > 0. Exact, unlike rate * 0.05 in
// floating point, so the lengths never depend on how a constant rounds in binary.
qint64 ratio_half_even(qint64 n, qint64 d) {
    qint64 q = n / d;
    const qint64 twice_rest = 2 * (n % d);
    if (twice_rest > d || (twice_rest == d && q % 2 != 0)) ++q;
    return q;
}

// The frame lengths the rejection works with at one rate.
struct Lengths {
    qint64 flank; // C: 5 ms rounded up
    qint64 half;  // H: 50 ms, the length of each baseline window
    qint64 step;  // S: 10 ms between baseline centres
    qint64 guard; // Z: keeps an excursion under 80 ms out of its own baseline
};

Lengths lengths_at(qint64 rate) {
    Lengths l;
    l.flank = std::max<qint64>(1, ceil_div(rate * 5, 1000));
    l.half = std::max(l.flank, ratio_half_even(rate * 5, 100));
    l.step = std::max<qint64>(1, ratio_half_even(rate, 100));
    l.guard = ceil_div(rate * CLICK_MAX_MS, 1000) + l.step / 2;
    return l;
}

qint64 slice_length(qint64 rate) {
    return std::max<qint64>(1, ratio_half_even(rate, 100));
}

// The type-7 90th percentile from the two order statistics around its position, with
// the same two-sided blend as percentile_sorted so that both give identical results.
double blend(double a, double b, double t) {
    return t < 0.5 ? a + (b - a) * t : b - (b - a) * (1.0 - t);
}

struct Position {
    qint64 index; // floor of the position
    double t;     // its fractional part
};

Position percentile_position(qint64 m) {
    const double h = double(m - 1) * (90.0 / 100.0);
    const double f = std::floor(h);
    return {qint64(f), h - f};
}

// Counts of envelope values in the two baseline windows of the current centre. Both
// windows only ever move forward, so every frame enters and leaves once; an order
// statistic is then a walk over 129 coarse and at most 256 fine bins instead of a sort
// of up to 100 ms of values at every 10 ms centre.
//
// Room tone puts nearly every value into the same few bins, and a run of increments of
// one counter waits on each previous store. Four interleaved lanes, summed only when
// asked, let four updates proceed at once.
class WindowHistogram {
  public:
    WindowHistogram() : fine_(std::size_t(MAX_MAGNITUDE + 1) * LANES, 0) {}

    void add(const std::int32_t* p, qint64 n) { update<1>(p, n); }
    void remove(const std::int32_t* p, qint64 n) { update<-1>(p, n); }
    qint64 count() const { return count_; }

    double percentile90() const {
        const Position p = percentile_position(count_);
        // Walk to the order statistic at p.index, then on to the next one.
        qint64 k = p.index;
        std::size_t c = 0;
        for (; k >= coarse(c); ++c)
            k -= coarse(c);
        std::size_t v = c << SHIFT;
        for (; k >= fine(v); ++v)
            k -= fine(v);
        const int a = int(v);
        int b = a;
        if (p.index + 1 < count_) {
            // The next value is in the same bin when the bin holds more, else in the
            // next non-empty bin.
            if (k + 1 < fine(v)) {
                b = a;
            } else {
                std::size_t w = v + 1;
                while ((w & ((std::size_t(1) << SHIFT) - 1)) != 0 && fine(w) == 0)
                    ++w;
                if ((w & ((std::size_t(1) << SHIFT) - 1)) == 0) { // past this coarse bin
                    std::size_t d = w >> SHIFT;
                    while (coarse(d) == 0)
                        ++d;
                    w = d << SHIFT;
                    while (fine(w) == 0)
                        ++w;
                }
                b = int(w);
            }
        }
        return blend(a, b, p.t);
    }

  private:
    static constexpr int SHIFT = 8;
    static constexpr std::size_t LANES = 4;
    static constexpr std::size_t COARSE = (MAX_MAGNITUDE >> SHIFT) + 1;

    template <int Sign> void update(const std::int32_t* p, qint64 n) {
        qint64 i = 0;
        std::uint32_t* f = fine_.data();
        std::uint32_t* c = coarse_.data();
        const auto one = std::uint32_t(Sign);
        for (; i + 4 <= n; i += 4) { // written out: the compiler leaves a lane loop rolled
            const std::size_t v0 = std::size_t(p[i]), v1 = std::size_t(p[i + 1]);
            const std::size_t v2 = std::size_t(p[i + 2]), v3 = std::size_t(p[i + 3]);
            f[v0 * LANES] += one;
            f[v1 * LANES + 1] += one;
            f[v2 * LANES + 2] += one;
            f[v3 * LANES + 3] += one;
            c[(v0 >> SHIFT) * LANES] += one;
            c[(v1 >> SHIFT) * LANES + 1] += one;
            c[(v2 >> SHIFT) * LANES + 2] += one;
            c[(v3 >> SHIFT) * LANES + 3] += one;
        }
        for (; i < n; ++i) {
            const std::size_t v = std::size_t(p[i]);
            fine_[v * LANES] += std::uint32_t(Sign);
            coarse_[(v >> SHIFT) * LANES] += std::uint32_t(Sign);
        }
        count_ += Sign * n;
    }
    // A value may leave through another lane than it entered by, so a single lane can
    // wrap below zero; the lanes' sum modulo 2^32 is still the true count.
    qint64 fine(std::size_t v) const {
        const std::uint32_t* f = fine_.data() + v * LANES;
        return qint64(std::uint32_t(f[0] + f[1] + f[2] + f[3]));
    }
    qint64 coarse(std::size_t c) const {
        const std::uint32_t* f = coarse_.data() + c * LANES;
        return qint64(std::uint32_t(f[0] + f[1] + f[2] + f[3]));
    }

    std::vector<std::uint32_t> fine_; // value * LANES + lane
    std::array<std::uint32_t, COARSE * LANES> coarse_{};
    qint64 count_ = 0;
};

// A half-open frame range that slides forward through the histogram.
struct SlidingRange {
    qint64 first = 0;
    qint64 last = 0; // one past

    void move_to(qint64 new_first, qint64 new_last, const std::int32_t* e, WindowHistogram& h) {
        if (new_first >= last) { // no overlap: empty it and fill afresh
            h.remove(e + first, last - first);
            h.add(e + new_first, new_last - new_first);
        } else {
            h.remove(e + first, new_first - first);
            h.add(e + last, new_last - last);
        }
        first = new_first;
        last = new_last;
    }
};

double whole_percentile90(const std::vector<std::int32_t>& e) {
    std::vector<std::int32_t> v(e);
    const Position p = percentile_position(qint64(v.size()));
    auto at = v.begin() + p.index;
    std::nth_element(v.begin(), at, v.end());
    const double a = *at;
    const double b = p.index + 1 < qint64(v.size()) ? *std::min_element(at + 1, v.end()) : a;
    return blend(a, b, p.t);
}

// Per-centre levels spread over every frame by linear interpolation between
// consecutive centres; frames after the last centre keep its value. Computed on
// demand so that no per-frame array of levels is ever stored.
class Spread {
  public:
    Spread(std::vector<double> at_centres, qint64 step) : v_(std::move(at_centres)), step_(step) {}

    double value(qint64 centre) const { return v_[std::size_t(centre)]; }

    double at(qint64 n) const {
        const qint64 k = n / step_;
        if (k + 1 >= qint64(v_.size())) return v_.back();
        const double a = v_[std::size_t(k)];
        const double slope = (v_[std::size_t(k + 1)] - a) / double(step_);
        return slope * double(n - k * step_) + a;
    }

  private:
    std::vector<double> v_;
    qint64 step_;
};

struct Group {
    qint64 first;
    qint64 last; // one past
};

// Envelope values of `n` frames from interleaved samples `p` into `out`; adds every
// magnitude to `sum` and returns the largest envelope value. Mono and stereo run in
// chunks of 16 frames whose trip count is known at compile time, the form the
// vectoriser takes at the project's usual optimisation level; other channel counts
// take the general loop.
std::int32_t envelope_mono(const std::int16_t* p, std::int32_t* out, qint64 n, qint64& sum) {
    constexpr qint64 CHUNK = 16;
    std::int32_t largest = 0;
    qint64 i = 0;
    for (; i + CHUNK <= n; i += CHUNK) {
        std::int32_t chunk_sum = 0, chunk_max = 0; // at most 16 * 32768
        for (qint64 j = 0; j < CHUNK; ++j) {
            const std::int32_t v = std::abs(std::int32_t(p[i + j]));
            out[i + j] = v;
            chunk_sum += v;
            chunk_max = std::max(chunk_max, v);
        }
        sum += chunk_sum;
        largest = std::max(largest, chunk_max);
    }
    for (; i < n; ++i) {
        const std::int32_t v = std::abs(std::int32_t(p[i]));
        out[i] = v;
        sum += v;
        largest = std::max(largest, v);
    }
    return largest;
}

std::int32_t envelope_stereo(const std::int16_t* p, std::int32_t* out, qint64 n, qint64& sum) {
    constexpr qint64 CHUNK = 16;
    std::int32_t largest = 0;
    qint64 i = 0;
    for (; i + CHUNK <= n; i += CHUNK) {
        std::int32_t chunk_sum = 0, chunk_max = 0; // at most 32 * 32768
        for (qint64 j = 0; j < CHUNK; ++j) {
            const std::int32_t a = std::abs(std::int32_t(p[2 * (i + j)]));
            const std::int32_t b = std::abs(std::int32_t(p[2 * (i + j) + 1]));
            const std::int32_t v = std::max(a, b);
            out[i + j] = v;
            chunk_sum += a + b;
            chunk_max = std::max(chunk_max, v);
        }
        sum += chunk_sum;
        largest = std::max(largest, chunk_max);
    }
    for (; i < n; ++i) {
        const std::int32_t a = std::abs(std::int32_t(p[2 * i])), b = std::abs(std::int32_t(p[2 * i + 1]));
        out[i] = std::max(a, b);
        sum += a + b;
        largest = std::max(largest, out[i]);
    }
    return largest;
}

std::int32_t envelope_any(const std::int16_t* p, int channels, std::int32_t* out, qint64 n, qint64& sum) {
    std::int32_t largest = 0;
    for (qint64 f = 0; f < n; ++f) {
        std::int32_t loudest = 0;
        for (int c = 0; c < channels; ++c, ++p) {
            const std::int32_t v = std::abs(std::int32_t(*p));
            sum += v;
            loudest = std::max(loudest, v);
        }
        out[f] = loudest;
        largest = std::max(largest, loudest);
    }
    return largest;
}

// Fills `envelope` with the loudest channel's magnitude per frame and `blocks` with
// the largest value of every run of `block` frames from the start, adds every
// magnitude to `sum` and returns the largest value.
std::int32_t build_envelope(const std::int16_t* p, int channels, std::vector<std::int32_t>& envelope,
                            qint64 block, std::vector<std::int32_t>& blocks, qint64& sum) {
    const qint64 L = qint64(envelope.size());
    blocks.assign(std::size_t(ceil_div(L, block)), 0);
    std::int32_t raw = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const qint64 from = qint64(k) * block, n = std::min(block, L - from);
        const std::int16_t* q = p + from * channels;
        std::int32_t* out = envelope.data() + from;
        std::int32_t m;
        if (channels == 1)
            m = envelope_mono(q, out, n, sum);
        else if (channels == 2)
            m = envelope_stereo(q, out, n, sum);
        else
            m = envelope_any(q, channels, out, n, sum);
        blocks[k] = m;
        raw = std::max(raw, m);
    }
    return raw;
}

} // namespace

namespace {

// The largest value of every 10 ms block of a part, blocks starting at its first
// frame. Baseline centres and AVG slices share this grid (both are 10 ms rounded half
// to even), so one pass serves to skip quiet blocks when looking for activity and to
// give most slices their height.
std::vector<std::int32_t> block_maxima(const std::vector<std::int32_t>& e, qint64 block) {
    const qint64 L = qint64(e.size());
    std::vector<std::int32_t> out(std::size_t(ceil_div(L, block)));
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::int32_t* p = e.data() + qint64(k) * block;
        const qint64 n = std::min(block, L - qint64(k) * block);
        std::int32_t m = 0;
        for (qint64 i = 0; i < n; ++i)
            m = p[i] > m ? p[i] : m;
        out[k] = m;
    }
    return out;
}

// Levels are compared with integer envelope values; a block whose largest value lies
// this far below both ends of a segment cannot hold an active frame whatever the
// last bits of the interpolation, so it is skipped without looking at its frames.
constexpr double SKIP_MARGIN = 1e-6;

struct Rejection {
    int peak = 0;
    std::vector<Group> ignored; // in time order; their frames are -1 in the envelope
};

// The click rejection on envelope `e` (changed in place), whose largest value is
// `raw` and whose 10 ms block maxima are `blocks`.
Rejection reject_clicks(std::vector<std::int32_t>& e, std::int32_t raw, int rate,
                        const std::vector<std::int32_t>& blocks) {
    Rejection out{raw, {}};
    const qint64 L = qint64(e.size());
    const Lengths len = lengths_at(rate);
    const qint64 C = len.flank;
    if (L < 4 * C) return out; // too short to judge

    // Baselines at the centres 0, S, 2S, ... below L.
    const qint64 S = len.step, H = len.half, Z = len.guard;
    const qint64 centres = ceil_div(L, S);
    std::vector<double> attack(static_cast<std::size_t>(centres)), release(static_cast<std::size_t>(centres));
    WindowHistogram histogram;
    SlidingRange before, after;
    std::optional<double> whole;
    for (qint64 k = 0; k < centres; ++k) {
        const qint64 c = k * S;
        before.move_to(std::max<qint64>(0, c - Z - H), std::max<qint64>(0, c - Z), e.data(), histogram);
        after.move_to(std::min(L, c + Z), std::min(L, c + Z + H), e.data(), histogram);
        double b;
        if (histogram.count() > 0) {
            b = histogram.percentile90();
        } else {
            if (!whole) whole = whole_percentile90(e);
            b = *whole;
        }
        attack[std::size_t(k)] = std::max(3.0 * b, b + 40.0);
        release[std::size_t(k)] = std::max(1.5 * b, b + 20.0);
    }
    const Spread A(std::move(attack), S);
    const Spread R(std::move(release), S);

    // Runs of active frames, merged into excursion groups as they are found: a run
    // that starts at most one flank after the open group's end extends the group, so a
    // sustained oscillation around the release level stays one excursion. The release
    // level is spread segment by segment, which gives the same values as R.at(n)
    // without a division per frame.
    std::vector<Group> groups;
    qint64 run_start = -1;
    const auto close_run = [&](qint64 s, qint64 t) {
        if (!groups.empty() && s - groups.back().last <= C)
            groups.back().last = t;
        else
            groups.push_back({s, t});
    };
    for (qint64 k = 0; k < centres; ++k) {
        const qint64 from = k * S, to = std::min(L, from + S);
        const bool last = k + 1 >= centres;
        const double v = R.value(k);
        const double w = last ? v : R.value(k + 1);
        if (run_start < 0 && double(blocks[std::size_t(k)]) + SKIP_MARGIN < std::min(v, w)) continue;
        const double slope = last ? 0.0 : (w - v) / double(S);
        for (qint64 n = from; n < to; ++n) {
            const double level = last ? v : slope * double(n - from) + v;
            const bool active = double(e[std::size_t(n)]) > level;
            if (active && run_start < 0) {
                run_start = n;
            } else if (!active && run_start >= 0) {
                close_run(run_start, n);
                run_start = -1;
            }
        }
    }
    if (run_start >= 0) close_run(run_start, L);

    for (const Group& g : groups) {
        const qint64 b = g.first, t = g.last;
        if ((t - b) * 1000 >= qint64(rate) * CLICK_MAX_MS) continue; // 80 ms or longer
        if (b < C || t + C > L) continue;                            // no full flank on a side
        bool high = false;
        double floor_level = A.at(b);
        for (qint64 n = b; n < t; ++n) {
            const double a = A.at(n);
            high = high || double(e[std::size_t(n)]) > a;
            floor_level = std::min(floor_level, a);
        }
        if (!high) continue;
        bool quiet = true;
        for (qint64 n = b - C; n < b && quiet; ++n)
            quiet = double(e[std::size_t(n)]) <= floor_level;
        for (qint64 n = t; n < t + C && quiet; ++n)
            quiet = double(e[std::size_t(n)]) <= floor_level;
        if (quiet) out.ignored.push_back(g);
    }
    if (out.ignored.empty()) return out;
    // Flanks are never part of a group, so marking after judging every group changes
    // no judgement.
    for (const Group& g : out.ignored)
        std::fill(e.begin() + g.first, e.begin() + g.last, -1);
    // The retained peak from the block maxima: only blocks a click touched are read again.
    out.peak = 0;
    auto click = out.ignored.begin();
    for (qint64 k = 0; k < qint64(blocks.size()); ++k) {
        const qint64 from = k * S, to = std::min(L, from + S);
        while (click != out.ignored.end() && click->last <= from)
            ++click;
        if (click == out.ignored.end() || click->first >= to)
            out.peak = std::max(out.peak, int(blocks[std::size_t(k)]));
        else
            out.peak = std::max(out.peak, int(*std::max_element(e.begin() + from, e.begin() + to)));
    }
    return out;
}

} // namespace

SilencePeak silence_peak_of_envelope(std::vector<std::int32_t> e, int rate) {
    SilencePeak out;
    out.peak = e.empty() ? 0 : *std::max_element(e.begin(), e.end());
    // Without a positive rate there is no time scale to judge an excursion by.
    if (rate > 0 && !e.empty()) {
        const Rejection r = reject_clicks(e, out.peak, rate, block_maxima(e, lengths_at(rate).step));
        out.peak = r.peak;
        out.ignored_clicks = int(r.ignored.size());
    }
    out.envelope = std::move(e);
    return out;
}

SilencePeak silence_peak(const std::vector<std::int32_t>& values, int channels, int rate) {
    channels = std::max(1, channels);
    const std::size_t frames = values.size() / std::size_t(channels);
    std::vector<std::int32_t> envelope(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::int32_t* v = values.data() + f * std::size_t(channels);
        envelope[f] = *std::max_element(v, v + channels);
    }
    return silence_peak_of_envelope(std::move(envelope), rate);
}

OutsideMeter::OutsideMeter(int channels, std::optional<int> rate)
    : channels_(channels), judge_(rate.has_value() && *rate > 0), rate_(judge_ ? *rate : 0) {}

void OutsideMeter::add_part(const std::int16_t* p, qint64 frames) {
    if (frames <= 0) return;
    const int channels = channels_;
    // Without a rate the blocks only serve the envelope pass; any length does.
    const qint64 B = judge_ ? slice_length(rate_) : 4096;
    // The envelope, raw peak and magnitude sum in one pass over the part's samples.
    std::vector<std::int32_t> envelope(static_cast<std::size_t>(frames));
    std::vector<std::int32_t> blocks;
    const std::int32_t raw = build_envelope(p, channels, envelope, B, blocks, magnitude_sum_);
    magnitude_count_ += frames * channels;

    int cleaned = raw;
    if (judge_) {
        const Rejection r = reject_clicks(envelope, raw, rate_, blocks);
        cleaned = r.peak;
        m_.ignored_clicks += int(r.ignored.size());
        // Slices: a block untouched by an ignored click keeps its height and all its
        // frames; the few that are touched are measured again on what remains.
        const qint64 L = qint64(envelope.size());
        auto click = r.ignored.begin();
        for (qint64 k = 0; k < qint64(blocks.size()); ++k) {
            const qint64 from = k * B, to = std::min(L, from + B);
            while (click != r.ignored.end() && click->last <= from)
                ++click;
            if (click == r.ignored.end() || click->first >= to) {
                excursion_total_ += qint64(blocks[std::size_t(k)]) * (to - from);
                frame_total_ += to - from;
                continue;
            }
            std::int32_t P = -1;
            qint64 K = 0;
            for (qint64 n = from; n < to; ++n) {
                const std::int32_t v = envelope[std::size_t(n)];
                P = std::max(P, v);
                K += v >= 0;
            }
            excursion_total_ += qint64(P) * K;
            frame_total_ += K;
        }
    }
    m_.raw_peak = std::max(m_.raw_peak.value_or(0), int(raw));
    m_.peak = std::max(m_.peak.value_or(0), cleaned);
}

OutsideMetrics OutsideMeter::result() const {
    OutsideMetrics m = m_;
    if (magnitude_count_ == 0) return m; // the sentence covers the whole recording
    m.mean_absolute = double(magnitude_sum_) / double(magnitude_count_);
    m.average = frame_total_ > 0 ? double(excursion_total_) / double(frame_total_) : *m.mean_absolute;
    return m;
}

OutsideMetrics outside_metrics(const SampleBuffer& samples, qint64 start, qint64 end,
                               std::optional<int> rate) {
    const qint64 N = samples.frames();
    if (!(0 <= start && start < end && end <= N))
        throw Failure(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "Invalid sentence boundaries.")));
    OutsideMeter meter(samples.channels, rate);
    meter.add_part(samples.samples.data(), start);
    meter.add_part(samples.samples.data() + end * samples.channels, N - end);
    return meter.result();
}

} // namespace pelmora
