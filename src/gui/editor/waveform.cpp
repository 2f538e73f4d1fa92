#include "gui/editor/waveform.h"

#include "core/numeric.h"
#include "gui/editor/spectrum_image.h"

#include <QEasingCurve>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

constexpr int ANIMATION_MS = 180;
constexpr double MIN_AUTO_PEAK = 100.0;
constexpr double AUTO_HEADROOM = 1.18;
constexpr double FULL_SCALE = 32768.0;

} // namespace

Waveform::Waveform(QWidget* parent) : QWidget(parent), label_font_(QStringLiteral("Segoe UI")) {
    label_font_.setPointSizeF(8.0);
    setMinimumHeight(130);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(
        QStringLiteral("Drag a handle to adjust the sentence. Scroll to zoom. Drag the background to pan."));

    view_animation = new QVariantAnimation(this);
    view_animation->setDuration(ANIMATION_MS);
    view_animation->setEasingCurve(QEasingCurve::OutCubic);
    view_animation->setStartValue(0.0);
    view_animation->setEndValue(1.0);
    connect(view_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { step_animation(value.toDouble()); });
}

Waveform::~Waveform() = default;

void Waveform::load(SampleBuffer buffer, int rate, qint64 start, qint64 end) {
    load(std::make_shared<const SampleBuffer>(std::move(buffer)), rate, start, end);
}

WaveformContent WaveformContent::prepare(std::shared_ptr<const SampleBuffer> samples, int rate, bool spectral) {
    WaveformContent c;
    c.samples = std::move(samples);
    if (!c.samples) return c;
    c.envelope = Envelope::build(c.samples);
    if (spectral) c.spectrum = SpectrumViews::make(*c.samples, std::max(1, rate));
    return c;
}

void Waveform::load(std::shared_ptr<const SampleBuffer> buffer, int rate, qint64 start, qint64 end) {
    load(WaveformContent::prepare(std::move(buffer), rate, mode == Mode::spectral), rate, start, end);
}

void Waveform::load(WaveformContent content, int rate, qint64 start, qint64 end) {
    awaiting = false;
    playhead.reset();
    stop_animation();
    if (!content.samples) {
        clear();
        return;
    }
    samples = std::move(content.samples);
    // A rate below 1 would put every time and frequency at infinity.
    this->rate = std::max(1, rate);
    this->start = start;
    this->end = end;
    const qint64 n = samples->frames();
    const Viewport whole = Viewport{0.0, double(n)}.clamped(n);
    left = whole.left;
    span = whole.span;
    spectrum = QImage();
    spectrum_levels_.clear();
    frequency_max = this->rate / 2.0;

    minimum = std::move(content.envelope.minimum);
    maximum = std::move(content.envelope.maximum);
    auto_scale = std::min(FULL_SCALE, std::max(MIN_AUTO_PEAK, double(content.envelope.peak)) * AUTO_HEADROOM);
    scale = auto_scale;

    // Content prepared without a spectrogram leaves a spectral plot empty until
    // set_spectrum: whoever prepared it decides where that work runs.
    if (!content.spectrum.image.isNull()) set_spectrum(std::move(content.spectrum));
    update();
    emit viewportChanged();
}

void Waveform::clear() {
    awaiting = false;
    stop_animation();
    samples.reset();
    minimum = EnvelopeLevels();
    maximum = EnvelopeLevels();
    spectrum = QImage();
    spectrum_levels_.clear();
    playhead.reset();
    drag = Drag::none;
    update();
    emit viewportChanged();
}

QRectF Waveform::bounds() const {
    return QRectF(18.0, 30.0, std::max(1, width() - 102), std::max(1, height() - 64));
}

std::array<AmplitudeTick, 5> Waveform::amplitude_ticks() const {
    std::array<AmplitudeTick, 5> ticks;
    const double fractions[5] = {1.0, 0.5, 0.0, -0.5, -1.0};
    for (std::size_t i = 0; i < ticks.size(); ++i)
        ticks[i] = {fractions[i], qint64(round_half_even(fractions[i] * scale))};
    return ticks;
}

double Waveform::x_for(double frame) const {
    const QRectF plot = bounds();
    return Viewport{left, span}.x_for(frame, plot.left(), plot.width());
}

qint64 Waveform::frame_for(double x) const {
    const QRectF plot = bounds();
    return Viewport{left, span}.frame_for(x, plot.left(), plot.width());
}

void Waveform::view(double new_left, double new_span) {
    if (!loaded()) return;
    const Viewport v = Viewport{new_left, new_span}.clamped(frames());
    left = v.left;
    span = v.span;
    update();
    emit viewportChanged();
}

void Waveform::animate_view(double new_left, double new_span) {
    if (!loaded()) return;
    stop_animation();
    animation_origin = Viewport{left, span};
    animation_target = Viewport{new_left, new_span}.clamped(frames());
    view_animation->start();
}

void Waveform::step_animation(double t) {
    view(animation_origin.left + (animation_target.left - animation_origin.left) * t,
         animation_origin.span + (animation_target.span - animation_origin.span) * t);
}

void Waveform::stop_animation() {
    view_animation->stop();
}

void Waveform::zoom(double factor, std::optional<double> anchor) {
    if (!loaded() || !(factor > 0.0) || !std::isfinite(factor)) return;
    const double at = anchor.value_or(left + span / 2.0);
    const double fraction = (at - left) / span;
    const double new_span = Viewport{0.0, span / factor}.clamped(frames()).span;
    animate_view(at - fraction * new_span, new_span);
}

void Waveform::fit() {
    if (!loaded()) return;
    animate_view(0.0, double(frames()));
}

void Waveform::fit_selection() {
    if (!loaded()) return;
    const double margin = 0.12 * double(end - start);
    animate_view(double(start) - margin, double(end - start) + 2.0 * margin);
}

void Waveform::set_mode(Mode m, bool make) {
    mode = m;
    if (make && mode == Mode::spectral && loaded() && spectrum.isNull()) make_spectrum();
    update();
    emit viewportChanged();
}

void Waveform::set_spectrum(SpectrumViews views) {
    if (!loaded()) return;
    spectrum = std::move(views.image);
    spectrum_levels_ = std::move(views.levels);
    levels_key_ = spectrum.cacheKey();
    if (spectrum_levels_.empty()) make_spectrum_levels();
    update();
}

void Waveform::replace_samples(SampleBuffer buffer, const Analysis& a) {
    replace_samples(std::make_shared<const SampleBuffer>(std::move(buffer)), a);
}

void Waveform::replace_samples(std::shared_ptr<const SampleBuffer> buffer, const Analysis& a) {
    const double kept_left = left;
    const double kept_span = span;
    const double kept_scale = scale;
    const double kept_frequency = frequency_max;
    // How far the sentence moved because the audio before it changed length.
    const qint64 shift = a.start - start;
    load(std::move(buffer), a.rate, a.start, a.end);
    scale = kept_scale;
    frequency_max = std::clamp(kept_frequency, frequency_floor(), rate / 2.0);
    view(kept_left + double(shift), kept_span);
}

void Waveform::make_spectrum() {
    set_spectrum(SpectrumViews::make(*samples, rate));
}

double Waveform::frequency_floor() const {
    return std::min(100.0, rate / 2.0);
}

bool Waveform::over_scale(double x) const {
    const QRectF plot = bounds();
    return x > plot.left() + plot.width();
}

} // namespace pelmora
