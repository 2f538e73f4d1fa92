#include "gui/look/ui.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QDialog>
#include <QMainWindow>
#include <QPropertyAnimation>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidget>
#include <QtTest>

#include <cmath>
#include <memory>

using pelmora::Button;

namespace {

struct Rule {
    QString selector;
    QString declarations;
};

// Splits "selector { declarations }" lines; an empty list when a line breaks that form.
QList<Rule> parse_rules(const QString& sheet) {
    QList<Rule> rules;
    const QStringList lines = sheet.mid(1, sheet.size() - 2).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype open = line.indexOf(QLatin1String(" { "));
        if (open < 0 || !line.endsWith(QLatin1String(" }"))) return {};
        rules.append({line.left(open), line.mid(open + 3, line.size() - open - 5)});
    }
    return rules;
}

void send_enter(QWidget* widget) {
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(widget, &event);
}

void send_leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// Paints the widget alone onto a transparent canvas, without any window background.
QImage render(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QString font_path(const char* file) {
    return QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(file);
}

class EnvGuard {
  public:
    explicit EnvGuard(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        if (had_) value_ = qgetenv(name);
    }
    ~EnvGuard() {
        if (had_)
            qputenv(name_, value_);
        else
            qunsetenv(name_);
    }

  private:
    const char* name_;
    bool had_;
    QByteArray value_;
};

} // namespace

class TestUi : public QObject {
    Q_OBJECT

  private slots:
    void styleIsOneRulePerLine();
    void styleRules_data();
    void styleRules();
    void styleAppliesToWidgets();

    void setupFontsRegistersPresentFiles_data();
    void setupFontsRegistersPresentFiles();

    void labelStyleSheet_data();
    void labelStyleSheet();
    void labelLosesSizeWhenSheetReplaced();
    void cardIsWhitePanel();

    void buttonConstruction();
    void buttonMinimumWidthUsesInheritedFont_data();
    void buttonMinimumWidthUsesInheritedFont();
    void buttonFill_data();
    void buttonFill();
    void disabledButtonIgnoresHover_data();
    void disabledButtonIgnoresHover();
    void overridesReplaceDefaults();
    void borderOutlineSetAndCleared();
    void heldDownPaintsFullHoverFill();
    void spaceOnFocusedButtonShowsRingAndClicks();
    void mouseClickRunsCallback();
    void hoverTransitionContinuesFromInterruptedValue();

    void fadeInLeavesOffscreenWindowOpaque();
};

void TestUi::styleIsOneRulePerLine() {
    const QString sheet = QString::fromUtf8(pelmora::STYLE);
    QVERIFY(sheet.startsWith(QLatin1Char('\n')));
    QVERIFY(sheet.endsWith(QLatin1Char('\n')));
    QVERIFY(!sheet.endsWith(QLatin1String("\n\n")));
    QCOMPARE(parse_rules(sheet).size(), 25);
}

