/*
 * Checks the application style sheet, the font setup, and the label, card and button helpers by
 * what they paint and report. Sheet tests put widgets under a window that carries the sheet,
 * render them alone and read pixels whose colour a single rule decides. Button tests set the hover
 * value directly or move the animation's clock by hand, then compare the resulting fill, text
 * colour and outline. The focus tests need a window that really becomes active. The font test
 * cleans up the environment and the registered fonts, but the application font it sets stays in
 * force for the tests that run after it.
 */
#include "button_hover.h"
#include "gui/look/ui.h"
#include "widget_parts.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEnterEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidget>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

using pelmora::Button;
using pelmora::test::hover_at;
using pelmora::test::only;

namespace {

struct Rule {
    QString selector;
    QString declarations;
};

// Splits "selector { declarations }" lines; an empty list when a line breaks that form.
QList<Rule> parse_rules(const QString& sheet) {
    QList<Rule> rules;
    // Drops the first and last characters, which styleIsOneRulePerLine has already checked to be
    // newlines. Left in, they would give empty first and last lines, which the form check below
    // rejects.
    const QStringList lines = sheet.mid(1, sheet.size() - 2).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype open = line.indexOf(QLatin1String(" { "));
        if (open < 0 || !line.endsWith(QLatin1String(" }"))) return {};
        // For "QLabel { color: red; }" open is 6 and the line has 22 characters, so the
        // declarations start at 9 and run for 22 - 6 - 5 = 11 characters: "color: red;". The 5 is
        // the three characters of " { " plus the two of " }".
        rules.append({line.left(open), line.mid(open + 3, line.size() - open - 5)});
    }
    return rules;
}

// sendEvent delivers the event before it returns, so the widget has reacted by the next line
// without a real pointer or a running event loop.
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
    // The format is not premultiplied, so pixelColor gives back the painted colour unscaled even
    // where alpha is below 255.
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The tests that use this need the DejaVu fonts installed in this folder; otherwise the copy or
// the registration fails and the test stops there.
QString font_path(const char* file) {
    return QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(file);
}

