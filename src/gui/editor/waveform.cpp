/*
 * Holds the state behind the plot: the recording with its envelope and spectrogram, the viewport
 * in frames, and the vertical and frequency scales. The load and replace_samples overloads all end
 * in the load that takes a WaveformContent, which swaps out the old recording before resetting the
 * view. Zooming and fitting compute a target viewport and animate towards it, each step passing
 * through view(), which clamps, repaints and emits viewportChanged. Buffers that go out of use are
 * handed to a worker thread, because freeing a long one would stall the GUI thread.
 */
#include "gui/editor/waveform.h"

#include "core/numeric.h"
#include "core/worker.h"
#include "gui/editor/spectrum_image.h"
#include "gui/tr.h"

#include <QEasingCurve>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace pelmora {

namespace {

constexpr int ANIMATION_MS = 180;
// Floor for the peak used in scaling, so that near-silence is not blown up to fill the plot.
constexpr double MIN_AUTO_PEAK = 100.0;
constexpr double AUTO_HEADROOM = 1.18;
constexpr double FULL_SCALE = 32768.0;

} // namespace

Waveform::Waveform(QWidget* parent) : QWidget(parent), label_font_(QStringLiteral("Segoe UI")) {
    label_font_.setPointSizeF(8.0);
    setMinimumHeight(130);
    // Moves must arrive with no button pressed as well.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(Tr::tr("Drag a handle to adjust the sentence. Scroll to zoom. Drag the background to pan."));

    // Runs from 0 to 1 as a share of the way, so one animation serves any pair of viewports;
    // step_animation does the interpolation.
    view_animation = new QVariantAnimation(this);
    view_animation->setDuration(ANIMATION_MS);
    view_animation->setEasingCurve(QEasingCurve::OutCubic);
    view_animation->setStartValue(0.0);
    view_animation->setEndValue(1.0);
    connect(view_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { step_animation(value.toDouble()); });
}

Waveform::~Waveform() = default;

// The count of 1 tested below is this parameter itself, so a caller must move its pointer in: a
// copy left behind skips the piecewise release. Being the sole holder matters because the pages
// lose their contents before the block is freed.
void let_go_of(std::shared_ptr<const SampleBuffer> samples) noexcept {
#ifdef __linux__
    // Nobody else holds it, and nothing can take a new hold: the registry of what is
    // made per buffer keeps only weak references it never locks (shared_per_buffer.h).
    if (samples && samples.use_count() == 1 && !samples->samples.empty()) {
        const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        const auto begin = reinterpret_cast<std::uintptr_t>(samples->samples.data());
        const std::uintptr_t end = begin + samples->samples.size() * sizeof(std::int16_t);
        // 16 MiB a call: a buffer of 115,200,000 bytes goes in 7 calls.
        constexpr std::uintptr_t PIECE = std::uintptr_t(16) << 20;
        // Only pages lying wholly inside the buffer are given back, since the partial ones at its
        // ends may hold other data. With 4096-byte pages, a buffer from 10000 to 30000 gives back
        // 12288 to 28672.
        for (std::uintptr_t at = (begin + page - 1) / page * page; at + page <= end; at += PIECE) {
            const std::uintptr_t stop = std::min(end / page * page, at + PIECE);
            ::madvise(reinterpret_cast<void*>(at), stop - at, MADV_DONTNEED);
        }
    }
#endif
    samples.reset();
}

void Waveform::release_shown() {
    struct Shown {
        std::shared_ptr<const SampleBuffer> samples;
        EnvelopeLevels minimum, maximum;
        std::shared_ptr<const Envelope> envelope;
        std::shared_ptr<const SpectrumViews> spectrum;
    };
    // Nothing held, so no worker is started.
    if (!samples_ && !envelope_ && !spectrum_source_) return;
    auto shown = std::make_shared<Shown>(Shown{std::move(samples_), std::move(minimum_), std::move(maximum_),
                                               std::move(envelope_), std::move(spectrum_source_)});
    samples_.reset();
    // A moved-from object is not promised to be empty, so the levels are assigned afresh.
    minimum_ = EnvelopeLevels();
    maximum_ = EnvelopeLevels();
    envelope_.reset();
    spectrum_source_.reset();
    // Another holder (the other panel, the player) may still need it: then this only
    // drops a count, wherever it runs.
    start_worker(std::make_shared<StopFlag>(), [shown = std::move(shown)]() mutable {
        std::shared_ptr<const SampleBuffer> samples = std::move(shown->samples);
        // Drops the envelope and spectrogram here on the worker, before the samples.
        shown.reset();
        let_go_of(std::move(samples));
    });
}

void Waveform::load(SampleBuffer buffer, int rate, qint64 start, qint64 end) {
    load(std::make_shared<const SampleBuffer>(std::move(buffer)), rate, start, end);
}

