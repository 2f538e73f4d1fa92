/*
 * Finds the sentence in a recording of 16-bit samples and says what a person should check about
 * it. FramePass turns samples into levels per analysis frame, and detect_levels decides the bounds
 * from those levels, reading samples again only in short excerpts. detect feeds a whole buffer at
 * once and detect_stream feeds blocks from a file; both then fill in the peak, which detect_levels
 * leaves at 0 for a detected sentence. A selection made by hand can afterwards replace the
 * detected bounds.
 */
#include "core/audio_core.h"

#include "core/numeric.h"
#include "core/refine.h"
#include "core/review.h"
#include "core/sample_peak.h"
#include "core/text_format.h"
#include "core/wav_io.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace pelmora {

namespace {

const char* const NOTE_NOT_DETECTED =
    QT_TRANSLATE_NOOP("pelmora::Core", "No reliable sentence detected; copied unchanged. Please check.");

// Seconds of a whole number of frames times a length, integer product first and one
// real division, as every time test of detection is stated.
double seconds(qint64 frames_times_length, int rate) {
    return double(frames_times_length) / double(rate);
}

// The inclusive bin range of the speech band, or the fallback of every bin above 0 Hz.
// Compared in integers: bin k lies at k * rate / F Hz.
std::pair<int, int> speech_band(int rate, int F) {
    const int last_bin = F / 2;
    int lo = -1, hi = -1;
    // At 48000 Hz with F = 960 the bins lie 50 Hz apart, so the band is bins 4 to 120 (200 to 6000
    // Hz). At 8000 Hz with F = 160 the limit of 48 % of the rate ends it at bin 76, 3800 Hz.
    for (int k = 0; k <= last_bin; ++k) {
        const qint64 kr = qint64(k) * rate;
        const bool above = kr >= qint64(180) * F;
        const bool below = kr <= qint64(6000) * F && qint64(k) * 100 <= qint64(48) * F;
        if (above && below) {
            if (lo < 0) lo = k;
            hi = k;
        }
    }
    if (lo < 0) return {1, last_bin}; // may be empty (lo > hi) when F < 2
    return {lo, hi};
}

// Sample frames read per block of a streamed pass: whole analysis frames making about
// 256 KiB, small enough to stay in the cache between the read and the framing.
constexpr qint64 STREAM_BLOCK_BYTES = qint64(256) << 10;

// The result is a multiple of F because FramePass::feed starts a new analysis frame at the head of
// each block. For F = 960 in stereo a frame takes 3840 bytes, 68 of them fit, and a block is 65280
// sample frames. A frame larger than the block size still gives one whole frame.
qint64 block_frames(int F, int channels) {
    const qint64 frame_bytes = qint64(F) * channels * 2;
    return std::max<qint64>(1, STREAM_BLOCK_BYTES / frame_bytes) * F;
}

// Takes the largest magnitude of a range of interleaved samples, in 32-bit arithmetic.
int peak_of_samples(const std::int16_t* p, const std::int16_t* stop) {
    return sample_peak(p, stop);
}

} // namespace

FramePass::FramePass(int rate, int channels, qint64 frames)
    : rate_(rate), channels_(channels), frames_(frames), F_(analysis_frame_length(rate)),
      window_(cached_hann_window(F_)), fft_(std::make_unique<RealFft>(F_)) {
    double w2 = 0.0;
    for (double x : window_)
        w2 += x * x;
    // The sum of squared bins grows with F and with the window's energy; dividing by both, and
    // doubling for the mirrored half of the spectrum that is not summed, brings band power to the
    // scale of a mean square of samples. The floor of 1 avoids dividing by zero when the window is
    // all zeros.
    scale_ = 2.0 / std::max(1.0, double(F_) * w2);
    std::tie(lo_, hi_) = speech_band(rate, F_);
    // Rounded up, so a partial last frame has its own entry: 2000 sample frames with F = 960 make
    // 3, the last holding 80.
    const qint64 M = (frames + F_ - 1) / F_;
    levels_.raw.resize(std::size_t(M));
    levels_.band.resize(std::size_t(M));
    levels_.peak.resize(std::size_t(M));
}