// Puts an environment variable back when the scope ends, including when a failed QVERIFY returns
// early. It keeps the name as a bare pointer, so the string must outlive the guard; a literal
// does.
class EnvGuard {
  public:
    // Whether the variable was set is remembered apart from its value, because qgetenv gives an
    // empty array both for an unset variable and for an empty one, and the destructor has to tell
    // them apart.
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

// The look each rule of the application style sheet gives, checked on what the widgets
// paint: a widget of the kind is made inside a window carrying the sheet, rendered
// alone, and read at a place where one rule decides the colour.
struct Look {
    const char* name;
    // A null result means the window itself is to be examined, which styleLooks then grabs with
    // its background.
    std::function<QWidget*(QWidget* parent)> make; // a polished widget of the kind
    // A null point stands for the middle of the widget, worked out after its size is known.
    // QPoint(0, 0) is null too, so the top left pixel cannot be asked for.
    QPoint at;
    QColor expected;
};

// The zero alpha is what styleLooks goes by: it then checks just the alpha of the pixel and
// ignores the red, green and blue parts.
const QColor NO_PAINT(0, 0, 0, 0);

// The widgets are created when a make function is called, not when the list is built, so building
// the list repeatedly is cheap and needs no window. Sample points are chosen away from text,
// rounded corners and neighbouring parts, so changing a size here may mean moving its point as
// well.
QList<Look> looks() {
    return {
        {"window background", [](QWidget*) { return nullptr; }, {5, 5}, QColor("#f4f6fb")},
        {"dialog background",
         [](QWidget* parent) {
             // Parented to the window so that the sheet reaches it, while a QDialog stays a
             // top-level window with a background of its own.
             auto* dialog = new QDialog(parent->window());
             dialog->resize(60, 40);
             return dialog;
         },
         {30, 20},
         QColor("#f4f6fb")},
        {"message box background",
         [](QWidget* parent) {
             auto* box = new QMessageBox(parent->window());
             box->resize(200, 100);
             return box;
         },
         {3, 3},
         QColor("#f4f6fb")},
        {"label paints no background, even when asked to fill it",
         [](QWidget* parent) {
             // The text is empty so that the middle of the label could show nothing but a
             // background.
             auto* l = new QLabel(QString(), parent);
             l->setAutoFillBackground(true);
             l->resize(40, 20);
             return l;
         },
         {20, 10},
         NO_PAINT},
        {"label text is ink",
         [](QWidget* parent) {
             // A full block, so that the middle of the glyph is the text colour unblended.
             auto* l = new QLabel(QStringLiteral("\u2588\u2588"), parent);
             // At its size hint the label fits its text closely, so the middle of the widget,
             // which the null point below selects, lies within the blocks.
             l->resize(l->sizeHint());
             return l;
         },
         {},
         QColor("#182337")},
        {"card border",
         [](QWidget* parent) {
             QFrame* c = pelmora::card();
             // card() takes no parent, so it has to be put under the window's tree here before the
             // sheet can apply to it.
             c->setParent(parent);
             c->resize(120, 80);
             return c;
         },
         {60, 0},
         QColor("#e7ebf3")},
        {"line edit field",
         [](QWidget* parent) {
             auto* e = new QLineEdit(parent);
             e->resize(160, 40);
             return e;
         },
         {80, 20},
         QColor("#f7f8fc")},
        {"line edit border",
         [](QWidget* parent) {
             auto* e = new QLineEdit(parent);
             e->resize(160, 40);
             return e;
         },
         {80, 0},
         QColor("#e7ebf3")},
        {"spin box field",
         [](QWidget* parent) {
             auto* b = new QSpinBox(parent);
             // Moves the number to the right, clear of the sample point at x 6.
             b->setAlignment(Qt::AlignRight);
             b->resize(120, 44);
             return b;
         },
         {6, 22},
         QColor(Qt::white)},
        {"spin box border",
         [](QWidget* parent) {
             auto* b = new QDoubleSpinBox(parent);
             b->resize(120, 44);
             return b;
         },
         {60, 0},
         QColor("#dfe4ee")},
        {"combo box field",
         [](QWidget* parent) {
             auto* c = new QComboBox(parent);
             c->resize(160, 40);
             return c;
         },
         {4, 20},
         QColor("#f0f2f8")},
        {"combo box border",
         [](QWidget* parent) {
             auto* c = new QComboBox(parent);
             c->resize(160, 40);
             return c;
         },
         {80, 0},
         QColor("#e3e5f1")},
        {"progress track",
         [](QWidget* parent) {
             auto* p = new QProgressBar(parent);
             p->setTextVisible(false);
             p->setRange(0, 100);
             // A quarter of 200 px fills about 50 px, so x 150 lies on the bare track.
             p->setValue(25);
             p->resize(200, 6);
             return p;
         },
         {150, 3},
         QColor("#e9ecf5")},
        {"progress chunk",
         [](QWidget* parent) {
             auto* p = new QProgressBar(parent);
             p->setTextVisible(false);
             p->setRange(0, 100);
             // Half of 200 px fills about 100 px, so x 40 lies well inside the chunk.
             p->setValue(50);
             p->resize(200, 6);
             return p;
         },
         {40, 3},
         QColor("#7770e9")},
        {"vertical scroll handle",
         [](QWidget* parent) {
             auto* b = new QScrollBar(Qt::Vertical, parent);
             b->setRange(0, 100);
             // The handle takes pageStep / (range + pageStep) of the length: 100 / 200 of 200 px
             // is about 100 px. At value 0 it starts at the top, so y 60 is on it.
             b->setPageStep(100);
             b->resize(9, 200);
             return b;
         },
         {4, 60},
         QColor("#ced4e3")},
        {"vertical scroll track",
         [](QWidget* parent) {
             auto* b = new QScrollBar(Qt::Vertical, parent);
             b->setRange(0, 1000);
             // The proportional length is 200 * 10 / 1010, under 2 px, so the handle is no longer
             // than its minimum length. It sits at the top at value 0, leaving y 190 on the bare
             // track.
             b->setPageStep(10);
             b->resize(9, 200);
             return b;
         },
         {4, 190},
         NO_PAINT},
        {"horizontal scroll handle",
         [](QWidget* parent) {
             auto* b = new QScrollBar(Qt::Horizontal, parent);
             b->setRange(0, 100);
             // Same sum as for the vertical bar: the handle covers about the left 100 px, and x 60
             // falls on it.
             b->setPageStep(100);
             b->resize(200, 9);
             return b;
         },
         {60, 4},
         QColor("#ced4e3")},
        {"horizontal scroll track",
         [](QWidget* parent) {
             auto* b = new QScrollBar(Qt::Horizontal, parent);
             b->setRange(0, 1000);
             // As with the vertical track, the handle is short and rests at the start, far from x
             // 190.
             b->setPageStep(10);
             b->resize(200, 9);
             return b;
         },
         {190, 4},
         NO_PAINT},
        {"list view paints no background or border",
         [](QWidget* parent) {
             // Sampled at x 0, the left edge, where a border would show if there were one.
             auto* v = new QListView(parent);
             v->resize(100, 80);
             return v;
         },
         {0, 40},
         NO_PAINT},
    };
}

} // namespace

