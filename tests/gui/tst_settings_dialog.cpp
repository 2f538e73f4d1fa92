/*
 * Builds a SettingsDialog on a fake host, drives it through its real widgets and checks what ends
 * up on screen, in the host and in the settings file. Every test starts from a new window, host
 * and dialog made in init(), with the settings file in a temporary directory deleted first. Tests
 * that need other starting values change the host or store preferences, then call open() again,
 * because the dialog takes its values when it is built. Results are read back through the host's
 * fields, a new Preferences object or the ini file itself, and warnings are collected in a list.
 */
#include "gui/settings/settings_dialog.h"
#include "gui/updates/update_controller.h"
#include "gui/updates/update_panel.h"
#include "widget_parts.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelmora;
using pelmora::test::only;
using pelmora::test::part;

namespace {

// Answers the dialog's questions from plain public fields, so a test can set the starting values
// and look at what the dialog handed back. Changing a field does not touch a dialog that is
// already open; call open() afterwards.
class FakeHost : public SettingsHost {
  public:
    // prefs is declared above controller, so it is fully built by the time its address reaches the
    // controller. Keep that order.
    explicit FakeHost(QWidget* window) : controller(new UpdateController(window, &prefs)) {}

    double threshold = 3.0;
    int margin = 0;
    bool refine = true;
    ShortcutMap map = DEFAULT_KEYS;
    Preferences prefs;
    UpdateController* controller;
    // Counts the calls from the dialog. The tests expect exactly 1 after a successful Save and 0
    // after Cancel or a refused Save.
    int undo_syncs = 0;

    DetectionSettings detection() const override {
        // The braces fill the leading fields with threshold and margin, which the tests read as
        // sensitivity and margin_ms. refine is assigned by name, so its position in the struct
        // does not matter here.
        DetectionSettings d{threshold, margin};
        d.refine = refine;
        return d;
    }
    const ShortcutMap& shortcut_map() const override { return map; }
    void set_shortcut_map(const ShortcutMap& m) override { map = m; }
    Preferences& settings_store() override { return prefs; }
    void sync_undo_buttons() override { ++undo_syncs; }
    UpdateController* update_controller() const override { return controller; }
};

// Gives the keys in the order the map iterates, and the tests compare that order too. A map
// written as left Q, right W, undo E, previous R, next T must come back as Q, W, E, R, T, so the
// map has to keep insertion order; sorting by action name would give Q, T, R, W, E.
QStringList keys_of(const ShortcutMap& map) {
    QStringList keys;
    for (const auto& [action, key] : map)
        keys << key;
    return keys;
}

// Searches all descendants and returns the first match, or null when there is none. Several
// steppers share the same accessible names, so pass a root that holds just the one you want.
Button* button_named(QWidget* root, const QString& accessible) {
    for (Button* b : root->findChildren<Button*>())
        if (b->accessibleName() == accessible) return b;
    return nullptr;
}

} // namespace

