#include "core/audio_core.h"

#include "core/numeric.h"
#include "core/refine.h"
#include "core/text_format.h"
#include "core/wav_io.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace pelmora {

namespace {

const char* const REASON_ISOLATED = "Isolated sound excluded outside the sentence; check the boundaries.";
const char* const REASON_NEGATIVE_MARGIN =
    "Negative margin limited because the detected sentence is too short; check the selection.";
const char* const REASON_OPENING = "Opening sound excluded before the sentence; check for quiet speech.";
const char* const REASON_CLOSING = "Closing sound excluded after the sentence; check the ending.";
const char* const REASON_LITTLE_SILENCE = "Little surrounding silence; check both sentence boundaries.";
const char* const REASON_EDGE = "Activity touches a recording edge; speech may be cut off.";
const char* const REASON_SHORT = "Very short detected region; confirm it is speech.";
const char* const REASON_SEPARATED = "Separated sound regions remain; check for pauses or extra noises.";
const char* const REASON_CLOSE_LEVELS = "Speech and background levels are close; check detection.";
const char* const NOTE_NOT_DETECTED = "No reliable sentence detected; copied unchanged. Please check.";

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

struct FrameLevels {
    std::vector<double> raw;  // raw RMS per analysis frame
    std::vector<double> band; // speech-band RMS per analysis frame
};

// One pass over the recording, frame by frame: the samples are never converted whole.
FrameLevels frame_levels(const SampleBuffer& buf, int F) {
    const qint64 N = buf.frames();
    const int C = buf.channels;
    const qint64 M = (N + F - 1) / F;
    FrameLevels out;
    out.raw.resize(std::size_t(M));
    out.band.resize(std::size_t(M));

    const std::vector<double> w = hann_window(F);
    double w2 = 0.0;
    for (double x : w)
        w2 += x * x;
    const double scale = 2.0 / std::max(1.0, double(F) * w2);
    const auto [lo, hi] = speech_band(buf.rate, F);

    RealFft fft(F);
    double* in = fft.input();
    const double* spec = fft.output();
    const std::int16_t* data = buf.samples.data();

    for (qint64 i = 0; i < M; ++i) {
        const qint64 first = i * F;
        const int len = int(std::min<qint64>(F, N - first));
        double raw_max = 0.0, band_max = 0.0;
        for (int c = 0; c < C; ++c) {
            const std::int16_t* s = data + first * C + c;
            qint64 sum_sq = 0;
            for (int n = 0; n < len; ++n) {
                const int v = s[qint64(n) * C];
                sum_sq += qint64(v) * v;
                in[n] = w[std::size_t(n)] * double(v);
            }
            for (int n = len; n < F; ++n)
                in[n] = 0.0;
            raw_max = std::max(raw_max, double(sum_sq) / double(len));

            fft.execute();
            double power = 0.0;
            for (int k = lo; k <= hi; ++k) {
                const double re = spec[2 * k], im = spec[2 * k + 1];
                power += re * re + im * im;
            }
            band_max = std::max(band_max, power * scale);
        }
        out.raw[std::size_t(i)] = std::sqrt(raw_max);
        out.band[std::size_t(i)] = std::sqrt(band_max);
    }
    return out;
}

std::vector<double> sorted_copy(const std::vector<double>& v) {
    std::vector<double> s(v);
    std::sort(s.begin(), s.end());
    return s;
}

// The refinement with its excerpts taken straight from the buffer in memory.
std::pair<qint64, qint64> refine_whole(const SampleBuffer& buf, const FrameLevels& levels, qint64 s0,
                                       qint64 e0) {
    const qint64 N = buf.frames();
    const int C = buf.channels;
    auto excerpt = [&](std::pair<qint64, qint64> range) {
        return SampleExcerpt{range.first,
                             std::span<const std::int16_t>(buf.samples.data() + range.first * C,
                                                           std::size_t((range.second - range.first) * C))};
    };
    return refine_bounds({levels.raw, levels.band, s0, e0, N, buf.rate, C,
                          excerpt(refine_in_excerpt(s0, N, buf.rate)),
                          excerpt(refine_out_excerpt(e0, N, buf.rate))});
}

void add_reason(QStringList& review, const char* text) {
    review.append(QString::fromUtf8(text));
}

} // namespace

int analysis_frame_length(int rate) {
    return std::max(1, int(round_half_even(double(rate) * 0.02)));
}

SampleBuffer read_audio(const QString& path) {
    return read_wav(path);
}

int peak_of(const SampleBuffer& buffer, qint64 start, qint64 end) {
    const qint64 frames = buffer.frames();
    if (end < 0 || end > frames) end = frames;
    start = std::max<qint64>(0, start);
    if (start >= end) return 0;
    const std::int16_t* p = buffer.samples.data() + start * buffer.channels;
    const std::int16_t* stop = buffer.samples.data() + end * buffer.channels;
    std::int32_t lo = 0, hi = 0;
    for (; p != stop; ++p) {
        lo = std::min<std::int32_t>(lo, *p);
        hi = std::max<std::int32_t>(hi, *p);
    }
    return std::max(hi, -lo);
}

bool selection_fits(const Selection& selection, qint64 frames) {
    const auto [start, end] = selection;
    return 0 <= start && start < end && end <= frames;
}

Analysis with_selection(Analysis a, const SampleBuffer& samples, const Selection& selection, bool confirmed) {
    const auto [start, end] = selection;
    a.start = start;
    a.end = end;
    a.peak = peak_of(samples, start, end);
    a.detected = true;
    a.note = QStringLiteral("Manually selected sentence.");
    if (confirmed) a.review.clear();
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
        throw Failure(QStringLiteral("Sentence margin must be between -300 and +300 ms."));
}