class TestUi : public QObject {
    Q_OBJECT

  private slots:
    void styleIsOneRulePerLine();
    void styleLooks_data();
    void styleLooks();
    void focusedLineEditLooks();
    void tableLooks();
    void toolTipLooks();
    void styleSizes();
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
    // A second newline at the end would leave an empty last line, which parse_rules takes as a
    // broken form.
    QVERIFY(!sheet.endsWith(QLatin1String("\n\n")));
    // The count has to be updated when a rule is added or removed. A single malformed line makes
    // parse_rules return an empty list, so the size is then 0 rather than 24.
    QCOMPARE(parse_rules(sheet).size(), 25);
}

void TestUi::styleLooks_data() {
    QTest::addColumn<int>("index");
    const QList<Look> all = looks();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(all[i].name) << i;
}

void TestUi::styleLooks() {
    QFETCH(int, index);
    // A copy, because looks() returns a temporary list that is gone after this statement; a
    // reference into it would dangle.
    const Look look = looks()[index];

    QMainWindow window;
    window.setStyleSheet(QString::fromUtf8(pelmora::STYLE));
    auto* central = new QWidget;
    window.setCentralWidget(central);
    window.resize(400, 300);
    QWidget* widget = look.make(central);
    QImage image;
    QPoint at = look.at;
    if (!widget) {
        window.ensurePolished();
        // render() leaves out the window background, which is the very thing wanted here, so the
        // window is grabbed instead.
        image = window.grab().toImage();
    } else {
        // The window is never shown in this test, so the widget is polished explicitly to have the
        // sheet's rules applied before it is painted.
        widget->ensurePolished();
        image = render(widget);
        if (at.isNull()) at = QPoint(widget->width() / 2, widget->height() / 2);
    }
    // Reading outside the image would give an invalid colour and a confusing mismatch, so a bad
    // sample point is reported as such.
    QVERIFY(image.rect().contains(at));
    const QColor got = image.pixelColor(at);
    // A fully transparent pixel has no meaningful colour, so its alpha is the whole test. For
    // painted pixels alpha is part of the compared name, so a half-transparent fill fails too.
    if (look.expected.alpha() == 0)
        QVERIFY2(got.alpha() == 0, qPrintable(got.name(QColor::HexArgb)));
    else
        QCOMPARE(got.name(QColor::HexArgb), look.expected.name(QColor::HexArgb));
}