WaveformContent WaveformContent::prepare(std::shared_ptr<const SampleBuffer> samples, int rate,
                                         bool spectral) {
    WaveformContent c;
    c.samples = std::move(samples);
    // Content without samples makes load clear the widget.
    if (!c.samples) return c;
    c.envelope = Envelope::shared(c.samples);
    if (spectral) c.spectrum = SpectrumViews::shared(c.samples, std::max(1, rate));
    return c;
}

void Waveform::load(std::shared_ptr<const SampleBuffer> buffer, int rate, qint64 start, qint64 end) {
    // Prepares on the calling thread, spectrogram included in spectral mode; long recordings
    // should come in as ready content.
    load(WaveformContent::prepare(std::move(buffer), rate, mode_ == Mode::spectral), rate, start, end);
}

void Waveform::load(WaveformContent content, int rate, qint64 start, qint64 end) {
    awaiting_ = false;
    playhead_.reset();
    // A step of a running move would otherwise apply the old recording's viewport to the new one.
    stop_animation();
    if (!content.samples) {
        clear();
        return;
    }
    // Must come before the members are assigned, as it moves them out. If the new content shares
    // the old buffer, its own hold keeps that buffer alive.
    release_shown();
    samples_ = std::move(content.samples);
    // A rate below 1 would put every time and frequency at infinity.
    rate_ = std::max(1, rate);
    start_ = start;
    end_ = end;
    const qint64 n = samples_->frames();
    const Viewport whole = Viewport{0.0, double(n)}.clamped(n);
    left_ = whole.left;
    span_ = whole.span;
    spectrum_ = QImage();
    spectrum_levels_.clear();
    spectrum_source_.reset();
    // Half the sample rate is the highest frequency the samples can carry: 8000 Hz at 16000.
    frequency_max_ = rate_ / 2.0;

    // Copies of the levels share their storage; holding the envelope itself keeps it
    // shared with any other panel showing this buffer.
    const std::shared_ptr<const Envelope> envelope =
        content.envelope ? std::move(content.envelope) : Envelope::shared(samples_);
    minimum_ = envelope->minimum;
    maximum_ = envelope->maximum;
    envelope_ = envelope;
    // A peak of 10000 gives 11800, a peak of 20 is raised to 100 and gives 118, and 30000 would
    // give 35400 but is capped at 32768.
    auto_scale_ = std::min(FULL_SCALE, std::max(MIN_AUTO_PEAK, double(envelope->peak)) * AUTO_HEADROOM);
    scale_ = auto_scale_;

    // Content prepared without a spectrogram leaves a spectral plot empty until
    // set_spectrum: whoever prepared it decides where that work runs.
    if (content.spectrum && !content.spectrum->image.isNull()) set_spectrum(std::move(content.spectrum));
    update();
    emit viewportChanged();
}

void Waveform::clear() {
    awaiting_ = false;
    stop_animation();
    release_shown();
    spectrum_ = QImage();
    spectrum_levels_.clear();
    playhead_.reset();
    // A drag under way has lost the recording it was moving over.
    drag_ = Drag::none;
    update();
    emit viewportChanged();
}

QRectF Waveform::bounds() const {
    // Leaves 18 px left, 84 right, 30 above and 34 below: a 1000 by 200 widget has a plot of 898
    // by 136. The minimum of 1 keeps the size positive in a tiny widget.
    return QRectF(18.0, 30.0, std::max(1, width() - 102), std::max(1, height() - 64));
}

std::array<AmplitudeTick, 5> Waveform::amplitude_ticks() const {
    std::array<AmplitudeTick, 5> ticks;
    const double fractions[5] = {1.0, 0.5, 0.0, -0.5, -1.0};
    for (std::size_t i = 0; i < ticks.size(); ++i)
        ticks[i] = {fractions[i], qint64(round_half_even(fractions[i] * scale_))};
    return ticks;
}

double Waveform::x_for(double frame) const {
    const QRectF plot = bounds();
    return Viewport{left_, span_}.x_for(frame, plot.left(), plot.width());
}

qint64 Waveform::frame_for(double x) const {
    const QRectF plot = bounds();
    return Viewport{left_, span_}.frame_for(x, plot.left(), plot.width());
}

// Does not stop a running move, whose next step would override the view set here; call
// stop_animation first where that matters.
void Waveform::view(double new_left, double new_span) {
    if (!loaded()) return;
    const Viewport v = Viewport{new_left, new_span}.clamped(frames());
    left_ = v.left;
    span_ = v.span;
    update();
    emit viewportChanged();
}

void Waveform::animate_view(double new_left, double new_span) {
    if (!loaded()) return;
    stop_animation();
    // Starts from where an interrupted move stands, so the view does not jump.
    animation_origin = Viewport{left_, span_};
    animation_target = Viewport{new_left, new_span}.clamped(frames());
    view_animation->start();
}

