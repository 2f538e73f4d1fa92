// Mouse and wheel handling of Waveform: handle drags on whole frames with scrolling
// at the plot edges, panning, click-to-seek, time zoom about the pointer, Shift-scroll,
// and the vertical zoom over the right-hand scale. The panel hears about it through
// selectionChanged (a finished handle drag) and seekRequested (a click) only.

#include "gui/editor/waveform.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace pelmora {

namespace {

constexpr double HANDLE_REACH = 16.0; // px either side of a handle, inclusive
constexpr double CLICK_SLOP = 4.0;    // px of sideways motion a click may have
constexpr double EDGE_ZONE = 5.0;     // px inside the plot edges where a handle drag scrolls
constexpr double EDGE_SCROLL = 0.025; // of the span, per pointer move in the edge zone
constexpr double WHEEL_ZOOM = 1.5;
constexpr double SHIFT_SCROLL = 0.12; // of the span, per notch
constexpr double SCALE_ZOOM = 1.25;   // per notch over the scale
constexpr double NOTCH = 120.0;
constexpr double MIN_SCALE = 1.0;
constexpr double MAX_SCALE = 32768.0;

} // namespace

Waveform::Drag Waveform::handle_at(double x) const {
    if (!loaded()) return Drag::none;
    const double a = std::abs(x - x_for(double(start_)));
    const double b = std::abs(x - x_for(double(end_)));
    if (std::min(a, b) > HANDLE_REACH) return Drag::none;
    return a <= b ? Drag::start : Drag::end;
}

void Waveform::mousePressEvent(QMouseEvent* event) {
    if (!loaded()) return;
    setFocus(Qt::MouseFocusReason); // so the panel's Space shortcut reaches its player
    stop_animation();
    const double x = event->position().x();
    if (event->button() == Qt::LeftButton && editable_) drag_ = handle_at(x);
    if (drag_ == Drag::none && (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton))
        drag_ = Drag::pan;
    drag_x = x;
    drag_left = left_;
    drag_moved = false;
    handle_moving = false;
    if (drag_ == Drag::pan)
        setCursor(Qt::ClosedHandCursor);
    else if (drag_ != Drag::none)
        setCursor(Qt::SizeHorCursor);
}

void Waveform::mouseMoveEvent(QMouseEvent* event) {
    if (!loaded()) return;
    const double x = event->position().x();
    const QRectF plot = bounds();
    if (drag_ != Drag::none && std::abs(x - drag_x) > CLICK_SLOP) drag_moved = true;

    if (drag_ == Drag::pan) {
        // At once, without animation, so the audio follows the pointer.
        view(drag_left - (x - drag_x) / plot.width() * span_, span_);
        return;
    }
    if ((drag_ == Drag::start || drag_ == Drag::end) && editable_) {
        // A press near a handle with a little jitter is a click, not a drag: the handle
        // waits until the pointer has travelled the platform's drag distance.
        if (!handle_moving) {
            if (std::abs(x - drag_x) < QApplication::startDragDistance()) return;
            handle_moving = true;
        }
        // One scroll step per move event: a pointer held still does not scroll.
        if (x < plot.left() + EDGE_ZONE)
            view(left_ - EDGE_SCROLL * span_, span_);
        else if (x > plot.right() - EDGE_ZONE)
            view(left_ + EDGE_SCROLL * span_, span_);
        const qint64 frame = std::clamp<qint64>(frame_for(x), 0, frames());
        // IN stays at least one frame before OUT; OUT may reach the end of the recording.
        if (drag_ == Drag::start)
            start_ = std::min(frame, end_ - 1);
        else
            end_ = std::max(frame, start_ + 1);
        update();
        emit viewportChanged();
        return;
    }
    if (over_scale(x))
        setCursor(Qt::SizeVerCursor);
    else if (editable_ && handle_at(x) != Drag::none)
        setCursor(Qt::SizeHorCursor);
    else
        setCursor(Qt::OpenHandCursor);
}

void Waveform::mouseReleaseEvent(QMouseEvent* event) {
    if (loaded()) {
        const double x = event->position().x();
        if (drag_ == Drag::start || drag_ == Drag::end) {
            emit selectionChanged(start_, end_); // also for a handle that did not move
        } else if (drag_ == Drag::pan && !drag_moved && event->button() == Qt::LeftButton && !over_scale(x)) {
            emit seekRequested(std::clamp<qint64>(frame_for(x), 0, frames()));
        }
    }
    drag_ = Drag::none;
    setCursor(Qt::OpenHandCursor);
}

void Waveform::mouseDoubleClickEvent(QMouseEvent* event) {
    // Deliberately not QWidget's handler, which would treat the second press as a
    // press: it must start no drag, and its release must request no seek.
    if (!loaded() || !over_scale(event->position().x())) return;
    scale_ = auto_scale_;
    frequency_max_ = rate_ / 2.0;
    update();
    emit viewportChanged();
}

void Waveform::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (!loaded()) return;
    const double x = event->position().x();
    const double delta = event->angleDelta().y();
    if (const double sideways = event->angleDelta().x(); delta == 0 && sideways != 0) {
        // A sideways swipe or tilt pans like Shift and the wheel; it never zooms.
        view(left_ - sideways / NOTCH * span_ * SHIFT_SCROLL, span_);
        return;
    }
    if (over_scale(x)) {
        const double factor = std::pow(SCALE_ZOOM, delta / NOTCH);
        if (mode_ == Mode::spectral)
            frequency_max_ = std::clamp(frequency_max_ / factor, frequency_floor(), rate_ / 2.0);
        else
            scale_ = std::clamp(scale_ / factor, MIN_SCALE, MAX_SCALE);
        update();
        emit viewportChanged();
    } else if (event->modifiers() & Qt::ShiftModifier) {
        view(left_ - delta / NOTCH * span_ * SHIFT_SCROLL, span_);
    } else {
        zoom(delta > 0 ? WHEEL_ZOOM : 1.0 / WHEEL_ZOOM, double(frame_for(x)));
    }
}

} // namespace pelmora