Analysis with_selection_if_fits(Analysis a, const SampleBuffer& samples,
                                const std::optional<Selection>& selection, bool confirmed) {
    if (selection && selection_fits(*selection, samples.frames()))
        return with_selection(std::move(a), samples, *selection, confirmed);
    return a;
}

Analysis analyze(const QString& path, const DetectionSettings& settings) {
    check_margin(settings.margin_ms);
    const SampleBuffer buffer = read_audio(path);
    return detect(buffer, QFileInfo(path).fileName(), settings);
}

Analysis detect_with_selection(const SampleBuffer& buffer, const QString& name,
                               const DetectionSettings& settings, const std::optional<Selection>& selection,
                               bool confirmed) {
    return with_selection_if_fits(detect(buffer, name, settings), buffer, selection, confirmed);
}

Analysis detect(const SampleBuffer& buf, const QString& name, const DetectionSettings& settings) {
    check_margin(settings.margin_ms);
    const double sensitivity = settings.sensitivity;
    if (buf.rate <= 0 || buf.channels <= 0)
        throw Failure(QStringLiteral("The recording has no valid format."));
    const qint64 N = buf.frames();
    if (N == 0) throw Failure(QStringLiteral("Empty recording."));
    const int R = buf.rate;
    const int C = buf.channels;
    const int F = analysis_frame_length(R);
    const qint64 M = (N + F - 1) / F;

    const FrameLevels levels = frame_levels(buf, F);
    const std::vector<double> band_sorted = sorted_copy(levels.band);
    const std::vector<double> raw_sorted = sorted_copy(levels.raw);

    const double noise = percentile_sorted(band_sorted, 20);
    const double high = std::max({6.0, noise * sensitivity, percentile_sorted(band_sorted, 95) * 0.12});
    const double low = std::max({3.0, noise * 1.6, high * 0.4});

    std::vector<char> strong(static_cast<std::size_t>(M));
    for (qint64 i = 0; i < M; ++i)
        strong[std::size_t(i)] = levels.band[std::size_t(i)] >= high;
    std::vector<qint64> sustained;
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
    a.file_peak = peak_of(buf);
    a.noise_rms = percentile_sorted(raw_sorted, 20);

    if (sustained.empty()) {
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
        const bool excluded = seconds(dominant * F, R) >= 0.8 && seconds(g.size() * F, R) < 0.45 &&
                              double(g.size()) < double(dominant) * 0.25;
        if (excluded) {
            excluded_any = true;
            continue;
        }
        kept.insert(kept.end(), sustained.begin() + qint64(g.first), sustained.begin() + qint64(g.last) + 1);
    }
    if (excluded_any) add_reason(review, REASON_ISOLATED);

    qint64 left = kept.front();
    qint64 right = kept.back() + 1;
    while (left > 0 && levels.band[std::size_t(left - 1)] >= low)
        --left;
    while (right < M && levels.band[std::size_t(right)] >= low)
        ++right;

    const qint64 m = qint64(round_half_even(double(R) * double(settings.margin_ms) / 1000.0));
    qint64 detected_start = left * F;
    qint64 detected_end = std::min(N, right * F);
    if (settings.refine)
        std::tie(detected_start, detected_end) = refine_whole(buf, levels, left * F, detected_end);
    if (m < 0) {
        const qint64 L = detected_end - detected_start;
        const qint64 max_trim = std::max<qint64>(0, (L - std::min<qint64>(F, L)) / 2);
        const qint64 trim = std::min(-m, max_trim);
        if (trim < -m) add_reason(review, REASON_NEGATIVE_MARGIN);
        a.start = detected_start + trim;
        a.end = detected_end - trim;
    } else {
        a.start = std::max<qint64>(0, detected_start - m);
        a.end = std::min(N, detected_end + m);
    }

    const double raw_threshold = std::max(
        {12.0, percentile_sorted(raw_sorted, 20) * sensitivity, percentile_sorted(raw_sorted, 95) * 0.12});
    const qint64 opening_end = std::max<qint64>(0, a.start / F);
    qint64 opening = 0;
    for (qint64 i = 0; i < opening_end; ++i)
        if (levels.raw[std::size_t(i)] > raw_threshold) ++opening;
    if (seconds(opening * F, R) >= 0.06) add_reason(review, REASON_OPENING);
    const qint64 closing_start = std::min(M, (a.end + F - 1) / F);
    qint64 closing = 0;
    for (qint64 i = closing_start; i < M; ++i)
        if (levels.raw[std::size_t(i)] > raw_threshold) ++closing;
    if (seconds(closing * F, R) >= 0.06) add_reason(review, REASON_CLOSING);

    if (double(a.end - a.start) > 0.92 * double(N)) add_reason(review, REASON_LITTLE_SILENCE);
    if (seconds(left * F, R) < 0.08 || seconds(N - right * F, R) < 0.08) add_reason(review, REASON_EDGE);
    if (seconds((right - left) * F, R) < 0.4) add_reason(review, REASON_SHORT);
    if (kept.size() > 1) {
        qint64 widest = 0;
        for (std::size_t k = 1; k < kept.size(); ++k)
            widest = std::max(widest, kept[k] - kept[k - 1]);
        if (seconds(widest * F, R) > 0.8) add_reason(review, REASON_SEPARATED);
    }
    if (percentile_sorted(band_sorted, 90) < std::max(6.0, noise * 4))
        add_reason(review, REASON_CLOSE_LEVELS);

    a.peak = peak_of(buf, a.start, a.end);
    a.note = review.join(QLatin1Char(' '));
    a.detected = true;
    a.review = review;
    return a;
}

} // namespace pelmora
