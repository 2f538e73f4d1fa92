/*
 * Draws a strip on which x runs linearly over the whole recording, and turns a pointer position on
 * it back into a view of the waveform. A press or left drag goes through navigate, which asks the
 * waveform for a new view; the waveform's viewportChanged then schedules a repaint here. Painting
 * goes back to front (background, envelope, view box, playhead) and stops after the background
 * while nothing is loaded.
 */
#include "gui/editor/overview.h"

#include "gui/editor/waveform.h"
#include "gui/look/ui.h"
#include "gui/tr.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace pelmora {

namespace {

const QColor BACKGROUND(0xed, 0xf0, 0xf7);
const QColor ENVELOPE(0xa7, 0xb3, 0xca);
const QColor PLAYHEAD(0xc5, 0x7e, 0x13);

} // namespace

Overview::Overview(Waveform* wave, QWidget* parent) : QWidget(parent), wave(wave) {
    setFixedHeight(38);
    setCursor(Qt::PointingHandCursor);
    setToolTip(Tr::tr("Click or drag the overview to navigate the recording"));
    // qOverload picks the update() without arguments. It only schedules a paint, so a burst of
    // view changes is merged into few repaints.
    connect(wave, &Waveform::viewportChanged, this, qOverload<>(&QWidget::update));
}

void Overview::navigate(QMouseEvent* event) {
    navigate(event->position().x());
}

void Overview::navigate(double x) {
    if (!wave->loaded()) return;
    wave->stop_animation();
    const double n = double(wave->frames());
    // The pointer's frame becomes the middle of the view. With 1,000,000 frames on 400 px and a
    // span of 200,000, x = 100 is frame 250,000 and the view starts at 150,000. Near the left edge
    // the start comes out negative and is passed on as it is.
    wave->view(x / std::max(1, width()) * n - wave->span() / 2.0, wave->span());
}

void Overview::mousePressEvent(QMouseEvent* event) {
    navigate(event);
}

void Overview::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) navigate(event);
}

void Overview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    draw_background(p);
    if (!wave->loaded()) return;
    draw_envelope(p);
    draw_view_box(p);
    draw_playhead(p);
}

void Overview::draw_background(QPainter& p) const {
    p.setPen(Qt::NoPen);
    p.setBrush(BACKGROUND);
    p.drawRoundedRect(QRectF(rect()), 7.0, 7.0);
}

void Overview::draw_envelope(QPainter& p) const {
    if (wave->minimum().empty()) return;
    const double w = width();
    const double n = double(wave->frames());
    // The level with between one and two elements per pixel (fewer for a recording
    // shorter than the strip is wide).
    const double density = std::max(1.0, n / std::max(1.0, w));
    // 3,000,000 frames on 1,000 px give a density of 3,000 and log2 of about 11.6, so level 11.
    // The min keeps a dense recording on the last level there is.
    const int level = std::min(int(std::floor(std::log2(density))), wave->minimum().size() - 1);
    const EnvelopeLevel lows = wave->minimum()[level];
    const EnvelopeLevel highs = wave->maximum()[level];
    const qint64 count = lows.size();
    // Always the automatic scale of the load: the user's vertical zoom is the
    // waveform's business, and loud recordings fill the strip to 4 px from its edges.
    const double middle = height() / 2.0;
    const double amplitude = middle - 4.0;
    QVector<QLineF> lines;
    lines.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const double x = double(i) / double(count) * w;
        // y grows downwards, so highs are subtracted from the middle. At height 38 a high equal to
        // auto_scale ends at 19 - 15 = 4 px.
        lines.append(QLineF(x, middle - highs[i] / wave->auto_scale() * amplitude, x,
                            middle - lows[i] / wave->auto_scale() * amplitude));
    }
    p.setPen(QPen(ENVELOPE, 1.0));
    p.drawLines(lines);
}

void Overview::draw_view_box(QPainter& p) const {
    const double w = width();
    // At least 1, so that an empty recording does not divide by zero.
    const double n = double(std::max<qint64>(1, wave->frames()));
    QColor fill(QString::fromLatin1(ACCENT));
    fill.setAlpha(35);
    p.setPen(QPen(QColor(QString::fromLatin1(ACCENT)), 1.5));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(wave->left() / n * w, 1.0, wave->span() / n * w, height() - 2.0), 5.0, 5.0);
}

void Overview::draw_playhead(QPainter& p) const {
    if (!wave->playhead()) return;
    const double n = double(std::max<qint64>(1, wave->frames()));
    const double x = double(*wave->playhead()) / n * width();
    p.setPen(QPen(PLAYHEAD, 2.0));
    p.drawLine(QPointF(x, 0.0), QPointF(x, height()));
}

} // namespace pelmora