void TestUi::focusedLineEditLooks() {
    QMainWindow window;
    window.setStyleSheet(QString::fromUtf8(pelmora::STYLE));
    auto* central = new QWidget;
    window.setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    auto* field = new QLineEdit;
    auto* other = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    // A widget reports focus only while its window is active, so the test waits for activation
    // before giving focus to the field.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QVERIFY(field->hasFocus());
    // The sizes are set after the window is shown, because the layout gives the fields its own
    // geometry on showing. The points then match those of the line edit entries in looks().
    field->resize(160, 40);
    other->resize(160, 40);

    // Focus whitens the field and turns its border violet; the other field keeps its look.
    const QImage focused = render(field);
    QCOMPARE(focused.pixelColor(80, 20), QColor(Qt::white));
    QCOMPARE(focused.pixelColor(80, 0), QColor("#827bf0"));
    const QImage resting = render(other);
    QCOMPARE(resting.pixelColor(80, 20), QColor("#f7f8fc"));
    QCOMPARE(resting.pixelColor(80, 0), QColor("#e7ebf3"));
}

void TestUi::tableLooks() {
    QMainWindow window;
    window.setStyleSheet(QString::fromUtf8(pelmora::STYLE));
    auto* table = new QTableWidget(4, 2);
    window.setCentralWidget(table);
    table->setAlternatingRowColors(true);
    table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Peak")});
    // With the row header hidden, the cells start at the left edge of the table, so x needs no
    // offset for it.
    table->verticalHeader()->hide();
    // The items have no text, so a sample in the middle of a cell sees the cell background.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 2; ++column)
            table->setItem(row, column, new QTableWidgetItem);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    table->selectRow(2);

    const QImage image = render(table);
    QHeaderView* header = table->horizontalHeader();
    const int x = table->columnViewportPosition(0) + 40;
    // rowViewportPosition counts from the top of the viewport, which begins below the header,
    // while the image covers the whole table. The header height makes up the difference.
    const auto row_y = [&](int row) { return header->height() + table->rowViewportPosition(row); };
    const int middle = table->rowHeight(0) / 2;
    // Row 0 shows the plain background, row 1 the alternate one and row 2 the selection. Row 2
    // would otherwise be a plain row, so its colour can come only from being selected.
    QCOMPARE(image.pixelColor(x, row_y(0) + middle), QColor(Qt::white));
    QCOMPARE(image.pixelColor(x, row_y(1) + middle), QColor("#fafbfe"));
    QCOMPARE(image.pixelColor(x, row_y(2) + middle), QColor("#eeedfd"));
    // Each cell ends in a hairline.
    QCOMPARE(image.pixelColor(x, row_y(0) + table->rowHeight(0) - 1), QColor("#f0f2f7"));
    // The header: a pale band with a hairline under it, in 11 px demi-bold grey text.
    QCOMPARE(image.pixelColor(x, 3), QColor("#f9fafe"));
    QCOMPARE(image.pixelColor(x, header->height() - 1), QColor("#e7ebf3"));
}

void TestUi::toolTipLooks() {
    QMainWindow window;
    window.setStyleSheet(QString::fromUtf8(pelmora::STYLE));
    auto* central = new QWidget;
    window.setCentralWidget(central);
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Passing central ties the tip to a widget under the window's sheet; without a widget the tip
    // would not pick up that sheet.
    QToolTip::showText(central->mapToGlobal(QPoint(10, 10)), QStringLiteral("Tip"), central);
    QWidget* tip = nullptr;
    // The tip's class is private to Qt, so it is looked up by class name among the top-level
    // windows. QTRY_VERIFY repeats the search while events are processed, and stores the match in
    // tip for the checks below.
    QTRY_VERIFY((tip = [] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (w->inherits("QTipLabel") && w->isVisible()) return w;
                    // The cast gives both return statements the type QWidget*, which the lambda's
                    // deduced return type requires.
                    return static_cast<QWidget*>(nullptr);
                }()) != nullptr);
    const QImage image = render(tip);
    // Dark, with the 8 px padding free of text.
    QCOMPARE(image.pixelColor(3, tip->height() / 2), QColor("#20283e"));
    QToolTip::hideText();
}