FramePass::~FramePass() = default;

// Blocks must come in recording order, each a multiple of F long except the last, since done_
// alone decides which entry is written. Each channel is measured separately and the loudest one
// counts, so channels of opposite phase cannot cancel as they would in a mix.
void FramePass::feed(const std::int16_t* data, qint64 count) {
    const int F = F_;
    const int C = channels_;
    double* in = fft_->input();
    const double* spec = fft_->output();
    const std::vector<double>& w = window_;
    for (qint64 offset = 0; offset < count; offset += F) {
        const qint64 i = done_ / F;
        const qint64 first = i * F;
        // Measured against the whole recording, not against this block: only the recording's last
        // frame may be short.
        const int len = int(std::min<qint64>(F, frames_ - first));
        const std::int16_t* frame = data + offset * C;
        double raw_max = 0.0, band_max = 0.0;
        std::int32_t lo = 0, hi = 0;
        for (int c = 0; c < C; ++c) {
            const std::int16_t* s = frame + c;
            // Needs 64 bits: two samples of -32768 already sum to 2^31.
            qint64 sum_sq = 0;
            for (int n = 0; n < len; ++n) {
                const int v = s[qint64(n) * C];
                sum_sq += qint64(v) * v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                in[n] = w[std::size_t(n)] * double(v);
            }
            // Clears what the previous frame left in the transform's input. The raw level divides
            // by the samples present, but the band scale assumes a full frame, so a short last
            // frame reads lower in the band.
            for (int n = len; n < F; ++n)
                in[n] = 0.0;
            raw_max = std::max(raw_max, double(sum_sq) / double(len));

            fft_->execute();
            double power = 0.0;
            for (int k = lo_; k <= hi_; ++k) {
                const double re = spec[2 * k], im = spec[2 * k + 1];
                power += re * re + im * im;
            }
            band_max = std::max(band_max, power * scale_);
        }
        levels_.raw[std::size_t(i)] = std::sqrt(raw_max);
        levels_.band[std::size_t(i)] = std::sqrt(band_max);
        // A sample of -32768 gives 32768, which fits an unsigned 16-bit value but not a signed
        // one.
        levels_.peak[std::size_t(i)] = std::uint16_t(std::max(hi, -lo));
        done_ += len;
    }
}

// Moves the levels out, so call it once, after the last block has been fed.
FrameLevels FramePass::take() {
    return std::move(levels_);
}

namespace {

void add_reason(QStringList& review, Reason reason) {
    review.append(text(reason));
}

} // namespace

// Frames last 20 ms: 882 samples at 44100 Hz. The minimum of 1 keeps F usable as a divisor at very
// low rates.
int analysis_frame_length(int rate) {
    return std::max(1, int(round_half_even(double(rate) * 0.02)));
}

SampleBuffer read_audio(const QString& path) {
    return read_wav(path);
}

int peak_of(const SampleBuffer& buffer, qint64 start, qint64 end) {
    const qint64 frames = buffer.frames();
    // A negative end means the end of the recording. After clamping, an empty or reversed range
    // has a peak of 0.
    if (end < 0 || end > frames) end = frames;
    start = std::max<qint64>(0, start);
    if (start >= end) return 0;
    const std::int16_t* p = buffer.samples.data() + start * buffer.channels;
    return sample_peak(p, buffer.samples.data() + end * buffer.channels);
}

// The range is half open: an end equal to the frame count fits, an empty selection does not.
bool selection_fits(const Selection& selection, qint64 frames) {
    const auto [start, end] = selection;
    return 0 <= start && start < end && end <= frames;
}