// QtTest calls the private slots by itself: initTestCase() once, then init() and cleanup() around
// each test, and around each row when a function with the same name plus _data supplies rows. No
// test may therefore count on what another one left behind.
class TestSettingsDialog : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QString ini;
    // Declared in the order they depend on each other, so that even implicit destruction takes the
    // dialog first, then the host, then the window.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<SettingsDialog> dialog;
    // Title and text of each warning, in the order they were raised.
    QList<QPair<QString, QString>> warnings;

    // Replaces the current dialog with one that reads the host's present values. The new dialog is
    // built before the old one is destroyed, so both exist for a moment unless the caller resets
    // the old one first. The warning hook belongs to the dialog and has to be installed again each
    // time.
    void open() {
        dialog = std::make_unique<SettingsDialog>(window.get(), host.get());
        dialog->set_warning([this](const QString& t, const QString& m) { warnings.append({t, m}); });
    }

  private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        ini = home.filePath("settings.ini");
        // Must be set before the first Preferences is built, which happens with the host in
        // init(). It points the stored settings at the temporary file, where the tests can read
        // them back.
        qputenv("PELMORA_SETTINGS", ini.toLocal8Bit());
    }
    void init() {
        // Removed before the host creates its Preferences, so that keys saved by the previous test
        // or row cannot show up as starting values.
        QFile::remove(ini);
        warnings.clear();
        window = std::make_unique<QWidget>();
        host = std::make_unique<FakeHost>(window.get());
        // Paused before the dialog exists, so the update state does not move on its own during a
        // test; the test that needs an event posts it and calls poll() itself.
        host->controller->jobs().pause();
        // Both values differ from the defaults of 3.0 and 0, so a dialog that ignored the host and
        // showed its defaults would fail.
        host->threshold = 4.5;
        host->margin = 75;
        open();
    }
    // The order matters. The window is the dialog's parent, so destroying it first would delete
    // the dialog too, and the dialog's unique_ptr would then delete it a second time. The dialog
    // also holds a pointer to the host.
    void cleanup() {
        // One test has already called cleanup() on this same dialog, so SettingsDialog::cleanup()
        // has to put up with being called twice.
        if (dialog) dialog->cleanup();
        dialog.reset();
        host.reset();
        window.reset();
    }

    // "Keep whole words" starts as the window's setting and goes back with the others.
    void keep_whole_words_data() {
        QTest::addColumn<bool>("initial");
        QTest::newRow("on, switched off") << true;
        QTest::newRow("off, switched on") << false;
    }
    // Runs once from each starting state: from on, the click must give off, and from off it must
    // give on. The threshold and margin are checked afterwards to show that the switch changes
    // nothing but its own field.
    void keep_whole_words() {
        QFETCH(bool, initial);
        dialog.reset();
        host->refine = initial;
        open();
        auto* toggle = part<SettingsToggle>(dialog.get(), "keepWholeWords");
        QCOMPARE(toggle->isChecked(), initial);
        QCOMPARE(dialog->detection_settings().refine, initial);
        // A mouse event rather than setChecked(), so that the toggle's own click handling is
        // tested as well.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggle->isChecked(), !initial);
        const DetectionSettings d = dialog->detection_settings();
        QCOMPARE(d.refine, !initial);
        QCOMPARE(d.sensitivity, 4.5);
        QCOMPARE(d.margin_ms, 75);
    }

    // Checks a dialog nobody has touched yet: its look, its sections, the values taken from the
    // host and the wording of its labels.
    void construction() {
        QCOMPARE(dialog->objectName(), QString("rarazoSettings"));
        QCOMPARE(dialog->windowTitle(), QString("Settings · Pelmora"));
        QCOMPARE(dialog->styleSheet(), QString::fromUtf8(SETTINGS_STYLE));
        QCOMPARE(dialog->palette().color(QPalette::Window), QColor("#f4f6fb"));
        QCOMPARE(dialog->palette().color(QPalette::Highlight), QColor("#635bdf"));
        QVERIFY(dialog->autoFillBackground());
        QCOMPARE(dialog->parentWidget(), window.get());

        QStringList captions, names;
        // The order of names is the order of the sections: 0 Detection, 1 Keyboard, 2 Updates, 3
        // Export. Other tests use these indexes directly.
        for (const char* name :
             {"settingsDetection", "settingsKeyboard", "settingsUpdates", "settingsExport"}) {
            Button* b = part<Button>(dialog.get(), name);
            captions << b->text();
            names << b->objectName();
            QVERIFY(b->isCheckable());
        }
        // The extra parentheses are needed because the preprocessor does not treat braces as
        // grouping and would split the macro's arguments at the commas inside them.
        QCOMPARE(captions, (QStringList{"Detection", "Keyboard", "Updates", "Export"}));
        QCOMPARE(names,
                 (QStringList{"settingsDetection", "settingsKeyboard", "settingsUpdates", "settingsExport"}));
        QVERIFY(dialog->findChild<QStackedWidget*>(QStringLiteral("settingsSections")));
        QCOMPARE(part<QStackedWidget>(dialog.get(), "settingsSections")->count(), 4);
        for (int i = 0; i < 4; ++i) {
            // Each section must be a scroll area with the page inside it. If the cast gives null,
            // QVERIFY leaves the test before the pointer is used.
            auto* scroll =
                qobject_cast<QScrollArea*>(part<QStackedWidget>(dialog.get(), "settingsSections")->widget(i));
            QVERIFY(scroll);
            QVERIFY(scroll->widgetResizable());
            QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(scroll->viewport()->objectName(), QString("settingsScrollViewport"));
            QCOMPARE(scroll->widget()->objectName(), QString("settingsPage"));
        }
        // The Updates page is the UpdatePanel itself, placed directly in the scroll area with no
        // page widget around it.
        QCOMPARE(qobject_cast<QScrollArea*>(part<QStackedWidget>(dialog.get(), "settingsSections")->widget(2))
                     ->widget(),
                 only<UpdatePanel>(dialog.get()));
        QCOMPARE(only<UpdatePanel>(dialog.get())->update_controller(), host->controller);

        // Opens on Detection, its button selected.
        QCOMPARE(part<QStackedWidget>(dialog.get(), "settingsSections")->currentIndex(), 0);
        QVERIFY(part<Button>(dialog.get(), "settingsDetection")->isChecked());
        // Colours are optional values. The selected button has a border colour, while an
        // unselected one has none at all, which is why the last check tests for absence instead of
        // comparing.
        QCOMPARE(*part<Button>(dialog.get(), "settingsDetection")->base_color(), QColor("#ffffff"));
        QCOMPARE(*part<Button>(dialog.get(), "settingsDetection")->border_color(), QColor("#d3ceef"));
        QCOMPARE(*part<Button>(dialog.get(), "settingsKeyboard")->base_color(), QColor("#e7ecf5"));
        QVERIFY(!part<Button>(dialog.get(), "settingsKeyboard")->border_color());

        // The current values, shown with their units.
        QCOMPARE(part<QDoubleSpinBox>(dialog.get(), "noiseThreshold")->value(), 4.5);
        // The threshold always shows two decimals, so 4.5 reads as 4.50, and a positive margin
        // carries a plus sign.
        QCOMPARE(part<QDoubleSpinBox>(dialog.get(), "noiseThreshold")->text(), QString("4.50 ×"));
        QCOMPARE(part<QSpinBox>(dialog.get(), "sentenceMargin")->value(), 75);
        QCOMPARE(part<QSpinBox>(dialog.get(), "sentenceMargin")->text(), QString("+75 ms"));
        QCOMPARE(part<QSlider>(dialog.get(), "sentenceMarginSlider")->value(), 75);
        QVERIFY(dialog->findChild<QSlider*>(QStringLiteral("sentenceMarginSlider")));
        QCOMPARE(part<QSlider>(dialog.get(), "sentenceMarginSlider")->pageStep(), 50);
        QCOMPARE(part<QDoubleSpinBox>(dialog.get(), "noiseThreshold")->buttonSymbols(),
                 QAbstractSpinBox::NoButtons);
        QCOMPARE(part<QDoubleSpinBox>(dialog.get(), "noiseThreshold")->width(), 110);

        // Looks for each text among all labels in the dialog, whichever section they are on. A
        // label must match as a whole, not just contain the text, and a failure prints the text
        // that was not found.
        QStringList texts;
        for (QLabel* l : dialog->findChildren<QLabel*>())
            texts << l->text();
        for (const char* expected :
             {"Settings", "Make Pelmora work your way.", "Sentence detection",
              "Default: 3.00 × background noise", "−300 ms · Trim", "0 · Automatic", "+300 ms · Expand",
              "Keyboard shortcuts", "Silence before IN", "Open the preceding recording. Default: Arrow Up.",
              "Changes to detection apply on your next analysis.",
              "Shortcuts work on the active recording in either editor. You can type normally in text "
              "fields.",
              "Manual boundaries stay as selected. Recording length stays unchanged.", "Sentence boundaries",
              "Keep whole words", "Nudge IN earlier",
              "Move IN 10 ms earlier; with Shift, 100 ms. Default: A.", "Zoom to selection"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        // Between the six shortcut rows, and between the eight boundary rows of their own card.
        QCOMPARE(dialog->findChildren<QFrame*>("settingsDivider").size(), 5 + 7);
        // Threshold, whole words, margin and the language card; the two keyboard cards; the
        // two update cards; the three export cards.
        QCOMPARE(dialog->findChildren<QFrame*>("settingsCard").size(), 11);
    }

    // Follows the keyboard focus as well as the visible page: it starts on the Detection button
    // and moves to the section button that is clicked.
    void navigation_and_focus() {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // QApplication::focusWidget() returns null while no window of the application is active,
        // so the test waits for activation before asking.
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        QCOMPARE(QApplication::focusWidget(), part<Button>(dialog.get(), "settingsDetection"));
        QTest::mouseClick(part<Button>(dialog.get(), "settingsUpdates"), Qt::LeftButton);
        QCOMPARE(part<QStackedWidget>(dialog.get(), "settingsSections")->currentIndex(), 2);
        QVERIFY(part<Button>(dialog.get(), "settingsUpdates")->isChecked());
        QVERIFY(!part<Button>(dialog.get(), "settingsDetection")->isChecked());
        QCOMPARE(*part<Button>(dialog.get(), "settingsUpdates")->text_color(), QColor("#4b3eb0"));
        QCOMPARE(*part<Button>(dialog.get(), "settingsDetection")->text_color(), QColor("#47576f"));
        QCOMPARE(QApplication::focusWidget(), part<Button>(dialog.get(), "settingsUpdates"));
    }

    void sizes_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("initial");
        // The start size leaves 50 pixels of width and 70 of height free, up to 780 by 760:
        // "between" gives 700 - 50 = 650 and 600 - 70 = 530, and "just enough" lands exactly on
        // the full size. For "small" the same sum gives 550 by 430, which is below that row's
        // minimum, so the minimum of 560 by 450 is expected instead.
        QTest::newRow("large") << QSize(1600, 1000) << QSize(640, 510) << QSize(780, 760);
        QTest::newRow("small") << QSize(600, 500) << QSize(560, 450) << QSize(560, 450);
        QTest::newRow("just enough") << QSize(830, 830) << QSize(640, 510) << QSize(780, 760);
        QTest::newRow("between") << QSize(700, 600) << QSize(640, 510) << QSize(650, 530);
    }
    void sizes() {
        QFETCH(QSize, available);
        QFETCH(QSize, minimum);
        QFETCH(QSize, initial);
        // A free function that takes the available size as an argument, so the rows do not depend
        // on the screen the tests run on. The minimum comes first in the result, the start size
        // second.
        const auto [min, start] = settings_dialog_sizes(available);
        QCOMPARE(min, minimum);
        QCOMPARE(start, initial);
    }

    // Clicks the plus and minus buttons past both ends of each range and expects the value to stop
    // there, with the slider following the margin field.
    void steppers_stop_at_their_limits() {
        QWidget* detection =
            qobject_cast<QScrollArea*>(part<QStackedWidget>(dialog.get(), "settingsSections")->widget(0))
                ->widget();
        // Collects the minus buttons of the Detection page alone, in child order: the threshold's
        // first, then the margin's. A new stepper on this page changes the count below and may
        // shift the indexes.
        const QList<Button*> downs = [&] {
            QList<Button*> found;
            for (Button* b : detection->findChildren<Button*>())
                if (b->accessibleName() == "Decrease value") found << b;
            return found;
        }();
        QCOMPARE(downs.size(), 2);
        Button* noise_down = downs[0];
        // Both plus buttons have the same accessible name, so the search starts from the parent of
        // the matching minus button.
        Button* noise_up = button_named(downs[0]->parentWidget(), "Increase value");
        Button* margin_down = downs[1];
        Button* margin_up = button_named(downs[1]->parentWidget(), "Increase value");
        QCOMPARE(noise_down->width(), 38);

        // One step is 0.25, so 4.5 becomes 4.75.
        noise_up->click();
        QCOMPARE(part<QDoubleSpinBox>(dialog.get(), "noiseThreshold")->value(), 4.75);
        // Forty clicks are more than the range needs: 4.75 to 8.00 takes 13 steps, and 8.00 down
        // to 1.50 takes 26. The surplus clicks must have no effect.
        for (int i = 0; i < 40; ++i)
            noise_up->click();
        QCOMPARE(part<QDoubleSpinBox>(dialog.get(), "noiseThreshold")->text(), QString("8.00 ×"));
        for (int i = 0; i < 40; ++i)
            noise_down->click();
        QCOMPARE(part<QDoubleSpinBox>(dialog.get(), "noiseThreshold")->text(), QString("1.50 ×"));

        // One step is 25 ms, so 75 becomes 50. From there 10 steps reach 300, and 24 more go down
        // to -300.
        margin_down->click();
        QCOMPARE(part<QSpinBox>(dialog.get(), "sentenceMargin")->value(), 50);
        QCOMPARE(part<QSlider>(dialog.get(), "sentenceMarginSlider")->value(), 50);
        for (int i = 0; i < 40; ++i)
            margin_up->click();
        QCOMPARE(part<QSpinBox>(dialog.get(), "sentenceMargin")->value(), 300);
        for (int i = 0; i < 40; ++i)
            margin_down->click();
        QCOMPARE(part<QSpinBox>(dialog.get(), "sentenceMargin")->value(), -300);
        // The field writes a plain hyphen, unlike the label under the slider, which uses the
        // typographic minus sign. The two strings are not interchangeable in a comparison.
        QCOMPARE(part<QSpinBox>(dialog.get(), "sentenceMargin")->text(), QString("-300 ms"));
        QCOMPARE(part<QSlider>(dialog.get(), "sentenceMarginSlider")->value(), -300);
    }

    // Changes the margin from either side and checks the other one. 137 is not a multiple of the
    // 25 ms step, so it shows that the field takes the slider's value without rounding it to a
    // step.
    void slider_and_field_follow_each_other() {
        part<QSlider>(dialog.get(), "sentenceMarginSlider")->setValue(137); // a drag reaches any whole value
        QCOMPARE(part<QSpinBox>(dialog.get(), "sentenceMargin")->value(), 137);
        part<QSpinBox>(dialog.get(), "sentenceMargin")->setValue(-25);
        QCOMPARE(part<QSlider>(dialog.get(), "sentenceMarginSlider")->value(), -25);

        part<QSlider>(dialog.get(), "sentenceMarginSlider")->setFocus();
        // Moves by the slider's own step sizes, as the keyboard would: -25 + 25 = 0 here, then a
        // page step takes 0 to 50.
        part<QSlider>(dialog.get(), "sentenceMarginSlider")
            ->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(part<QSpinBox>(dialog.get(), "sentenceMargin")->value(), 0);
        part<QSlider>(dialog.get(), "sentenceMarginSlider")
            ->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(part<QSpinBox>(dialog.get(), "sentenceMargin")->value(), 50);

        // The margin stands at 50 at this point, so going to 0 is a real change.
        part<Button>(dialog.get(), "automaticMargin")->click();
        QCOMPARE(part<QSpinBox>(dialog.get(), "sentenceMargin")->value(), 0);
        QCOMPARE(part<QSlider>(dialog.get(), "sentenceMarginSlider")->value(), 0);
        QCOMPARE(part<Button>(dialog.get(), "automaticMargin")->text(), QString("Automatic · 0 ms"));
    }

    // Compares what the buttons show with the map. text() is the display form, with an arrow
    // before Down and "Unassigned" for an empty key, while key() is the bare key name that gets
    // stored.
    void keyboard_page_shows_the_current_map() {
        host->map = {{"left", "Q"}, {"right", "X"}, {"undo", "Ctrl+Z"}, {"previous", ""}, {"next", "Down"}};
        open();
        QCOMPARE(part<KeyCaptureButton>(dialog.get(), "leftKey")->text(), QString("Q"));
        QCOMPARE(part<KeyCaptureButton>(dialog.get(), "previousKey")->text(), QString("Unassigned"));
        QCOMPARE(part<KeyCaptureButton>(dialog.get(), "nextKey")->text(), QString("↓ Down"));
        KeyCaptureButton* left = part<KeyCaptureButton>(dialog.get(), "leftKey");
        QCOMPARE(left->minimumWidth(), 135);
        QCOMPARE(left->maximumWidth(), 210);
        QCOMPARE(*left->base_color(), QColor("#f4f2ff"));
        QCOMPARE(*left->text_color(), QColor("#413791"));
        QCOMPARE(*left->border_color(), QColor("#c5cce1"));

        // Clear empties its own row only.
        part<Button>(dialog.get(), "undoClear")->click();
        QCOMPARE(part<KeyCaptureButton>(dialog.get(), "undoKey")->text(), QString("Unassigned"));
        QCOMPARE(part<KeyCaptureButton>(dialog.get(), "rightKey")->key(), QString("X"));
    }

    // At the default size the Keyboard page opens showing every row of the first card, the
    // restore button and the note whole, in whatever font the platform substitutes; the
    // boundary keys follow on their own card, reached by scrolling.
    void keyboard_page_fits_the_default_size() {
        // The start size that the sizes test expects on a large screen.
        dialog->resize(780, 760);
        dialog->show();
        dialog->set_section(1);
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // Lets the pending layout work finish; positions and heights measured earlier could still
        // be stale.
        QApplication::processEvents();
        auto* scroll = qobject_cast<QScrollArea*>(
            part<QStackedWidget>(dialog.get(), "settingsSections")->currentWidget());
        QVERIFY(scroll);
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        QWidget* viewport = scroll->viewport();
        // The page is searched by object name, and QVERIFY stops the test before info is used if
        // no such frame exists.
        QFrame* info = nullptr;
        for (auto* frame : scroll->widget()->findChildren<QFrame*>())
            if (frame->objectName() == "settingsInfo") info = frame;
        QVERIFY(info);
        for (QWidget* w :
             {static_cast<QWidget*>(info), static_cast<QWidget*>(part<Button>(dialog.get(), "restoreKeys")),
              static_cast<QWidget*>(part<KeyCaptureButton>(dialog.get(), "confirmKey"))}) {
            // Moves the widget's rectangle into viewport coordinates. contains() then demands that
            // all of it is visible, so a row cut off at the bottom edge fails.
            const QRect shown(w->mapTo(viewport, QPoint(0, 0)), w->size());
            QVERIFY2(viewport->rect().contains(shown),
                     qPrintable(w->objectName() + w->metaObject()->className()));
        }
        // The note's text wraps within its box: its label is tall enough for its lines.
        auto* note = info->findChild<QLabel*>();
        QVERIFY(note->height() >= note->heightForWidth(note->width()));
        // The last boundary row scrolls into view whole.
        auto* last = part<KeyCaptureButton>(dialog.get(), "zoom_selectionKey");
        scroll->ensureWidgetVisible(last);
        QApplication::processEvents();
        QVERIFY(viewport->rect().contains(QRect(last->mapTo(viewport, QPoint(0, 0)), last->size())));
    }

    // Keys the windows use themselves are refused when captured, with a sentence under
    // the row; the button keeps its key. Up and Down stay free for moving between
    // recordings.
    void refuses_keys_the_windows_use_data() {
        // An empty refusal means that the key must be accepted.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("refusal");
        const QString tail = ". Choose another key.";
        // The cast is needed because the column is declared as int, and QtTest rejects a value of
        // another type, the enum Qt::Key included.
        QTest::newRow("Space for confirm") << "confirm" << int(Qt::Key_Space)
                                           << "Space is taken: it plays and pauses in every window" + tail;
        QTest::newRow("Up for set IN")
            << "set_in" << int(Qt::Key_Up) << "Up is taken: it moves between recordings" + tail;
        QTest::newRow("Down for undo")
            << "undo" << int(Qt::Key_Down) << "Down is taken: it moves between recordings" + tail;
        QTest::newRow("Escape for left")
            << "left" << int(Qt::Key_Escape)
            << "Escape is taken: it closes the editor and leaves full screen" + tail;
        QTest::newRow("F11 for play selection")
            << "play_selection" << int(Qt::Key_F11) << "F11 is taken: it switches full screen" + tail;
        QTest::newRow("Tab for zoom")
            << "zoom_selection" << int(Qt::Key_Tab) << "Tab is taken: it moves the keyboard focus" + tail;
        // Up and Down are refused for set_in and undo above but accepted for next and previous, so
        // the rule depends on the action as well as on the key.
        QTest::newRow("Down for next") << "next" << int(Qt::Key_Down) << QString();
        QTest::newRow("Up for previous") << "previous" << int(Qt::Key_Up) << QString();
        QTest::newRow("Q for confirm") << "confirm" << int(Qt::Key_Q) << QString();
    }
    // Arms a capture button, presses one key and checks both outcomes. Either way the key press
    // ends the capture; a refused key leaves the old key in place and shows the sentence.
    void refuses_keys_the_windows_use() {
        QFETCH(QString, action);
        QFETCH(int, key);
        QFETCH(QString, refusal);
        dialog->show();
        dialog->set_section(1);
        // The widget names are built from the action's name, so set_in has the button set_inKey
        // and the label set_inRefusal. Renaming an action breaks this lookup.
        KeyCaptureButton* capture = part<KeyCaptureButton>(dialog.get(), qPrintable(action + "Key"));
        QLabel* said = part<QLabel>(dialog.get(), qPrintable(action + "Refusal"));
        // Down and Up are taken by the other navigation action first, so that only the
        // refusal rule decides.
        part<KeyCaptureButton>(dialog.get(), "previousKey")->clear_key();
        part<KeyCaptureButton>(dialog.get(), "nextKey")->clear_key();
        const QString before = capture->key();
        capture->click();
        QVERIFY(capture->armed());
        QTest::keyClick(capture, Qt::Key(key));
        QVERIFY(!capture->armed());
        if (refusal.isEmpty()) {
            // The key is held as portable text, such as "Down", which does not change with the
            // platform or language.
            QCOMPARE(capture->key(), QKeySequence(key).toString(QKeySequence::PortableText));
            QVERIFY(said->isHidden());
            return;
        }
        QCOMPARE(capture->key(), before);
        QCOMPARE(said->text(), refusal);
        QVERIFY(!said->isHidden());
        QVERIFY(dialog->isVisible()); // Escape and Return went to the capture, not the dialog
        // The next capture puts the sentence away.
        capture->click();
        QVERIFY(said->isHidden());
        // Q belongs to no action in the default map, so this capture is accepted whichever row is
        // running.
        QTest::keyClick(capture, Qt::Key_Q);
        QCOMPARE(capture->key(), QString("Q"));
    }

    // Restoring the defaults changes the buttons on the page and nothing else. After Cancel the
    // host still has its own five keys and the file has none.
    void restore_then_cancel_stores_nothing() {
        host->map = {{"left", "Q"}, {"right", "W"}, {"undo", "E"}, {"previous", "R"}, {"next", "T"}};
        open();
        part<Button>(dialog.get(), "restoreKeys")->click();
        QCOMPARE(part<KeyCaptureButton>(dialog.get(), "previousKey")->text(), QString("↑ Up"));
        part<Button>(dialog.get(), "cancel")->click();
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        // A file that was never created and one without any keys both count as nothing stored.
        QVERIFY(!QFile::exists(ini) || QSettings(ini, QSettings::IniFormat).allKeys().isEmpty());
        QCOMPARE(keys_of(host->map), (QStringList{"Q", "W", "E", "R", "T"}));
        QCOMPARE(host->undo_syncs, 0);
    }

    void restore_then_save_stores_the_defaults() {
        host->map = {{"left", "Q"}, {"right", "W"}, {"undo", "E"}, {"previous", "R"}, {"next", "T"}};
        open();
        // The button is left waiting for a key, and restoring must end that wait as well as set
        // the key; otherwise the next key press would still go to the capture.
        part<KeyCaptureButton>(dialog.get(), "leftKey")->capture(); // left mid-capture
        part<Button>(dialog.get(), "restoreKeys")->click();
        QVERIFY(!part<KeyCaptureButton>(dialog.get(), "leftKey")->armed());
        part<Button>(dialog.get(), "save")->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        // Opened after Save and directly on the file, so it checks what was written and not what a
        // Preferences object may remember. An action that was not stored reads as an empty string
        // and fails the comparison.
        QSettings disk(ini, QSettings::IniFormat);
        QStringList stored;
        for (const auto& [action, key] : DEFAULT_KEYS)
            stored << disk.value("keys/" + action).toString();
        QCOMPARE(stored, (QStringList{"Z", "X", "Ctrl+Z", "Up", "Down", "Return", "A", "S", "K", "L", "I",
                                      "O", "P", "F"}));
        // The host began with five actions and ends with all fourteen, so Save hands over a
        // complete map.
        QCOMPARE(keys_of(host->map), (QStringList{"Z", "X", "Ctrl+Z", "Up", "Down", "Return", "A", "S", "K",
                                                  "L", "I", "O", "P", "F"}));
        QCOMPARE(host->undo_syncs, 1);
    }

    // On a German desktop the numbers still read and parse as the product writes them.
    void numbers_keep_their_format_on_any_desktop() {
        // A default-constructed QLocale is the current default, kept here so that it can be put
        // back.
        const QLocale before;
        // Has to be set before open(), so that the fields are built under it. German writes 4,50
        // with a comma and uses the point to group thousands.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        dialog->cleanup();
        open();
        // Put back before the first check: a failing QCOMPARE returns from the function at once
        // and would leave the German default to the tests that follow.
        QLocale::setDefault(before);
        auto* noise = part<QDoubleSpinBox>(dialog.get(), "noiseThreshold");
        QCOMPARE(noise->text(), QString("4.50 ×"));
        auto* field = noise->findChild<QLineEdit*>();
        // Selecting everything makes the typed digits replace the old text, suffix included.
        field->selectAll();
        QTest::keyClicks(field, "5.25");
        // Makes the spin box parse its text now, without waiting for Enter or a change of focus.
        noise->interpretText();
        QCOMPARE(noise->value(), 5.25);
        QCOMPARE(part<QSpinBox>(dialog.get(), "sentenceMargin")->text(), QString("+75 ms"));
    }

    // The language is stored by Save alone, read back when the dialog opens again, and
    // takes effect at the next start.
    void language_is_stored_by_save_only_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("stored");
        QTest::newRow("save") << "save"
                              << "de";
        QTest::newRow("cancel") << "cancel" << QString();
    }
    // Picks German, leaves by the row's button, then checks the file and a newly opened dialog.
    // With nothing stored the new dialog falls back to "system".
    void language_is_stored_by_save_only() {
        QFETCH(QString, button);
        QFETCH(QString, stored);
        auto* language = part<QComboBox>(dialog.get(), "language");
        QCOMPARE(language->currentData().toString(), QString("system"));
        QCOMPARE(language->count(), 3);
        QCOMPARE(language->itemText(2), QString("Deutsch"));
        // The entry is found by its code, which is also what gets stored; the visible name plays
        // no part.
        language->setCurrentIndex(language->findData("de"));
        part<Button>(dialog.get(), button.toLatin1().constData())->click();
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value("ui/language").toString(), stored);
        dialog->cleanup();
        open();
        QCOMPARE(part<QComboBox>(dialog.get(), "language")->currentData().toString(),
                 stored.isEmpty() ? QString("system") : stored);
    }

    // Z is the default key of left, so giving it to previous creates a clash. The capture itself
    // accepts it, and the check comes only at Save, which warns, stores nothing and stays open.
    void duplicate_keeps_the_dialog_open() {
        // Shown on purpose: the test tells a refused Save from an accepted one by whether the
        // dialog is still visible.
        dialog->show();
        KeyCaptureButton* previous = part<KeyCaptureButton>(dialog.get(), "previousKey");
        previous->capture();
        QTest::keyClick(previous, Qt::Key_Z);
        QCOMPARE(previous->key(), QString("Z"));
        part<Button>(dialog.get(), "save")->click();
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0].first, QString("Shortcut already assigned"));
        QCOMPARE(warnings[0].second,
                 QString("Choose a different key for each action, or clear the duplicate.\n\n"
                         "“Silence before IN” and “Previous recording” both use Z."));
        QVERIFY(dialog->isVisible());
        QCOMPARE(previous->key(), QString("Z")); // the user's choice is still there
        QVERIFY(!QFile::exists(ini) || QSettings(ini, QSettings::IniFormat).allKeys().isEmpty());
        QCOMPARE(host->undo_syncs, 0);

        // Clearing the other one lets the save through.
        part<KeyCaptureButton>(dialog.get(), "leftKey")->clear_key();
        part<Button>(dialog.get(), "save")->click();
        // Still the one warning from the first attempt, so the second Save raised none. An empty
        // key does not count as a duplicate.
        QCOMPARE(warnings.size(), 1);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(keys_of(host->map), (QStringList{"", "X", "Ctrl+Z", "Z", "Down", "Return", "A", "S", "K",
                                                  "L", "I", "O", "P", "F"}));
        // A new Preferences reads the stored keys back. The cleared key must return as empty and
        // not as its default Z.
        QCOMPARE(keys_of(Preferences().keys()), (QStringList{"", "X", "Ctrl+Z", "Z", "Down", "Return", "A",
                                                             "S", "K", "L", "I", "O", "P", "F"}));
    }

    // The Export page shows the stored options; only Save stores a change, and Cancel
    // keeps what was there.
    void export_options_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("save") << true;
        QTest::newRow("cancel") << false;
    }
    void export_options() {
        QFETCH(bool, save);
        // Stored before open(), so that the new dialog has something other than untouched settings
        // to show. The fields are, in order, trimming to the sentence, the sample rate and mono.
        Preferences().save_export_format({false, 16000, false});
        open();
        auto* copies = part<QComboBox>(dialog.get(), "exportCopies");
        auto* rate = part<QComboBox>(dialog.get(), "exportRate");
        auto* channels = part<QComboBox>(dialog.get(), "exportChannels");
        QCOMPARE(rate->currentText(), QString("16,000 Hz"));
        QCOMPARE(copies->currentText(), QString("Whole recordings"));
        QCOMPARE(channels->currentText(), QString("Same as the recording"));
        QStringList rates;
        for (int i = 0; i < rate->count(); ++i)
            rates << rate->itemText(i);
        QCOMPARE(rates, (QStringList{"Same as the recording", "16,000 Hz", "22,050 Hz", "24,000 Hz",
                                     "44,100 Hz", "48,000 Hz"}));
        copies->setCurrentIndex(1);
        // Chosen by text, so that the order of the rates is checked only by the list above. An
        // unknown text would clear the selection, and the comparison of the whole format would
        // then fail.
        rate->setCurrentIndex(rate->findText("22,050 Hz"));
        channels->setCurrentIndex(1);
        QCOMPARE(copies->currentText(), QString("Trimmed to the sentence"));
        QCOMPARE(channels->currentText(), QString("Mono"));
        QVERIFY((dialog->export_format() == ExportFormat{true, 22050, true}));
        part<Button>(dialog.get(), save ? "save" : "cancel")->click();
        // After Cancel the values stored at the start of the test must still be there.
        const ExportFormat expected =
            save ? ExportFormat{true, 22050, true} : ExportFormat{false, 16000, false};
        QVERIFY(Preferences().export_format() == expected);
    }

    // This switch is stored the moment it is clicked, unlike the other options, so Cancel does not
    // take it back. It starts switched on when nothing is stored.
    void update_switch_survives_cancel() {
        QVERIFY(part<SettingsToggle>(only<UpdatePanel>(dialog.get()), "autoCheck")->isChecked());
        part<SettingsToggle>(only<UpdatePanel>(dialog.get()), "autoCheck")->click();
        part<Button>(dialog.get(), "cancel")->click();
        QVERIFY(!Preferences().flag(AUTO_CHECK_KEY));
    }

    // After cleanup() the panel must no longer follow the controller, which lives on with the
    // host. The label keeps its old text although the status changes.
    void cleanup_detaches_the_updates_page() {
        const QString before = part<QLabel>(only<UpdatePanel>(dialog.get()), "updateStatus")->text();
        dialog->cleanup();
        host->controller->jobs().queue()->post(update_event::Error{"Something else"});
        host->controller->poll(); // the status changes and changed is emitted
        // Proves that the status really changed; without this the last check would also pass if
        // the event had never been handled.
        QCOMPARE(host->controller->status(), QString("Could not update: Something else"));
        QCOMPARE(part<QLabel>(only<UpdatePanel>(dialog.get()), "updateStatus")->text(), before);
    }
};

// Supplies main() with a QApplication, which the widgets need. The class has Q_OBJECT and is
// defined in a .cpp file, so its moc output is included after it.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settings_dialog.moc"