void TestUi::styleSizes() {
    QMainWindow window;
    window.setStyleSheet(QString::fromUtf8(pelmora::STYLE));
    auto* central = new QWidget;
    window.setCentralWidget(central);
    auto* progress = new QProgressBar(central);
    auto* vertical = new QScrollBar(Qt::Vertical, central);
    auto* horizontal = new QScrollBar(Qt::Horizontal, central);
    auto* combo = new QComboBox(central);
    combo->resize(160, 40);
    // Size rules take effect on polishing, and this window is not shown, so polishing is asked for
    // here. The list type is spelled out because the pointers have different types and none could
    // be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{progress, vertical, horizontal, combo})
        w->ensurePolished();

    // A 6 px progress track; 9 px scroll bars without arrow buttons; a 20 px drop-down area.
    QCOMPARE(progress->minimumHeight(), 6);
    QCOMPARE(progress->maximumHeight(), 6);
    QCOMPARE(vertical->sizeHint().width(), 9);
    QCOMPARE(horizontal->sizeHint().height(), 9);
    // The option is filled by hand because initStyleOption is protected. initFrom copies general
    // widget state such as the rectangle, but not the orientation, which is set separately.
    QStyleOptionSlider bar;
    bar.initFrom(vertical);
    bar.orientation = Qt::Vertical;
    // An absent button may come back as an empty or an invalid rectangle, so a height of zero or
    // less is accepted.
    QVERIFY(vertical->style()
                ->subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarAddLine, vertical)
                .height() <= 0);
    QStyleOptionComboBox drop;
    drop.initFrom(combo);
    QCOMPARE(
        combo->style()->subControlRect(QStyle::CC_ComboBox, &drop, QStyle::SC_ComboBoxArrow, combo).width(),
        20);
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
    // This frame has the same object name but sits two levels below a dialog instead of directly
    // under the central widget. A rule that matched by name alone would colour both frames.
    auto* places = new QFrame(new QWidget(dialog));
    places->setObjectName(QStringLiteral("sidebar"));
    places->resize(40, 40);
    plain->ensurePolished();
    sidebar->ensurePolished();
    places->ensurePolished();

    QCOMPARE(plain->font().pixelSize(), 13);
    QCOMPARE(plain->palette().color(QPalette::WindowText), QColor(pelmora::INK));
    QCOMPARE(render(sidebar).pixelColor(20, 20), QColor("#181d32"));
    // The exact colour does not matter here, just that the dark sidebar fill has not reached this
    // frame.
    QVERIFY(render(places).pixelColor(20, 20) != QColor("#181d32"));
}

void TestUi::setupFontsRegistersPresentFiles_data() {
    QTest::addColumn<bool>("viaWindir");

    QTest::newRow("WINDIR names the folder") << true;
    QTest::newRow("WINDIR unset falls back to C:/Windows") << false;
}

// Builds a throwaway Windows folder holding two renamed fonts, points setup_fonts at it through
// WINDIR or through the fallback path, and then works out from the font ids which files were
// registered and in what order.
void TestUi::setupFontsRegistersPresentFiles() {
    QFETCH(bool, viaWindir);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // For the fallback case "C:/Windows" is created as an ordinary folder inside the temporary
    // root, to be found once that root is the current directory.
    const QString windows = viaWindir ? root.filePath(QStringLiteral("win")) : root.filePath("C:/Windows");
    const QDir fonts(windows + QStringLiteral("/Fonts"));
    QVERIFY(QDir().mkpath(fonts.path()));
    // Two stand-ins with recognisable families; the two files in between are missing.
    QVERIFY(QFile::copy(font_path("DejaVuSansMono.ttf"), fonts.filePath("segoeui.ttf")));
    QVERIFY(QFile::copy(font_path("DejaVuSerif.ttf"), fonts.filePath("seguisym.ttf")));

    // Declared before the variable is changed, so that it records the original state and restores
    // it when the test returns.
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
    // The current directory belongs to the whole process, so it is put back as soon as setup_fonts
    // has run and before the temporary folder is removed.
    QDir::setCurrent(cwd);

    const QStringList first = QFontDatabase::applicationFontFamilies(probe + 1);
    const QStringList second = QFontDatabase::applicationFontFamilies(probe + 2);
    const QStringList beyond = QFontDatabase::applicationFontFamilies(probe + 3);
    // The fonts are removed after their families have been read and before the comparisons, so a
    // failed comparison does not leave them registered for later tests.
    for (int id : {probe, probe + 1, probe + 2})
        QFontDatabase::removeApplicationFont(id);

    QCOMPARE(first, QStringList{QStringLiteral("DejaVu Sans Mono")});
    QCOMPARE(second, QStringList{QStringLiteral("DejaVu Serif")});
    QVERIFY(beyond.isEmpty());
    // QFont::family gives the name that was asked for, not the font that was matched, so this
    // holds on a system without Segoe UI.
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
    // The 0 and the empty string are placeholders; with useDefaults set the test does not pass
    // them on.
    QTest::newRow("defaults") << 0 << QString() << false << true
                              << "color:#182337; font-size:13px; font-weight:400;";
}

