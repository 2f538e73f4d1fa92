#include "gui/look/ui.h"

#include "core/numeric.h"

#include <QApplication>
#include <QDir>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyle>
#include <QVariantAnimation>

namespace pelmora {

namespace {

// Built-in button colours, used while the matching override is absent.
constexpr char NORMAL_BASE[] = "#f0f2f8";
constexpr char NORMAL_HOVER[] = "#e4e5f6";
constexpr char NORMAL_TEXT[] = "#424a65";
constexpr char PRIMARY_HOVER[] = "#5048c6";
constexpr char PRIMARY_TEXT[] = "white";
constexpr char DISABLED_BASE[] = "#eef0f5";
constexpr char DISABLED_TEXT[] = "#a0a8ba";
constexpr char FOCUS_RING[] = "#aaa4f4";

constexpr int HOVER_MS = 140;
constexpr int FADE_MS = 170;

int blend_channel(int from, int to, double t) {
    // Half to even, so a midway blend lands on the same value on every platform.
    return int(round_half_even(from * (1.0 - t) + to * t));
}

} // namespace

void setup_fonts() {
    const QDir fonts(QDir(qEnvironmentVariable("WINDIR", QStringLiteral("C:/Windows"))).filePath("Fonts"));
    for (const char* file : {"segoeui.ttf", "segoeuib.ttf", "seguisb.ttf", "seguisym.ttf"}) {
        const QString path = fonts.filePath(QString::fromLatin1(file));
        if (QFileInfo::exists(path)) QFontDatabase::addApplicationFont(path);
    }
    QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 9));
}

namespace {

// A one-line label that gives up width before its neighbours do: it shrinks to nothing
// in a layout and paints its text elided in the middle, so a long file name keeps both
// its start and its extension. text() stays the whole text.
class ElidedLabel : public QLabel {
  public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

QLabel* styled(QLabel* result, int size, const QString& color, bool bold) {
    result->setStyleSheet(QStringLiteral("color:%1; font-size:%2px; font-weight:%3;")
                              .arg(color, QString::number(size), QString::number(bold ? 600 : 400)));
    return result;
}

} // namespace

QLabel* elided_label(const QString& text, int size, const QString& color, bool bold) {
    // Preferred width with no minimum: it takes its whole text when there is room and
    // is the first to shrink when there is not.
    return styled(new ElidedLabel(text), size, color, bold);
}

QLabel* label(const QString& text, int size, const QString& color, bool bold) {
    auto* result = new QLabel(text);
    result->setStyleSheet(QStringLiteral("color:%1; font-size:%2px; font-weight:%3;")
                              .arg(color, QString::number(size), QString::number(bold ? 600 : 400)));
    return result;
}

namespace {

// A circle with a dot and a stem, in the caption's colour and at its text size.
class InfoMark : public QWidget {
  public:
    InfoMark(int size, const QColor& color) : color(color) {
        setObjectName(QStringLiteral("info_mark"));
        setFixedSize(size, size);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal side = qMin(width(), height());
        const qreal pen = qMax<qreal>(1.0, side / 12.0);
        const QRectF ring = QRectF(0, 0, side, side).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
        p.setPen(QPen(color, pen));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const qreal cx = side / 2.0;
        const qreal stem = qMax<qreal>(1.0, side / 9.0);
        p.drawEllipse(QPointF(cx, side * 0.30), stem * 0.75, stem * 0.75);
        p.drawRect(QRectF(cx - stem / 2.0, side * 0.43, stem, side * 0.33));
    }

  private:
    QColor color;
};

} // namespace

QWidget* info_mark(int size, const QString& color) {
    return new InfoMark(size, QColor(color));
}

QFrame* card() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("card"));
    return frame;
}

Button::Button(const QString& text, std::function<void()> callback, bool primary, QWidget* parent)
    : QPushButton(text, parent), primary_(primary), hover_(0.0) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(38);
    // Measured in the font that paints, and again whenever the text or font changes,
    // so a wider substitute font or a longer caption is never clipped.
    refit();

    anim = new QVariantAnimation(this);
    anim->setDuration(HOVER_MS);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hover_ = value.toDouble();
        update();
    });
    if (callback) connect(this, &QAbstractButton::clicked, this, std::move(callback));
}