void TestUi::styleRules_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("declarations");

    const QList<Rule> expected = {
        {"QWidget", R"(color: #182337; font-family: "Segoe UI"; font-size: 13px;)"},
        {"QMainWindow, QDialog", "background: #f4f6fb;"},
        {"QLabel", "background: transparent;"},
        {"QFrame#card", "background: white; border: 1px solid #e7ebf3; border-radius: 16px;"},
        {"QMainWindow > QWidget > QFrame#sidebar", "background: #181d32; border: none;"},
        {"QLineEdit", "background: #f7f8fc; border: 1px solid #e7ebf3; border-radius: 9px; "
                      "padding: 10px 12px; selection-background-color: #635bdf;"},
        {"QLineEdit:focus", "border: 1px solid #827bf0; background: white;"},
        {"QTableWidget", "background: white; alternate-background-color: #fafbfe; border: none; "
                         "selection-background-color: #eeedfd; selection-color: #443cb4; "
                         "gridline-color: #f0f2f7; outline: none;"},
        {"QTableWidget::item", "border-bottom: 1px solid #f0f2f7; padding: 8px;"},
        {"QTableWidget::item:hover", "background: #f4f3fd;"},
        {"QHeaderView::section", "background: #f9fafe; color: #748098; border: none; "
                                 "border-bottom: 1px solid #e7ebf3; font-size: 11px; font-weight: 600; "
                                 "padding: 10px;"},
        {"QScrollBar:vertical", "background: transparent; width: 9px; margin: 2px;"},
        {"QScrollBar::handle:vertical", "background: #ced4e3; min-height: 35px; border-radius: 3px;"},
        {"QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical", "height: 0;"},
        {"QScrollBar:horizontal", "background: transparent; height: 9px; margin: 2px;"},
        {"QScrollBar::handle:horizontal", "background: #ced4e3; min-width: 35px; border-radius: 3px;"},
        {"QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal", "width: 0;"},
        {"QProgressBar", "border: none; background: #e9ecf5; border-radius: 3px; min-height: 6px; "
                         "max-height: 6px;"},
        {"QProgressBar::chunk", "background: #7770e9; border-radius: 3px;"},
        {"QSpinBox,QDoubleSpinBox", "background: white; border: 1px solid #dfe4ee; border-radius: 8px; "
                                    "padding: 8px; min-height: 24px;"},
        {"QComboBox", "background: #f0f2f8; border: 1px solid #e3e5f1; border-radius: 8px; "
                      "padding: 8px 10px; color: #424a65; min-height: 20px;"},
        {"QComboBox::drop-down", "border: none; width: 20px;"},
        {"QToolTip", "background: #20283e; color: white; border: none; padding: 8px;"},
        {"QListView", "background: transparent; border: none; outline: none;"},
        {"QMessageBox", "background: #f4f6fb;"},
    };
    for (int i = 0; i < expected.size(); ++i)
        QTest::addRow("%d %s", i + 1, qPrintable(expected[i].selector))
            << i << expected[i].selector << expected[i].declarations;
}

void TestUi::styleRules() {
    QFETCH(int, index);
    QFETCH(QString, selector);
    QFETCH(QString, declarations);

    const QList<Rule> rules = parse_rules(QString::fromUtf8(pelmora::STYLE));
    QVERIFY(index < rules.size());
    QCOMPARE(rules[index].selector, selector);
    QCOMPARE(rules[index].declarations, declarations);
}

void TestUi::styleAppliesToWidgets() {
    // Qt drops a sheet it cannot parse without complaint; check that the rules take effect.
    QMainWindow window;
    window.setStyleSheet(QString::fromUtf8(pelmora::STYLE));
    auto* central = new QWidget;
    window.setCentralWidget(central);
    auto* plain = new QLabel(QStringLiteral("text"), central);
    auto* sidebar = new QFrame(central);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->resize(40, 40);
    // Another "sidebar" deeper down, as Qt's own file dialog has one, keeps its own look.
    auto* dialog = new QDialog(&window);
    auto* places = new QFrame(new QWidget(dialog));
    places->setObjectName(QStringLiteral("sidebar"));
    places->resize(40, 40);
    plain->ensurePolished();
    sidebar->ensurePolished();
    places->ensurePolished();

    QCOMPARE(plain->font().pixelSize(), 13);
    QCOMPARE(plain->palette().color(QPalette::WindowText), QColor(pelmora::INK));
    QCOMPARE(render(sidebar).pixelColor(20, 20), QColor("#181d32"));
    QVERIFY(render(places).pixelColor(20, 20) != QColor("#181d32"));
}

void TestUi::setupFontsRegistersPresentFiles_data() {
    QTest::addColumn<bool>("viaWindir");

    QTest::newRow("WINDIR names the folder") << true;
    QTest::newRow("WINDIR unset falls back to C:/Windows") << false;
}