void TestUi::labelStyleSheet() {
    QFETCH(int, size);
    QFETCH(QString, color);
    QFETCH(bool, bold);
    QFETCH(bool, useDefaults);
    QFETCH(QString, sheet);

    // The defaults row calls label() with the text alone, because passing the expected values
    // explicitly would not exercise the default arguments.
    std::unique_ptr<QLabel> made(useDefaults ? pelmora::label(QStringLiteral("Analysis"))
                                             : pelmora::label(QStringLiteral("Analysis"), size, color, bold));
    QCOMPARE(made->text(), QStringLiteral("Analysis"));
    QCOMPARE(made->styleSheet(), sheet);
}

// The size and weight made by label() live in its own style sheet, so replacing that sheet drops
// them and the window's 13 px and normal weight take over. Code that recolours such a label has to
// state size and weight again.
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
    // The panel arrives without children or a layout, so the caller is free to install its own; a
    // QWidget accepts a new layout only while it has none.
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
    QVERIFY(!normal.primary());
    QCOMPARE(normal.hover(), 0.0);
    QCOMPARE(normal.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(normal.minimumHeight(), 38);
    QCOMPARE(normal.findChildren<QVariantAnimation*>().size(), 1);
    QCOMPARE(only<QVariantAnimation>(&normal)->parent(), &normal);
    QCOMPARE(only<QVariantAnimation>(&normal)->duration(), 140);
    QCOMPARE(only<QVariantAnimation>(&normal)->easingCurve().type(), QEasingCurve::Linear);
    QCOMPARE(normal.focusPolicy(), Qt::StrongFocus);
    // An unset override means the default colour applies, so a fresh button must have none of the
    // six set.
    QVERIFY(!normal.base_color() && !normal.hover_color() && !normal.text_color() && !normal.border_color() &&
            !normal.disabled_base_color() && !normal.disabled_text_color());

    // Declared before the button so that it is destroyed after it. In the other order the parent
    // would try to delete a child that lives on the stack.
    QWidget parent;
    Button primary(QStringLiteral("Export copies"), {}, true, &parent);
    QVERIFY(primary.primary());
    QCOMPARE(primary.parentWidget(), &parent);
}

