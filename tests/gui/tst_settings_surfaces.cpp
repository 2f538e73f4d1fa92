/*
 * Checks the building blocks of the settings screens: labels, buttons, cards, info boxes and an
 * on/off toggle. A test builds a widget through the function or class under test, then reads its
 * properties back, compares its style sheet as text, or paints it into an image and samples single
 * pixels. The toggle tests rely on the offscreen platform, where the knob jumps straight to its
 * end position, so a new state can be checked at once without waiting for an animation. No widget
 * is shared between tests.
 */
#include "button_hover.h"
#include "gui/settings/settings_surfaces.h"
#include "widget_parts.h"

#include <QEasingCurve>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtTest>

#include <memory>

using namespace pelmora;
using pelmora::test::hover_at;
using pelmora::test::only;

namespace {

// Leaving QWidget::DrawWindowBackground out of the flags keeps pixels the widget does not paint at
// alpha 0, which the outline check in toggle_paints_track_and_knob depends on.
QImage render(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The QColor(QRgb) constructor ignores alpha, so a fully transparent pixel of the cleared image
// would read as "#000000". Emptiness has to be tested with qAlpha instead.
QString hex(QRgb pixel) {
    return QColor(pixel).name();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it supplies the rows for the slot of the same name without that suffix.
class TestSettingsSurfaces : public QObject {
    Q_OBJECT

  private slots:
    void colours();
    void label_defaults_and_arguments();
    void button_non_primary();
    void button_keeps_14_px_under_the_application_style();
    void button_primary_keeps_accent();
    void card_and_info_box();
    void toggle_shape();
    void toggle_jumps_offscreen();
    void toggle_click_anywhere_data();
    void toggle_click_anywhere();
    void toggle_paints_track_and_knob();
};

void TestSettingsSurfaces::colours() {
    QCOMPARE(QString::fromLatin1(TEXT), QStringLiteral("#182337"));
    QCOMPARE(QString::fromLatin1(SECONDARY), QStringLiteral("#49586e"));
    QCOMPARE(QString::fromLatin1(QUIET), QStringLiteral("#58677d"));
}

// Plain text format matters because the default, Qt::AutoText, would take the <b> tags as markup.
// With the text alone the label gets the SECONDARY colour, 14 px and weight 400; the boolean
// argument raises the weight to 600.
void TestSettingsSurfaces::label_defaults_and_arguments() {
    std::unique_ptr<QLabel> plain(settings_label(QStringLiteral("<b>not bold</b>")));
    QVERIFY(plain->wordWrap());
    QCOMPARE(plain->textFormat(), Qt::PlainText);
    QCOMPARE(plain->styleSheet(), QStringLiteral("color:#49586e; font-size:14px; font-weight:400;"));

    std::unique_ptr<QLabel> title(settings_label(QStringLiteral("Title"), 21, TEXT, true));
    QCOMPARE(title->styleSheet(), QStringLiteral("color:#182337; font-size:21px; font-weight:600;"));
}

void TestSettingsSurfaces::button_non_primary() {
    Button button(QStringLiteral("Download update"));
    // The same pointer must come back, so that a call can wrap a new expression, as the style test
    // below does.
    QCOMPARE(settings_button(&button), &button);
    QCOMPARE(button.font().pixelSize(), 14);
    QCOMPARE(button.minimumHeight(), 42);
    // The width is measured in demi-bold on a copy of the font, so the button's own font is not
    // changed by the measurement. The 32 is added to the text's advance.
    QFont painted = button.font();
    painted.setWeight(QFont::DemiBold);
    QCOMPARE(button.minimumWidth(), QFontMetrics(painted).horizontalAdvance(button.text()) + 32);
    QVERIFY(!button.primary());

    QCOMPARE(button.current_fill().name(), QStringLiteral("#f0f3f9"));
    hover_at(button, 1.0);
    QCOMPARE(button.current_fill().name(), QStringLiteral("#e3e8f3"));
    QCOMPARE(button.current_text_color().name(), QStringLiteral("#35425a"));

    // The hover value is still 1.0 here, so this also shows that the disabled colours win over the
    // hover colours.
    button.setEnabled(false);
    QCOMPARE(button.current_fill().name(), QStringLiteral("#e9edf5"));
    QCOMPARE(button.current_text_color().name(), QStringLiteral("#647087"));
}

// The sheet's 13 px rule for QWidget reaches the button as well, and a size set through setFont
// alone would lose to it. The button therefore has to carry its 14 px in a way that survives
// polishing under the window's sheet.
void TestSettingsSurfaces::button_keeps_14_px_under_the_application_style() {
    QWidget window;
    window.setStyleSheet(QString::fromUtf8(STYLE)); // "QWidget { … font-size: 13px; }"
    auto* layout = new QVBoxLayout(&window);
    Button* button = settings_button(new Button(QStringLiteral("Check for updates")), true);
    layout->addWidget(button);
    window.show();
    button->ensurePolished();
    QCOMPARE(QFontInfo(button->font()).pixelSize(), 14);
}

void TestSettingsSurfaces::button_primary_keeps_accent() {
    Button button(QStringLiteral("Check for updates"));
    settings_button(&button, true);
    QVERIFY(button.primary());
    QCOMPARE(button.current_fill().name(), QString::fromLatin1(ACCENT));
    // The accent must come from the primary default and not from an override, so the base colour
    // stays unset.
    QVERIFY(!button.base_color().has_value());
    QCOMPARE(button.current_text_color(), QColor(Qt::white));
    button.setEnabled(false);
    QCOMPARE(button.current_fill().name(), QStringLiteral("#e9edf5"));
    QCOMPARE(button.current_text_color().name(), QStringLiteral("#647087"));
}

void TestSettingsSurfaces::card_and_info_box() {
    auto [frame, layout] = setting_card();
    // Deleting the frame also deletes the layout installed on it, so the frame alone gets an
    // owner. A second owner for the layout would delete it twice.
    std::unique_ptr<QFrame> owner(frame);
    QCOMPARE(frame->objectName(), QStringLiteral("settingsCard"));
    QCOMPARE(frame->layout(), layout);
    QCOMPARE(layout->contentsMargins(), QMargins(20, 17, 20, 17));
    QCOMPARE(layout->spacing(), 12);

    std::unique_ptr<QFrame> info(info_box(QStringLiteral("Downloads are verified.")));
    QCOMPARE(info->objectName(), QStringLiteral("settingsInfo"));
    auto* row = qobject_cast<QHBoxLayout*>(info->layout());
    // The cast gives null for another kind of layout, and QVERIFY then leaves the test before row
    // is dereferenced.
    QVERIFY(row);
    QCOMPARE(row->contentsMargins(), QMargins(15, 12, 15, 12));
    auto* text = info->findChild<QLabel*>();
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("Downloads are verified."));
    QCOMPARE(text->styleSheet(), QStringLiteral("color:#334b70; font-size:13px; font-weight:400;"));
    QVERIFY(text->wordWrap());
}

void TestSettingsSurfaces::toggle_shape() {
    SettingsToggle toggle(QStringLiteral("Check for updates automatically"));
    QCOMPARE(toggle.size(), QSize(50, 34));
    // Equal minimum and maximum sizes mean a layout can neither stretch nor squeeze the toggle, so
    // the pixel positions used in the later tests hold.
    QCOMPARE(toggle.minimumSize(), toggle.maximumSize());
    QCOMPARE(toggle.accessibleName(), QStringLiteral("Check for updates automatically"));
    QCOMPARE(toggle.toolTip(), QStringLiteral("Check for updates automatically"));
    QCOMPARE(toggle.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(toggle.knob(), 0.0);
    QCOMPARE(only<QVariantAnimation>(&toggle)->duration(), 130);
    QCOMPARE(only<QVariantAnimation>(&toggle)->easingCurve().type(), QEasingCurve::Linear);
}

void TestSettingsSurfaces::toggle_jumps_offscreen() {
    // The jump is tied to the offscreen platform, so a run on another platform fails here with a
    // clear cause rather than at the knob value.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    SettingsToggle toggle(QStringLiteral("t"));
    toggle.setChecked(true);
    QCOMPARE(toggle.knob(), 1.0);
    QCOMPARE(only<QVariantAnimation>(&toggle)->state(), QAbstractAnimation::Stopped);
    toggle.setChecked(false);
    QCOMPARE(toggle.knob(), 0.0);
}

void TestSettingsSurfaces::toggle_click_anywhere_data() {
    QTest::addColumn<QPoint>("at");
    QTest::newRow("top left corner") << QPoint(0, 0);
    // The toggle is 50 by 34, so (49, 33) is its last pixel. The rows cover the corners and the
    // strip above the track to show that the whole rectangle takes clicks.
    QTest::newRow("bottom right corner") << QPoint(49, 33);
    QTest::newRow("above the track") << QPoint(25, 1);
    QTest::newRow("centre") << QPoint(25, 17);
}

void TestSettingsSurfaces::toggle_click_anywhere() {
    QFETCH(QPoint, at);
    SettingsToggle toggle(QStringLiteral("t"));
    toggle.show();
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, at);
    QVERIFY(toggle.isChecked());
    QCOMPARE(toggle.knob(), 1.0);
    // A second click at the same point must switch back, so the clickable area may not depend on
    // where the knob stands.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, at);
    QVERIFY(!toggle.isChecked());
}

// Samples are taken at y 17, the middle of the 34 px height. The pixel at x 15 is white when off
// and violet when on, which shows that the knob has left its old place as well as appeared at x
// 35.
void TestSettingsSurfaces::toggle_paints_track_and_knob() {
    SettingsToggle toggle(QStringLiteral("t"));
    QImage off = render(&toggle);
    QCOMPARE(hex(off.pixel(40, 17)), QStringLiteral("#8491a6")); // track right of the knob
    QCOMPARE(hex(off.pixel(15, 17)), QStringLiteral("#ffffff")); // knob at the left
    QCOMPARE(qAlpha(off.pixel(1, 1)), 0);                        // no outline without focus

    toggle.setChecked(true);
    QImage on = render(&toggle);
    QCOMPARE(hex(on.pixel(10, 17)), QStringLiteral("#6959d8")); // track left of the knob
    QCOMPARE(hex(on.pixel(35, 17)), QStringLiteral("#ffffff")); // knob at the right
    QCOMPARE(hex(on.pixel(15, 17)), QStringLiteral("#6959d8"));
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included below the class or the program will not link.
QTEST_MAIN(TestSettingsSurfaces)
#include "tst_settings_surfaces.moc"