void TestUi::setupFontsRegistersPresentFiles() {
    QFETCH(bool, viaWindir);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString windows = viaWindir ? root.filePath(QStringLiteral("win")) : root.filePath("C:/Windows");
    const QDir fonts(windows + QStringLiteral("/Fonts"));
    QVERIFY(QDir().mkpath(fonts.path()));
    // Two stand-ins with recognisable families; the two files in between are missing.
    QVERIFY(QFile::copy(font_path("DejaVuSansMono.ttf"), fonts.filePath("segoeui.ttf")));
    QVERIFY(QFile::copy(font_path("DejaVuSerif.ttf"), fonts.filePath("seguisym.ttf")));

    EnvGuard windir("WINDIR");
    const QString cwd = QDir::currentPath();
    if (viaWindir) {
        qputenv("WINDIR", QFile::encodeName(windows));
    } else {
        // The fallback is a relative-looking path on this system, so resolve it here.
        qunsetenv("WINDIR");
        QVERIFY(QDir::setCurrent(root.path()));
    }

    // Application font ids fill the first free slot; holding one fixes where the next go.
    const int probe = QFontDatabase::addApplicationFont(font_path("DejaVuSans.ttf"));
    QVERIFY(probe >= 0);
    pelmora::setup_fonts();
    QDir::setCurrent(cwd);

    const QStringList first = QFontDatabase::applicationFontFamilies(probe + 1);
    const QStringList second = QFontDatabase::applicationFontFamilies(probe + 2);
    const QStringList beyond = QFontDatabase::applicationFontFamilies(probe + 3);
    for (int id : {probe, probe + 1, probe + 2})
        QFontDatabase::removeApplicationFont(id);

    QCOMPARE(first, QStringList{QStringLiteral("DejaVu Sans Mono")});
    QCOMPARE(second, QStringList{QStringLiteral("DejaVu Serif")});
    QVERIFY(beyond.isEmpty());
    QCOMPARE(QApplication::font().family(), QStringLiteral("Segoe UI"));
    QCOMPARE(QApplication::font().pointSize(), 9);
}

void TestUi::labelStyleSheet_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("color");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("useDefaults");
    QTest::addColumn<QString>("sheet");

    QTest::newRow("accent heading") << 11 << QString(pelmora::ACCENT) << true << false
                                    << "color:#635bdf; font-size:11px; font-weight:600;";
    QTest::newRow("muted caption") << 12 << QString(pelmora::MUTED) << false << false
                                   << "color:#748098; font-size:12px; font-weight:400;";
    QTest::newRow("defaults") << 0 << QString() << false << true
                              << "color:#182337; font-size:13px; font-weight:400;";
}

void TestUi::labelStyleSheet() {
    QFETCH(int, size);
    QFETCH(QString, color);
    QFETCH(bool, bold);
    QFETCH(bool, useDefaults);
    QFETCH(QString, sheet);

    std::unique_ptr<QLabel> made(useDefaults ? pelmora::label(QStringLiteral("Analysis"))
                                             : pelmora::label(QStringLiteral("Analysis"), size, color, bold));
    QCOMPARE(made->text(), QStringLiteral("Analysis"));
    QCOMPARE(made->styleSheet(), sheet);
}

void TestUi::labelLosesSizeWhenSheetReplaced() {
    QWidget window;
    window.setStyleSheet(QString::fromUtf8(pelmora::STYLE));
    QLabel* chip = pelmora::label(QStringLiteral("Loud"), 11, pelmora::ACCENT, true);
    chip->setParent(&window);
    chip->ensurePolished();
    QCOMPARE(chip->font().pixelSize(), 11);
    QCOMPARE(chip->font().weight(), QFont::DemiBold);

    chip->setStyleSheet(QStringLiteral("color: #d04040;"));
    chip->ensurePolished();
    QCOMPARE(chip->font().pixelSize(), 13);
    QCOMPARE(chip->font().weight(), QFont::Normal);
}

void TestUi::cardIsWhitePanel() {
    QWidget window;
    window.setStyleSheet(QString::fromUtf8(pelmora::STYLE));
    QFrame* panel = pelmora::card();
    QCOMPARE(panel->objectName(), QStringLiteral("card"));
    QVERIFY(panel->children().isEmpty());
    QVERIFY(panel->layout() == nullptr);

    panel->setParent(&window);
    panel->resize(120, 80);
    panel->ensurePolished();
    const QImage image = render(panel);
    QCOMPARE(image.pixelColor(60, 40), QColor(Qt::white));
    // The corner lies outside the 16 px radius, so nothing is painted there.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
}