void TestUi::buttonMinimumWidthUsesInheritedFont_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("parentPixelSize");

    // A parent pixel size of 0 means the default font is left as it is.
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
    // Set before the button is created, so the constructor already has to measure with the font
    // inherited from its parent.
    if (parentPixelSize > 0) font.setPixelSize(parentPixelSize);
    parent.setFont(font);

    Button button(text, {}, false, &parent);
    QCOMPARE(button.minimumHeight(), 38);
    // Measured in the demi-bold the label is painted with.
    QFont painted = font;
    painted.setWeight(QFont::DemiBold);
    // An empty text has an advance of 0, so that row expects exactly 32.
    QCOMPARE(button.minimumWidth(), QFontMetrics(painted).horizontalAdvance(text) + 32);
    QVERIFY(button.minimumWidth() >= QFontMetrics(font).horizontalAdvance(text) + 32);

    // A new caption or a new font is measured again; a floor holds for short texts.
    button.setText(text + QStringLiteral(" ✓ and more"));
    QCOMPARE(button.minimumWidth(), QFontMetrics(painted).horizontalAdvance(button.text()) + 32);
    QFont bigger = font;
    bigger.setPixelSize(24);
    button.setFont(bigger);
    // The button was given the font at normal weight. The demi-bold is set on the test's copy
    // afterwards, to match how the button measures.
    bigger.setWeight(QFont::DemiBold);
    QCOMPARE(button.minimumWidth(), QFontMetrics(bigger).horizontalAdvance(button.text()) + 32);
    // 2000 is wider than the measured caption, so the floor decides the width.
    button.set_minimum_floor(2000);
    QCOMPARE(button.minimumWidth(), 2000);
}

// Hover 0.0 gives the resting colour, 1.0 the hover colour, and values between blend the two
// channel by channel.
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
    // Three parts resting to one part hover: red 99 * 0.75 + 80 * 0.25 = 94.25 gives 94, green
    // 86.25 gives 86 and blue 216.75 gives 217.
    QTest::newRow("primary quarter") << true << 0.25 << false << QColor(94, 86, 217) << white;
    // Holding down gives the full hover colour whatever the hover value is, so 0.3 must not lead
    // to a blend.
    QTest::newRow("primary held down") << true << 0.3 << true << QColor("#5048c6") << white;
}

void TestUi::buttonFill() {
    QFETCH(bool, primary);
    QFETCH(double, hover);
    QFETCH(bool, down);
    QFETCH(QColor, fill);
    QFETCH(QColor, text);

    Button button(QStringLiteral("Play"), {}, primary);
    hover_at(button, hover);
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
    hover_at(button, hover);
    // The ordinary overrides are set to show that they have no effect once the button is disabled.
    // Only the two disabled overrides below change what it shows in that state.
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
    // The overrides replace the two ends of the hover blend, here white at 0.0 and black at 1.0,
    // so the blend itself still works between them.
    button.set_base_color(QStringLiteral("white"));
    button.set_hover_color(QStringLiteral("#000000"));
    button.set_text_color(QStringLiteral("#112233"));

    QCOMPARE(button.current_fill(), QColor(Qt::white));
    QCOMPARE(button.current_text_color(), QColor("#112233"));
    hover_at(button, 1.0);
    QCOMPARE(button.current_fill(), QColor(Qt::black));
    hover_at(button, 0.5);
    QCOMPARE(button.current_fill(), QColor(128, 128, 128)); // 127.5 -> 128

    // Turning a button primary later keeps the overrides that were set.
    button.set_primary(false);
    QCOMPARE(button.current_text_color(), QColor("#112233"));
    // With the override gone the colour falls back to the default of the present state. The button
    // is no longer primary, so that is the normal text colour and not white.
    button.clear_text_color();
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
    // The edge is checked for being painted and for leaning towards red, not for the exact colour,
    // which leaves room for a partly transparent edge pixel.
    const QColor edge = render(&button).pixelColor(50, 0);
    QVERIFY2(edge.alpha() > 0, "outline missing from the painted edge");
    QVERIFY(edge.red() > edge.green());

    button.clear_border_color();
    QVERIFY(!button.border_color());
    QCOMPARE(button.outline_pen().style(), Qt::NoPen);
    QCOMPARE(render(&button).pixelColor(50, 0).alpha(), 0);
}

void TestUi::heldDownPaintsFullHoverFill() {
    Button button(QStringLiteral("Hold"));
    button.resize(100, 38);
    // x 4 is close to the left edge, clear of the centred caption, and y 19 is half the height, so
    // the sample is pure fill.
    QCOMPARE(render(&button).pixelColor(4, 19), QColor("#f0f2f8"));

    button.setDown(true);
    QCOMPARE(button.hover(), 0.0);
    QCOMPARE(render(&button).pixelColor(4, 19), QColor("#e4e5f6"));
}