void Button::set_override(std::optional<QColor>& slot, const QString& color) {
    slot = QColor(color);
    update();
}

void Button::set_base_color(const QString& color) {
    set_override(base_color_, color);
}
void Button::set_hover_color(const QString& color) {
    set_override(hover_color_, color);
}
void Button::set_text_color(const QString& color) {
    set_override(text_color_, color);
}
void Button::set_border_color(const QString& color) {
    set_override(border_color_, color);
}
void Button::set_disabled_base_color(const QString& color) {
    set_override(disabled_base_color_, color);
}
void Button::set_disabled_text_color(const QString& color) {
    set_override(disabled_text_color_, color);
}

void Button::set_primary(bool primary) {
    primary_ = primary;
}

void Button::clear_text_color() {
    text_color_.reset();
    update();
}

void Button::clear_border_color() {
    border_color_.reset();
    update();
}

int Button::text_fit_width() const {
    QFont painted = font();
    painted.setWeight(QFont::DemiBold);
    return QFontMetrics(painted).horizontalAdvance(text()) + 32;
}

void Button::refit() {
    setMinimumWidth(std::max(minimum_floor, text_fit_width()));
}

void Button::setText(const QString& text) {
    QPushButton::setText(text);
    refit();
}

void Button::set_minimum_floor(int width) {
    minimum_floor = width;
    refit();
}

void Button::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) refit();
}

namespace {

constexpr char FOCUS_HOME[] = "pelmora_focus_home";

} // namespace

void set_focus_home(QWidget* area, QWidget* home) {
    area->setProperty(FOCUS_HOME, QVariant::fromValue(static_cast<QObject*>(home)));
}

bool Button::focusNextPrevChild(bool next) {
    if (isEnabled() && isVisible()) return QPushButton::focusNextPrevChild(next);
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* home = qobject_cast<QWidget*>(w->property(FOCUS_HOME).value<QObject*>());
        if (home && home->isVisible() && home->isEnabled()) {
            home->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (w->isWindow()) break;
    }
    window()->setFocus(Qt::OtherFocusReason);
    return true;
}

QColor Button::current_fill() const {
    if (!isEnabled()) return disabled_base_color_.value_or(QColor(DISABLED_BASE));
    const QColor rest = base_color_.value_or(QColor(primary_ ? ACCENT : NORMAL_BASE));
    const QColor full = hover_color_.value_or(QColor(primary_ ? PRIMARY_HOVER : NORMAL_HOVER));
    // Held down by mouse or Space counts as fully hovered even with the pointer elsewhere.
    const double t = isDown() ? 1.0 : hover_;
    return QColor(blend_channel(rest.red(), full.red(), t), blend_channel(rest.green(), full.green(), t),
                  blend_channel(rest.blue(), full.blue(), t));
}

QColor Button::current_text_color() const {
    if (!isEnabled()) return disabled_text_color_.value_or(QColor(DISABLED_TEXT));
    return text_color_.value_or(QColor(primary_ ? PRIMARY_TEXT : NORMAL_TEXT));
}

QPen Button::outline_pen() const {
    // The focus ring wins over any border override so keyboard users always see it.
    if (hasFocus()) return QPen(QColor(FOCUS_RING), 2);
    if (border_color_) return QPen(*border_color_, 1);
    return QPen(Qt::NoPen);
}

void Button::animate_to(double target) {
    // Restart from wherever hover stands, so a quick leave after an enter reverses
    // smoothly instead of jumping; the duration stays the full 140 ms on purpose.
    anim->stop();
    anim->setStartValue(hover_);
    anim->setEndValue(target);
    anim->start();
}

void Button::enterEvent(QEnterEvent* event) {
    animate_to(1.0);
    QPushButton::enterEvent(event);
}

void Button::leaveEvent(QEvent* event) {
    animate_to(0.0);
    QPushButton::leaveEvent(event);
}

void Button::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(outline_pen());
    painter.setBrush(current_fill());
    painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 9, 9);

    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    painter.setFont(bold);
    painter.setPen(current_text_color());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void fade_in(QWidget* window) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
    window->setWindowOpacity(0.0);
    // Parented to the window, so it lives exactly as long as the window does.
    auto* animation = new QPropertyAnimation(window, "windowOpacity", window);
    animation->setDuration(FADE_MS);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->start();
}

} // namespace pelmora
