#include "core/refine.h"

#include "core/audio_core.h"
#include "core/numeric.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

constexpr double PI = 3.14159265358979323846;

// Every constant below was measured on real recorded and synthesised speech in several
// languages, clean and in room noise (see scripts/measure_word_extent.sh).
constexpr double ACCEPT_DB = -30.0;       // a window this close to the sentence's peak frame is speech
constexpr double CONTINUE_DB = -48.0;     // below this (or the floor) it is true quiet
constexpr double BAND_DB = 4.0;           // the voice band must stand this far above its floor
constexpr int MAX_WINDOWS = 60;           // 600 ms at most on either side
constexpr int QUIET_WINDOWS = 15;         // more than 150 ms of true quiet ends the search
constexpr int UNACCEPTED_WINDOWS = 30;    // as do more than 300 ms without speech
constexpr double LOW_SNR_DB = 27.0;       // below this the levels cannot be trusted ...
constexpr double LOW_SNR_SECONDS = 0.150; // ... and this much is kept on either side
constexpr double HIGH_PASS_HZ = 150.0;
constexpr double LOW_PASS_HZ = 3400.0;

qint64 frames_of(double seconds, int rate) {
    return qint64(round_half_even(double(rate) * seconds));
}

// One second-order section, transposed direct form II.
struct Biquad {
    double b0, b1, b2, a1, a2;
};

// A 4th-order Butterworth as two sections (Q of 1 / (2 cos(pi/8)) and 1 / (2 cos(3 pi/8))),
// bilinear transform with the cut-off prewarped.
void add_butterworth(std::vector<Biquad>& out, double hz, int rate, bool high_pass) {
    const double w0 = 2.0 * PI * hz / double(rate);
    const double cw = std::cos(w0), sw = std::sin(w0);
    for (const double q : {1.0 / (2.0 * std::cos(PI / 8.0)), 1.0 / (2.0 * std::cos(3.0 * PI / 8.0))}) {
        const double alpha = sw / (2.0 * q);
        const double a0 = 1.0 + alpha;
        const double b0 = (high_pass ? (1.0 + cw) : (1.0 - cw)) / 2.0;
        const double b1 = high_pass ? -(1.0 + cw) : (1.0 - cw);
        out.push_back({b0 / a0, b1 / a0, b0 / a0, -2.0 * cw / a0, (1.0 - alpha) / a0});
    }
}

struct Levels {
    double accept; // Thi
    double cont;   // Tlo
    double band;   // Bhi
};

// Walks 10 ms windows outward from one detected bound. Steps count outward from where
// the voice-band filter starts, 30 ms inside the detected region; window j covers steps
// [offset + j W, offset + (j + 1) W).
class SideSearch {
  public:
    SideSearch(const RefineInput& in, const SampleExcerpt& excerpt, bool forward, const Levels& levels,
               const std::vector<Biquad>& filter)
        : in_(in), excerpt_(excerpt), forward_(forward), levels_(levels), filter_(filter), C_(in.channels),
          W_(std::max<qint64>(1, frames_of(0.010, in.rate))),
          state_(std::size_t(in.channels) * filter.size() * 2, 0.0) {
        const qint64 inside = frames_of(0.030, in.rate);
        if (forward) {
            origin_ = std::max<qint64>(0, in.e0 - inside);
            offset_ = in.e0 - origin_;
        } else {
            origin_ = std::min(in.n, in.s0 + inside) - 1;
            offset_ = origin_ - in.s0 + 1;
        }
        // Never read before the excerpt: the filter then starts at its edge.
        const qint64 ex_first = excerpt.first;
        const qint64 ex_end = excerpt.first + qint64(excerpt.samples.size()) / std::max(1, C_);
        if (forward && origin_ < ex_first) {
            offset_ -= ex_first - origin_;
            origin_ = ex_first;
        }
        if (!forward && origin_ >= ex_end) {
            offset_ -= origin_ - (ex_end - 1);
            origin_ = ex_end - 1;
        }
        ex_first_ = ex_first;
        ex_end_ = ex_end;
    }

    // Number of windows accepted as speech beyond the bound, counted from the bound.
    qint64 accepted_windows() {
        int last = -1, quiet = 0;
        for (int j = 0; j < MAX_WINDOWS && fits(j); ++j) {
            const double v = broadband(j);
            if (v >= levels_.accept && voice_band(j) >= levels_.band) {
                last = j;
                quiet = 0;
            } else if (v < levels_.cont) {
                if (++quiet > QUIET_WINDOWS) break;
            } else {
                quiet = 0;
            }
            if (j - last > UNACCEPTED_WINDOWS) break;
        }
        return last + 1;
    }

  private:
    qint64 frame_at(qint64 step) const { return forward_ ? origin_ + step : origin_ - step; }

    bool fits(int j) const {
        if (offset_ < 0) return false;
        const qint64 a = frame_at(offset_ + qint64(j) * W_);
        const qint64 b = frame_at(offset_ + qint64(j + 1) * W_ - 1);
        const qint64 lo = std::min(a, b), hi = std::max(a, b);
        return lo >= 0 && hi < in_.n && lo >= ex_first_ && hi < ex_end_;
    }

    const std::int16_t* frame_samples(qint64 frame) const {
        return excerpt_.samples.data() + (frame - excerpt_.first) * C_;
    }