void TestUi::spaceOnFocusedButtonShowsRingAndClicks() {
    // Declared before the window, so the counter the callback refers to outlives the button.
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

    // Press and release are sent separately so that the held state between them can be looked at.
    // The press alone must not count as a click.
    QTest::keyPress(button, Qt::Key_Space);
    QVERIFY(button->isDown());
    QCOMPARE(button->hover(), 0.0);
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

    // With no callback given, a click must still emit the clicked signal for other listeners.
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
    // Interpolated values are floating point results, so they are compared with a small tolerance.
    // The exact end values 0.0 and 1.0 are compared directly.
    const auto near = [](double a, double b) { return std::abs(a - b) < 1e-9; };

    send_enter(&button);
    QCOMPARE(only<QVariantAnimation>(&button)->state(), QAbstractAnimation::Running);
    QCOMPARE(only<QVariantAnimation>(&button)->startValue().toDouble(), 0.0);
    QCOMPARE(only<QVariantAnimation>(&button)->endValue().toDouble(), 1.0);
    // 70 of 140 ms on a linear curve is 0.5, and the fill is the same blend as in the "normal
    // halfway" row of buttonFill_data.
    only<QVariantAnimation>(&button)->setCurrentTime(70);
    QVERIFY2(near(button.hover(), 0.5), qPrintable(QString::number(button.hover())));
    QCOMPARE(button.current_fill(), QColor(234, 236, 247));

    send_leave(&button);
    QCOMPARE(only<QVariantAnimation>(&button)->state(), QAbstractAnimation::Running);
    // Leaving starts a new run from the current value to 0.0 instead of playing the old one
    // backwards, so the clock is at 0 and the start value is 0.5. After 70 ms the hover is then
    // halfway from 0.5 to 0.0, which is 0.25.
    QCOMPARE(only<QVariantAnimation>(&button)->currentTime(), 0);
    QCOMPARE(only<QVariantAnimation>(&button)->duration(), 140);
    QVERIFY(near(only<QVariantAnimation>(&button)->startValue().toDouble(), 0.5));
    QCOMPARE(only<QVariantAnimation>(&button)->endValue().toDouble(), 0.0);
    QVERIFY2(near(button.hover(), 0.5), "leaving must not jump");
    only<QVariantAnimation>(&button)->setCurrentTime(70);
    QVERIFY(near(button.hover(), 0.25));
    only<QVariantAnimation>(&button)->setCurrentTime(140);
    QCOMPARE(button.hover(), 0.0);
    QCOMPARE(only<QVariantAnimation>(&button)->state(), QAbstractAnimation::Stopped);

    // A short remaining distance still takes the full duration.
    send_enter(&button);
    // 126 / 140 is 0.9, which leaves a distance of 0.1 to the end.
    only<QVariantAnimation>(&button)->setCurrentTime(126);
    QVERIFY(near(button.hover(), 0.9));
    send_enter(&button);
    QCOMPARE(only<QVariantAnimation>(&button)->duration(), 140);
    // Halfway through the new run from 0.9 to 1.0 gives 0.95. A duration shortened to match the
    // distance would give another value here.
    only<QVariantAnimation>(&button)->setCurrentTime(70);
    QVERIFY(near(button.hover(), 0.95));
}

// On the offscreen platform fade_in must leave the window fully opaque and create no animation
// under it. The platform is checked first because the outcome depends on it.
void TestUi::fadeInLeavesOffscreenWindowOpaque() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QWidget window;
    window.show();
    pelmora::fade_in(&window);
    QCOMPARE(window.windowOpacity(), 1.0);
    QVERIFY(window.findChildren<QPropertyAnimation*>().isEmpty());
}

// As this test class is also defined in a source file, its moc output is included after it. The
// macro also creates the QApplication that the widgets need before they can be built.
QTEST_MAIN(TestUi)
#include "tst_ui.moc"