void TestUi::buttonConstruction() {
    Button normal(QStringLiteral("Cancel"));
    QVERIFY(!normal.primary);
    QCOMPARE(normal.hover, 0.0);
    QCOMPARE(normal.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(normal.minimumHeight(), 38);
    QVERIFY(normal.anim != nullptr);
    QCOMPARE(normal.anim->parent(), &normal);
    QCOMPARE(normal.anim->duration(), 140);
    QCOMPARE(normal.anim->easingCurve().type(), QEasingCurve::Linear);
    QCOMPARE(normal.focusPolicy(), Qt::StrongFocus);
    QVERIFY(!normal.base_color && !normal.hover_color && !normal.text_color && !normal.border_color &&
            !normal.disabled_base_color && !normal.disabled_text_color);

    QWidget parent;
    Button primary(QStringLiteral("Export copies"), {}, true, &parent);
    QVERIFY(primary.primary);
    QCOMPARE(primary.parentWidget(), &parent);
}

void TestUi::buttonMinimumWidthUsesInheritedFont_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("parentPixelSize");

    QTest::newRow("short, default font") << "OK" << 0;
    QTest::newRow("long, default font") << "Analyze folder and export copies" << 0;
    QTest::newRow("empty text") << "" << 0;
    QTest::newRow("large parent font") << "Analyze folder" << 30;
}

void TestUi::buttonMinimumWidthUsesInheritedFont() {
    QFETCH(QString, text);
    QFETCH(int, parentPixelSize);

    QWidget parent;
    QFont font = parent.font();
    if (parentPixelSize > 0) font.setPixelSize(parentPixelSize);
    parent.setFont(font);

    Button button(text, {}, false, &parent);
    QCOMPARE(button.minimumHeight(), 38);
    // Measured in the demi-bold the label is painted with.
    QFont painted = font;
    painted.setWeight(QFont::DemiBold);
    QCOMPARE(button.minimumWidth(), QFontMetrics(painted).horizontalAdvance(text) + 32);
    QVERIFY(button.minimumWidth() >= QFontMetrics(font).horizontalAdvance(text) + 32);

    // A new caption or a new font is measured again; a floor holds for short texts.
    button.setText(text + QStringLiteral(" ✓ and more"));
    QCOMPARE(button.minimumWidth(), QFontMetrics(painted).horizontalAdvance(button.text()) + 32);
    QFont bigger = font;
    bigger.setPixelSize(24);
    button.setFont(bigger);
    bigger.setWeight(QFont::DemiBold);
    QCOMPARE(button.minimumWidth(), QFontMetrics(bigger).horizontalAdvance(button.text()) + 32);
    button.set_minimum_floor(2000);
    QCOMPARE(button.minimumWidth(), 2000);
}

void TestUi::buttonFill_data() {
    QTest::addColumn<bool>("primary");
    QTest::addColumn<double>("hover");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("text");

    const QColor normalText("#424a65");
    const QColor white(Qt::white);
    QTest::newRow("normal resting") << false << 0.0 << false << QColor("#f0f2f8") << normalText;
    // Green 242 * 0.5 + 229 * 0.5 = 235.5 rounds to the even 236.
    QTest::newRow("normal halfway") << false << 0.5 << false << QColor(234, 236, 247) << normalText;
    QTest::newRow("normal full hover") << false << 1.0 << false << QColor("#e4e5f6") << normalText;
    QTest::newRow("normal held down") << false << 0.0 << true << QColor("#e4e5f6") << normalText;
    QTest::newRow("primary resting") << true << 0.0 << false << QColor("#635bdf") << white;
    // 89.5 -> 90, 81.5 -> 82, 210.5 -> 210: halves go both ways.
    QTest::newRow("primary halfway") << true << 0.5 << false << QColor(90, 82, 210) << white;
    QTest::newRow("primary quarter") << true << 0.25 << false << QColor(94, 86, 217) << white;
    QTest::newRow("primary held down") << true << 0.3 << true << QColor("#5048c6") << white;
}