    // Largest over the channels of the RMS of window j: its frames are contiguous in
    // either direction, so they are summed as they lie, in integers.
    double broadband(int j) {
        const qint64 a = frame_at(offset_ + qint64(j) * W_);
        const qint64 b = frame_at(offset_ + qint64(j + 1) * W_ - 1);
        const std::int16_t* p = frame_samples(std::min(a, b));
        const qint64 n = W_ * C_;
        if (C_ == 1) {
            qint64 sum = 0;
            for (qint64 i = 0; i < n; ++i)
                sum += qint64(p[i]) * p[i];
            return std::sqrt(double(sum) / double(W_));
        }
        qint64 loudest = 0;
        for (int c = 0; c < C_; ++c) {
            qint64 sum = 0;
            for (qint64 i = c; i < n; i += C_)
                sum += qint64(p[i]) * p[i];
            loudest = std::max(loudest, sum);
        }
        return std::sqrt(double(loudest) / double(W_));
    }

    // The same after the voice-band filter, which runs on from where it last stopped.
    double voice_band(int j) {
        const qint64 from = offset_ + qint64(j) * W_, to = from + W_;
        double loudest = 0.0;
        for (int c = 0; c < C_; ++c) {
            double* z = state_.data() + std::size_t(c) * filter_.size() * 2;
            const double sum = filter_.size() == 4 ? run<4>(c, z, from, to) : run<2>(c, z, from, to);
            loudest = std::max(loudest, sum);
        }
        next_ = std::max(next_, to);
        return std::sqrt(loudest / double(W_));
    }

    // Runs channel c's sections over steps [next_, to) and returns the sum of squares of
    // the output over [from, to).
    template <int S> double run(int c, double* z, qint64 from, qint64 to) {
        double s1[S], s2[S];
        for (int q = 0; q < S; ++q) {
            s1[q] = z[2 * q];
            s2[q] = z[2 * q + 1];
        }
        const Biquad* f = filter_.data();
        double sum = 0.0;
        const qint64 step = forward_ ? C_ : -qint64(C_);
        const std::int16_t* p = frame_samples(frame_at(next_)) + c;
        for (qint64 k = next_; k < to; ++k, p += step) {
            double x = double(*p);
            for (int q = 0; q < S; ++q) {
                const double y = f[q].b0 * x + s1[q];
                s1[q] = f[q].b1 * x - f[q].a1 * y + s2[q];
                s2[q] = f[q].b2 * x - f[q].a2 * y;
                x = y;
            }
            if (k >= from) sum += x * x;
        }
        for (int q = 0; q < S; ++q) {
            z[2 * q] = s1[q];
            z[2 * q + 1] = s2[q];
        }
        return sum;
    }

    const RefineInput& in_;
    const SampleExcerpt& excerpt_;
    const bool forward_;
    const Levels& levels_;
    const std::vector<Biquad>& filter_;
    const int C_;
    const qint64 W_;
    qint64 origin_ = 0; // frame of step 0
    qint64 offset_ = 0; // step of the first frame beyond the bound
    qint64 ex_first_ = 0, ex_end_ = 0;
    qint64 next_ = 0; // next step the filter takes
    std::vector<double> state_;
};

} // namespace

std::pair<qint64, qint64> refine_in_excerpt(qint64 s0, qint64 n, int rate) {
    return {std::max<qint64>(0, s0 - frames_of(0.660, rate)), std::min(n, s0 + frames_of(0.030, rate))};
}

std::pair<qint64, qint64> refine_out_excerpt(qint64 e0, qint64 n, int rate) {
    return {std::max<qint64>(0, e0 - frames_of(0.030, rate)), std::min(n, e0 + frames_of(0.660, rate))};
}

std::pair<qint64, qint64> refine_bounds(const RefineInput& in) {
    if (in.rate <= 0 || in.channels <= 0 || in.raw.empty() || in.band.empty() || in.e0 <= in.s0)
        return {in.s0, in.e0};
    const int F = analysis_frame_length(in.rate);
    const qint64 M = qint64(in.raw.size());
    double pk = 0.0;
    for (qint64 i = std::clamp<qint64>(in.s0 / F, 0, M - 1); i <= std::min(M - 1, (in.e0 - 1) / F); ++i)
        pk = std::max(pk, in.raw[std::size_t(i)]);
    const double nf = percentile(in.raw, 5);
    const double nfb = percentile(in.band, 5);
    const double snr = 20.0 * std::log10(std::max(pk, 1.0) / std::max(nf, 1.0));

    Levels levels{};
    levels.accept = std::max({pk * std::pow(10.0, ACCEPT_DB / 20.0), nf, 1.0});
    levels.cont = std::min(levels.accept, std::max({pk * std::pow(10.0, CONTINUE_DB / 20.0), nf, 1.0}));
    levels.band = std::max(nfb * std::pow(10.0, BAND_DB / 20.0), 1.0);

    std::vector<Biquad> filter;
    add_butterworth(filter, HIGH_PASS_HZ, in.rate, true);
    if (LOW_PASS_HZ < double(in.rate) / 2.0) add_butterworth(filter, LOW_PASS_HZ, in.rate, false);

    const qint64 W = std::max<qint64>(1, frames_of(0.010, in.rate));
    const qint64 tail = frames_of(0.010, in.rate);
    qint64 start = in.s0, end = in.e0;
    if (const qint64 k = SideSearch(in, in.in_excerpt, false, levels, filter).accepted_windows(); k > 0)
        start = std::max<qint64>(0, in.s0 - k * W - tail);
    if (const qint64 k = SideSearch(in, in.out_excerpt, true, levels, filter).accepted_windows(); k > 0)
        end = std::min(in.n, in.e0 + k * W + tail);

    if (snr < LOW_SNR_DB) {
        const qint64 keep = frames_of(LOW_SNR_SECONDS, in.rate);
        start = std::min(start, std::max<qint64>(0, in.s0 - keep));
        end = std::max(end, std::min(in.n, in.e0 + keep));
    }
    return {start, end};
}

} // namespace pelmora