void Waveform::step_animation(double t) {
    view(animation_origin.left + (animation_target.left - animation_origin.left) * t,
         animation_origin.span + (animation_target.span - animation_origin.span) * t);
}

bool Waveform::animating() const {
    return view_animation->state() == QAbstractAnimation::Running;
}

void Waveform::set_selection(qint64 new_start, qint64 new_end) {
    start_ = new_start;
    end_ = new_end;
}

void Waveform::set_playhead(std::optional<qint64> frame) {
    playhead_ = frame;
}

void Waveform::set_editable(bool value) {
    editable_ = value;
}

void Waveform::set_awaiting(bool value) {
    awaiting_ = value;
    update();
}

void Waveform::set_message(const QString& text) {
    message_ = text;
    update();
}

void Waveform::set_scale(double value) {
    scale_ = value;
}

void Waveform::set_frequency_max(double hz) {
    frequency_max_ = hz;
}

void Waveform::stop_animation() {
    view_animation->stop();
}

void Waveform::zoom(double factor, std::optional<double> anchor) {
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!loaded() || !(factor > 0.0) || !std::isfinite(factor)) return;
    const double at = anchor.value_or(left_ + span_ / 2.0);
    const double fraction = (at - left_) / span_;
    // The span is clamped before the left edge is derived from it, so zooming at a limit does not
    // slide the view. With left 1000, span 4000, factor 2 and anchor 2000, the fraction is 0.25,
    // the new span 2000 and the new left 1500, which leaves the anchor a quarter of the way
    // across.
    const double new_span = Viewport{0.0, span_ / factor}.clamped(frames()).span;
    animate_view(at - fraction * new_span, new_span);
}

void Waveform::fit() {
    if (!loaded()) return;
    animate_view(0.0, double(frames()));
}

void Waveform::fit_selection() {
    if (!loaded()) return;
    // IN 10000 and OUT 20000 give a margin of 1200, so the view starts at 8800 and spans 12400.
    const double margin = 0.12 * double(end_ - start_);
    animate_view(double(start_) - margin, double(end_ - start_) + 2.0 * margin);
}

void Waveform::set_mode(Mode m, bool make) {
    mode_ = m;
    // A spectrogram already present is reused, so switching back and forth computes it once.
    if (make && mode_ == Mode::spectral && loaded() && spectrum_.isNull()) make_spectrum();
    update();
    emit viewportChanged();
}

void Waveform::set_spectrum(SpectrumViews views) {
    set_spectrum(std::make_shared<const SpectrumViews>(std::move(views)));
}

// Does not check that the views belong to the recording shown; the caller must make sure of it.
void Waveform::set_spectrum(std::shared_ptr<const SpectrumViews> views) {
    if (!loaded() || !views) return;
    spectrum_ = views->image;
    spectrum_levels_ = views->levels;
    spectrum_source_ = std::move(views);
    levels_key_ = spectrum_.cacheKey();
    if (spectrum_levels_.empty()) make_spectrum_levels();
    update();
}

void Waveform::replace_samples(SampleBuffer buffer, const Analysis& a) {
    replace_samples(std::make_shared<const SampleBuffer>(std::move(buffer)), a);
}

void Waveform::replace_samples(std::shared_ptr<const SampleBuffer> buffer, const Analysis& a) {
    replace_samples(WaveformContent::prepare(std::move(buffer), a.rate, mode_ == Mode::spectral), a);
}

void Waveform::replace_samples(WaveformContent content, const Analysis& a) {
    // Read before load, which resets all four to show the recording whole.
    const double kept_left = left_;
    const double kept_span = span_;
    const double kept_scale = scale_;
    const double kept_frequency = frequency_max_;
    // How far the sentence moved because the audio before it changed length.
    const qint64 shift = a.start - start_;
    load(std::move(content), a.rate, a.start, a.end);
    scale_ = kept_scale;
    // The new rate may allow less: a kept 8000 Hz becomes 4000 at a rate of 8000.
    frequency_max_ = std::clamp(kept_frequency, frequency_floor(), rate_ / 2.0);
    view(kept_left + double(shift), kept_span);
}

void Waveform::make_spectrum() {
    // Runs on the calling thread and needs a loaded recording, which set_mode checks.
    set_spectrum(SpectrumViews::make(*samples_, rate_));
}

double Waveform::frequency_floor() const {
    // Never above half the rate, because std::clamp needs its lower bound no higher than its
    // upper: at a rate of 100 the floor is 50.
    return std::min(100.0, rate_ / 2.0);
}

bool Waveform::over_scale(double x) const {
    const QRectF plot = bounds();
    return x > plot.left() + plot.width();
}

} // namespace pelmora