// Replaces the bounds, peak and note but keeps the file's measurements, such as noise and
// duration. The bounds are stored as given, so they must have passed selection_fits. Review
// reasons are filtered only on confirmation; a selection merely made by hand keeps them all.
Analysis with_selection(Analysis a, const SampleBuffer& samples, const Selection& selection, bool confirmed) {
    const auto [start, end] = selection;
    a.start = start;
    a.end = end;
    a.peak = peak_of(samples, start, end);
    a.detected = true;
    // A confirmation reads the same whether it was given in this sitting or restored.
    a.note = confirmed ? QStringLiteral("Selection confirmed by user.")
                       : QStringLiteral("Manually selected sentence.");
    if (confirmed) a.review = kept_by_confirm(a.review);
    return a;
}

QString detection_summary(const DetectionSettings& settings) {
    const int m = settings.margin_ms;
    return QStringLiteral("threshold %1 · margin %2%3 ms · whole words %4")
        .arg(fixed(settings.sensitivity, 2), m > 0 ? QStringLiteral("+") : QString(), QString::number(m),
             settings.refine ? QStringLiteral("on") : QStringLiteral("off"));
}

void check_margin(int margin_ms) {
    if (margin_ms < MIN_MARGIN_MS || margin_ms > MAX_MARGIN_MS)
        throw Failure(QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "Sentence margin must be between -300 and +300 ms.")));
}

// A selection that does not fit this recording is dropped without an error, and the detected
// result stands.
Analysis with_selection_if_fits(Analysis a, const SampleBuffer& samples,
                                const std::optional<Selection>& selection, bool confirmed) {
    if (selection && selection_fits(*selection, samples.frames()))
        return with_selection(std::move(a), samples, *selection, confirmed);
    return a;
}

Analysis analyze(const QString& path, const DetectionSettings& settings) {
    // Checked before the stream is made, so a bad margin is reported ahead of any trouble with the
    // file.
    check_margin(settings.margin_ms);
    WavStream stream(path);
    return detect_stream(stream, QFileInfo(path).fileName(), settings).analysis;
}

// Gives detection the whole recording's levels while holding one block of samples at a time. The
// excerpt reader goes back to the stream for the few samples that refinement needs.
Detection detect_stream(WavStream& stream, const QString& name, const DetectionSettings& settings) {
    check_margin(settings.margin_ms);
    const qint64 N = stream.frames();
    const int C = stream.channels();
    FramePass pass(stream.rate(), C, N);
    const qint64 B = block_frames(pass.frame_length(), C);
    std::vector<std::int16_t> block(std::size_t(std::min(B, N) * C));
    for (qint64 first = 0; first < N; first += B) {
        const qint64 count = std::min(B, N - first);
        stream.read(first, count, block.data());
        pass.feed(block.data(), count);
    }
    Detection d{{}, pass.take()};
    d.analysis = detect_levels(d.levels, N, stream.rate(), C, name, settings,
                               [&](qint64 first, qint64 last) { return stream.excerpt(first, last); });
    // The sentence's bounds are final from here on: the peak below is taken within them.
    if (d.analysis.detected) {
        // A recording that fit in one block is still there whole.
        d.analysis.peak =
            N <= B ? peak_of_samples(block.data() + d.analysis.start * C, block.data() + d.analysis.end * C)
                   : sentence_peak(stream, d.levels, pass.frame_length(), d.analysis.start, d.analysis.end);
    }
    return d;
}

