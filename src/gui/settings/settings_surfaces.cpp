#include "gui/settings/settings_surfaces.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace pelmora {

namespace {

constexpr int TOGGLE_MS = 130;

} // namespace

QLabel* settings_label(const QString& text, int size, const QString& color, bool bold) {
    QLabel* result = label(text, size, color, bold);
    result->setWordWrap(true);
    // Texts from outside (release notes) must never be read as markup.
    result->setTextFormat(Qt::PlainText);
    return result;
}

Button* settings_button(Button* button, bool primary) {
    QFont font = button->font();
    font.setPixelSize(14);
    button->setFont(font);
    // The application style sheet sets 13 px on every widget, which would win over
    // setFont once the button is polished inside the main window's tree.
    button->setStyleSheet(QStringLiteral("font-size: 14px;"));
    button->setMinimumHeight(42);
    // Measured by the button itself in the demi-bold it paints with, again on every
    // change of text; the 14 px font set above is what it measures.
    button->set_minimum_floor(0);
    button->set_primary(primary);
    button->set_disabled_text_color(QStringLiteral("#647087"));
    button->set_disabled_base_color(QStringLiteral("#e9edf5"));
    if (!primary) {
        button->set_base_color(QStringLiteral("#f0f3f9"));
        button->set_hover_color(QStringLiteral("#e3e8f3"));
        button->set_text_color(QStringLiteral("#35425a"));
    }
    button->update();
    return button;
}

std::pair<QFrame*, QVBoxLayout*> setting_card() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("settingsCard"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 17, 20, 17);
    layout->setSpacing(12);
    return {frame, layout};
}

QFrame* info_box(const QString& text) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("settingsInfo"));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(15, 12, 15, 12);
    layout->addWidget(settings_label(text, 13, QStringLiteral("#334b70")));
    return frame;
}

SettingsToggle::SettingsToggle(const QString& title, QWidget* parent) : QCheckBox(parent) {
    setFixedSize(50, 34);
    setAccessibleName(title);
    setToolTip(title);
    setCursor(Qt::PointingHandCursor);

    animation_ = new QVariantAnimation(this);
    animation_->setDuration(TOGGLE_MS);
    connect(animation_, &QVariantAnimation::valueChanged, this, &SettingsToggle::tick);
    connect(this, &QAbstractButton::toggled, this, &SettingsToggle::animate);
}

void SettingsToggle::animate(bool on) {
    animation_->stop();
    const double target = on ? 1.0 : 0.0;
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        amount_ = target;
        update();
        return;
    }
    // From wherever the knob stands, so a quick second flip reverses smoothly.
    animation_->setStartValue(amount_);
    animation_->setEndValue(target);
    animation_->start();
}

void SettingsToggle::tick(const QVariant& value) {
    amount_ = value.toDouble();
    update();
}

bool SettingsToggle::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void SettingsToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    if (hasFocus()) {
        painter.setPen(QPen(QColor(QStringLiteral("#aea5ef")), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(1, 2, 48, 30), 15, 15);
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(isChecked() ? QStringLiteral("#6959d8") : QStringLiteral("#8491a6")));
    painter.drawRoundedRect(QRectF(3, 5, 44, 24), 12, 12);

    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(5 + 20 * amount_, 7, 20, 20));
}

} // namespace pelmora