void TestUi::buttonFill() {
    QFETCH(bool, primary);
    QFETCH(double, hover);
    QFETCH(bool, down);
    QFETCH(QColor, fill);
    QFETCH(QColor, text);

    Button button(QStringLiteral("Play"), {}, primary);
    button.hover = hover;
    button.setDown(down);
    QCOMPARE(button.current_fill(), fill);
    QCOMPARE(button.current_fill().alpha(), 255);
    QCOMPARE(button.current_text_color(), text);
}

void TestUi::disabledButtonIgnoresHover_data() {
    QTest::addColumn<bool>("primary");
    QTest::addColumn<double>("hover");

    QTest::newRow("normal resting") << false << 0.0;
    QTest::newRow("normal hovered") << false << 1.0;
    QTest::newRow("primary halfway") << true << 0.5;
}

void TestUi::disabledButtonIgnoresHover() {
    QFETCH(bool, primary);
    QFETCH(double, hover);

    Button button(QStringLiteral("Export copies"), {}, primary);
    button.hover = hover;
    button.set_base_color(QStringLiteral("#102030"));
    button.set_text_color(QStringLiteral("#405060"));
    button.setEnabled(false);
    QCOMPARE(button.current_fill(), QColor("#eef0f5"));
    QCOMPARE(button.current_text_color(), QColor("#a0a8ba"));

    button.set_disabled_base_color(QStringLiteral("#223344"));
    button.set_disabled_text_color(QStringLiteral("white"));
    QCOMPARE(button.current_fill(), QColor("#223344"));
    QCOMPARE(button.current_text_color(), QColor(Qt::white));
}

void TestUi::overridesReplaceDefaults() {
    Button button(QStringLiteral("Apply"), {}, true);
    button.set_base_color(QStringLiteral("white"));
    button.set_hover_color(QStringLiteral("#000000"));
    button.set_text_color(QStringLiteral("#112233"));

    QCOMPARE(button.current_fill(), QColor(Qt::white));
    QCOMPARE(button.current_text_color(), QColor("#112233"));
    button.hover = 1.0;
    QCOMPARE(button.current_fill(), QColor(Qt::black));
    button.hover = 0.5;
    QCOMPARE(button.current_fill(), QColor(128, 128, 128)); // 127.5 -> 128

    // Turning a button primary later keeps the overrides that were set.
    button.primary = false;
    QCOMPARE(button.current_text_color(), QColor("#112233"));
    button.text_color.reset();
    QCOMPARE(button.current_text_color(), QColor("#424a65"));
}

void TestUi::borderOutlineSetAndCleared() {
    Button button(QStringLiteral("Reset"));
    button.resize(100, 38);
    QCOMPARE(button.outline_pen().style(), Qt::NoPen);
    // The fill starts one pixel in, so the outermost row stays empty without an outline.
    QCOMPARE(render(&button).pixelColor(50, 0).alpha(), 0);

    button.set_border_color(QStringLiteral("#c03030"));
    QCOMPARE(button.outline_pen().style(), Qt::SolidLine);
    QCOMPARE(button.outline_pen().width(), 1);
    QCOMPARE(button.outline_pen().color(), QColor("#c03030"));
    const QColor edge = render(&button).pixelColor(50, 0);
    QVERIFY2(edge.alpha() > 0, "outline missing from the painted edge");
    QVERIFY(edge.red() > edge.green());

    button.clear_border_color();
    QVERIFY(!button.border_color);
    QCOMPARE(button.outline_pen().style(), Qt::NoPen);
    QCOMPARE(render(&button).pixelColor(50, 0).alpha(), 0);
}