int sentence_peak(WavStream& stream, const FrameLevels& levels, int F, qint64 start, qint64 end) {
    // Analysis frames lying wholly inside [start, end) have their peak from the framing
    // pass; only the partial frames at the two edges are read again (under F frames each).
    const qint64 N = stream.frames();
    const qint64 M = qint64(levels.peak.size());
    // With F = 960, start 1000 and end 5000, frames 2 to 4 lie wholly inside and cover 1920 to
    // 4800; only 1000 to 1920 and 4800 to 5000 are read again.
    const qint64 first_full = (start + F - 1) / F;
    // When the sentence runs to the recording's end, a short last frame counts as whole, because
    // its peak covers just the samples that exist.
    const qint64 last_full = end >= N ? M : end / F; // one past
    auto read_peak = [&](qint64 a, qint64 b) {
        const std::vector<std::int16_t> part = stream.excerpt(a, b);
        return peak_of_samples(part.data(), part.data() + part.size());
    };
    // No whole frame lies inside, as for 1000 to 1500 with F = 960, so the range is short enough
    // to read directly.
    if (first_full >= last_full) return read_peak(start, end);
    int peak = 0;
    for (qint64 i = first_full; i < last_full; ++i)
        peak = std::max(peak, int(levels.peak[std::size_t(i)]));
    if (start < first_full * F) peak = std::max(peak, read_peak(start, first_full * F));
    if (last_full * F < end) peak = std::max(peak, read_peak(last_full * F, end));
    return peak;
}

Analysis detect_with_selection(const SampleBuffer& buffer, const QString& name,
                               const DetectionSettings& settings, const std::optional<Selection>& selection,
                               bool confirmed) {
    return with_selection_if_fits(detect(buffer, name, settings), buffer, selection, confirmed);
}

// The reader refers to the buffer without copying it, so the buffer must outlive the reader.
ExcerptReader buffer_excerpts(const SampleBuffer& buffer) {
    return [&buffer](qint64 first, qint64 last) {
        const auto C = std::size_t(buffer.channels);
        return std::vector<std::int16_t>(buffer.samples.begin() + std::ptrdiff_t(std::size_t(first) * C),
                                         buffer.samples.begin() + std::ptrdiff_t(std::size_t(last) * C));
    };
}

Analysis detect(const SampleBuffer& buf, const QString& name, const DetectionSettings& settings) {
    check_margin(settings.margin_ms);
    // These tests come before any framing because the rate and channel count are used as divisors
    // and strides further on.
    if (buf.rate <= 0 || buf.channels <= 0)
        throw Failure(
            QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "The recording has no valid format.")));
    const qint64 N = buf.frames();
    if (N == 0) throw Failure(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "Empty recording.")));
    FramePass pass(buf.rate, buf.channels, N);
    pass.feed(buf.samples.data(), N);
    const FrameLevels levels = pass.take();
    Analysis a = detect_levels(levels, N, buf.rate, buf.channels, name, settings, buffer_excerpts(buf));
    if (a.detected) a.peak = peak_of(buf, a.start, a.end);
    return a;
}

// Works in steps that build on each other: thresholds from percentiles, sustained frames, groups,
// growth to the soft edges, refinement, margin, then the reasons for review. The levels must come
// from a FramePass over the same N and R, since M is worked out again here and used to index them.
Analysis detect_levels(const FrameLevels& levels, qint64 N, int R, int C, const QString& name,
                       const DetectionSettings& settings, const ExcerptReader& read) {
    check_margin(settings.margin_ms);
    const double sensitivity = settings.sensitivity;
    const int F = analysis_frame_length(R);
    const qint64 M = (N + F - 1) / F;

    // Percentiles by selection on one working copy per level: each selection leaves the
    // values in another order, never other values.
    std::vector<double> band_work(levels.band);
    std::vector<double> raw_work(levels.raw);
    PercentileSelector band_select(band_work), raw_select(raw_work);
    const double noise = band_select(20);
    const double band_p90 = band_select(90);
    const double band_p95 = band_select(95);
    band_work = {};
    const double raw_p20 = raw_select(20);
    const double raw_p95 = raw_select(95);
    raw_work = {};

    // Two thresholds: a frame must reach the high one to count as speech, while the low one only
    // extends speech already found. With noise 10, sensitivity 3 and a 95th percentile of 1000,
    // high is max(6, 30, 120) = 120 and low is max(3, 16, 48) = 48.
    const double high = std::max({6.0, noise * sensitivity, band_p95 * 0.12});
    const double low = std::max({3.0, noise * 1.6, high * 0.4});

    std::vector<char> strong(static_cast<std::size_t>(M));
    for (qint64 i = 0; i < M; ++i)
        strong[std::size_t(i)] = levels.band[std::size_t(i)] >= high;
    std::vector<qint64> sustained;
    // A frame is sustained when at least 3 of the 5 frames centred on it are strong, whether or
    // not it is strong itself. Strong frames 3, 4, 6 and 7 thus bridge frame 5, while a lone click
    // of two frames yields nothing. Neighbours beyond the recording's ends count as not strong.
    for (qint64 i = 0; i < M; ++i) {
        int count = 0;
        for (qint64 j = i - 2; j <= i + 2; ++j)
            if (j >= 0 && j < M && strong[std::size_t(j)]) ++count;
        if (count >= 3) sustained.push_back(i);
    }

    Analysis a;
    a.name = name;
    a.duration = double(N) / double(R);
    a.rate = R;
    a.channels = C;
    int file_peak = 0;
    for (std::uint16_t p : levels.peak)
        file_peak = std::max(file_peak, int(p));
    a.file_peak = file_peak;
    a.noise_rms = raw_p20;

    if (sustained.empty()) {
        // The result covers the whole file, so the file's peak is already the right one and
        // callers take no other.
        a.start = 0;
        a.end = N;
        a.peak = a.file_peak;
        a.note = QString::fromUtf8(NOTE_NOT_DETECTED);
        a.detected = false;
        return a;
    }

    // Grouping: a gap of more than 0.65 s between sustained frames starts a new group.
    struct Group {
        std::size_t first, last; // indices into `sustained`, inclusive
        qint64 size() const { return qint64(last - first + 1); }
    };
    std::vector<Group> groups{{0, 0}};
    for (std::size_t k = 1; k < sustained.size(); ++k) {
        // With frames of 20 ms, a distance of 32 (0.64 s) stays in the group and 33 (0.66 s)
        // starts a new one.
        const qint64 d = sustained[k] - sustained[k - 1];
        if (seconds(d * F, R) > 0.65)
            groups.push_back({k, k});
        else
            groups.back().last = k;
    }
    qint64 dominant = 0;
    for (const Group& g : groups)
        dominant = std::max(dominant, g.size());

    QStringList review;
    std::vector<qint64> kept;
    bool excluded_any = false;
    for (const Group& g : groups) {
        // Drops a short sound far from the main speech. Beside a dominant group of 100 frames (2
        // s), a group of 20 (0.4 s) goes but one of 23 (0.46 s) stays. The dominant group can
        // never be under a quarter of its own size, so kept is never empty and front() and back()
        // below are valid.
        const bool excluded = seconds(dominant * F, R) >= 0.8 && seconds(g.size() * F, R) < 0.45 &&
                              double(g.size()) < double(dominant) * 0.25;
        if (excluded) {
            excluded_any = true;
            continue;
        }
        kept.insert(kept.end(), sustained.begin() + qint64(g.first), sustained.begin() + qint64(g.last) + 1);
    }
    if (excluded_any) add_reason(review, Reason::IsolatedSound);

    qint64 left = kept.front();
    qint64 right = kept.back() + 1;
    // Grows outwards over neighbouring frames that reach the low threshold, taking in soft
    // beginnings and endings, and stops at the first quieter frame. The right bound is one past
    // the last frame.
    while (left > 0 && levels.band[std::size_t(left - 1)] >= low)
        --left;
    while (right < M && levels.band[std::size_t(right)] >= low)
        ++right;

    const qint64 m = qint64(round_half_even(double(R) * double(settings.margin_ms) / 1000.0));
    qint64 detected_start = left * F;
    // The last frame may be partial, so its nominal end can lie past the recording.
    qint64 detected_end = std::min(N, right * F);
    if (settings.refine && read) {
        // Two short excerpts around the detected bounds are all the refinement reads.
        const auto in_range = refine_in_excerpt(detected_start, N, R);
        const auto out_range = refine_out_excerpt(detected_end, N, R);
        const std::vector<std::int16_t> in_part = read(in_range.first, in_range.second);
        const std::vector<std::int16_t> out_part = read(out_range.first, out_range.second);
        std::tie(detected_start, detected_end) =
            refine_bounds({levels.raw, levels.band, detected_start, detected_end, N, R, C,
                           SampleExcerpt{in_range.first, in_part}, SampleExcerpt{out_range.first, out_part}});
    }
    if (m < 0) {
        const qint64 L = detected_end - detected_start;
        // At least one analysis frame is left, or the whole sentence if it is shorter. With L =
        // 4000, F = 960 and a margin of -2400, each side loses (4000 - 960) / 2 = 1520 instead,
        // and the reason is added.
        const qint64 max_trim = std::max<qint64>(0, (L - std::min<qint64>(F, L)) / 2);
        const qint64 trim = std::min(-m, max_trim);
        if (trim < -m) add_reason(review, Reason::NegativeMargin);
        a.start = detected_start + trim;
        a.end = detected_end - trim;
    } else {
        a.start = std::max<qint64>(0, detected_start - m);
        a.end = std::min(N, detected_end + m);
    }

    // Uses the unfiltered level, so sounds outside the speech band are noticed too.
    const double raw_threshold = std::max({12.0, raw_p20 * sensitivity, raw_p95 * 0.12});
    // Rounded down here and up for the closing part, so a frame that overlaps the sentence is not
    // counted as sound outside it.
    const qint64 opening_end = std::max<qint64>(0, a.start / F);
    qint64 opening = 0;
    for (qint64 i = 0; i < opening_end; ++i)
        if (levels.raw[std::size_t(i)] > raw_threshold) ++opening;
    // Loud frames need not be adjacent; three of 20 ms anywhere before the sentence are enough.
    if (seconds(opening * F, R) >= 0.06) add_reason(review, Reason::OpeningSound);
    const qint64 closing_start = std::min(M, (a.end + F - 1) / F);
    qint64 closing = 0;
    for (qint64 i = closing_start; i < M; ++i)
        if (levels.raw[std::size_t(i)] > raw_threshold) ++closing;
    if (seconds(closing * F, R) >= 0.06) add_reason(review, Reason::ClosingSound);

    if (double(a.end - a.start) > 0.92 * double(N)) add_reason(review, Reason::LittleSilence);
    // Judged on the frame bounds from before refinement and margin, so the margin setting does not
    // change this reason or the next one. If the last frame is partial, the second difference can
    // be negative, which also counts as close to the edge.
    if (seconds(left * F, R) < 0.08 || seconds(N - right * F, R) < 0.08)
        add_reason(review, Reason::EdgeActivity);
    if (seconds((right - left) * F, R) < 0.4) add_reason(review, Reason::ShortRegion);
    if (kept.size() > 1) {
        // Distances are taken over the kept frames only, so dropping a group between two others
        // leaves one wider gap. Gaps from 0.65 to 0.8 s split groups without being reported here.
        qint64 widest = 0;
        for (std::size_t k = 1; k < kept.size(); ++k)
            widest = std::max(widest, kept[k] - kept[k - 1]);
        if (seconds(widest * F, R) > 0.8) add_reason(review, Reason::SeparatedRegions);
    }
    // The 90th percentile stands for speech and the 20th for noise; less than four times apart,
    // the detected bounds deserve a look.
    if (band_p90 < std::max(6.0, noise * 4)) add_reason(review, Reason::CloseLevels);

    a.peak = 0; // the caller takes it within [start, end) from the samples
    a.note = review.join(QLatin1Char(' '));
    a.detected = true;
    a.review = review;
    return a;
}

} // namespace pelmora