void TestUi::heldDownPaintsFullHoverFill() {
    Button button(QStringLiteral("Hold"));
    button.resize(100, 38);
    QCOMPARE(render(&button).pixelColor(4, 19), QColor("#f0f2f8"));

    button.setDown(true);
    QCOMPARE(button.hover, 0.0);
    QCOMPARE(render(&button).pixelColor(4, 19), QColor("#e4e5f6"));
}

void TestUi::spaceOnFocusedButtonShowsRingAndClicks() {
    int clicks = 0;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new Button(QStringLiteral("Play"), [&clicks] { ++clicks; });
    button->set_border_color(QStringLiteral("#c03030"));
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    QVERIFY(button->hasFocus());

    QTest::keyPress(button, Qt::Key_Space);
    QVERIFY(button->isDown());
    QCOMPARE(button->hover, 0.0);
    QCOMPARE(button->current_fill(), QColor("#e4e5f6"));
    // The ring shows even though a border override is set.
    QCOMPARE(button->outline_pen().color(), QColor("#aaa4f4"));
    QCOMPARE(button->outline_pen().width(), 2);
    QCOMPARE(clicks, 0);

    QTest::keyRelease(button, Qt::Key_Space);
    QCOMPARE(clicks, 1);
    QCOMPARE(button->current_fill(), QColor("#f0f2f8"));
}

void TestUi::mouseClickRunsCallback() {
    int clicks = 0;
    Button with(QStringLiteral("Go"), [&clicks] { ++clicks; });
    with.resize(80, 38);
    QTest::mouseClick(&with, Qt::LeftButton);
    QTest::mouseClick(&with, Qt::LeftButton);
    QCOMPARE(clicks, 2);

    Button without(QStringLiteral("Idle"));
    without.resize(80, 38);
    QSignalSpy clicked(&without, &QAbstractButton::clicked);
    QTest::mouseClick(&without, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
}

void TestUi::hoverTransitionContinuesFromInterruptedValue() {
    // The animation's clock only advances with the event loop, which never runs here, so
    // setCurrentTime alone decides where it stands.
    Button button(QStringLiteral("Hover"));
    const auto near = [](double a, double b) { return std::abs(a - b) < 1e-9; };

    send_enter(&button);
    QCOMPARE(button.anim->state(), QAbstractAnimation::Running);
    QCOMPARE(button.anim->startValue().toDouble(), 0.0);
    QCOMPARE(button.anim->endValue().toDouble(), 1.0);
    button.anim->setCurrentTime(70);
    QVERIFY2(near(button.hover, 0.5), qPrintable(QString::number(button.hover)));
    QCOMPARE(button.current_fill(), QColor(234, 236, 247));

    send_leave(&button);
    QCOMPARE(button.anim->state(), QAbstractAnimation::Running);
    QCOMPARE(button.anim->currentTime(), 0);
    QCOMPARE(button.anim->duration(), 140);
    QVERIFY(near(button.anim->startValue().toDouble(), 0.5));
    QCOMPARE(button.anim->endValue().toDouble(), 0.0);
    QVERIFY2(near(button.hover, 0.5), "leaving must not jump");
    button.anim->setCurrentTime(70);
    QVERIFY(near(button.hover, 0.25));
    button.anim->setCurrentTime(140);
    QCOMPARE(button.hover, 0.0);
    QCOMPARE(button.anim->state(), QAbstractAnimation::Stopped);

    // A short remaining distance still takes the full duration.
    send_enter(&button);
    button.anim->setCurrentTime(126);
    QVERIFY(near(button.hover, 0.9));
    send_enter(&button);
    QCOMPARE(button.anim->duration(), 140);
    button.anim->setCurrentTime(70);
    QVERIFY(near(button.hover, 0.95));
}

void TestUi::fadeInLeavesOffscreenWindowOpaque() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QWidget window;
    window.show();
    pelmora::fade_in(&window);
    QCOMPARE(window.windowOpacity(), 1.0);
    QVERIFY(window.findChildren<QPropertyAnimation*>().isEmpty());
}

QTEST_MAIN(TestUi)
#include "tst_ui.moc"
