#include "gui/settings/settings_dialog.h"
#include "gui/updates/update_controller.h"
#include "gui/updates/update_panel.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <QScrollBar>

using namespace pelmora;

namespace {

class FakeHost : public SettingsHost {
  public:
    explicit FakeHost(QWidget* window) : controller(new UpdateController(window, &prefs)) {}

    double threshold = 3.0;
    int margin = 0;
    ShortcutMap map = DEFAULT_KEYS;
    Preferences prefs;
    UpdateController* controller;
    int undo_syncs = 0;

    double detection_threshold() const override { return threshold; }
    int detection_margin() const override { return margin; }
    const ShortcutMap& shortcut_map() const override { return map; }
    void set_shortcut_map(const ShortcutMap& m) override { map = m; }
    Preferences& settings_store() override { return prefs; }
    void sync_undo_buttons() override { ++undo_syncs; }
    UpdateController* update_controller() const override { return controller; }
};

// A plain integer field that marks positive values, as the main window's margin field does.
class PlusSpinBox : public QSpinBox {
  public:
    QString textFromValue(int value) const override {
        return value > 0 ? QStringLiteral("+") + QString::number(value) : QString::number(value);
    }
};

QStringList keys_of(const ShortcutMap& map) {
    QStringList keys;
    for (const auto& [action, key] : map) keys << key;
    return keys;
}

Button* button_named(QWidget* root, const QString& accessible) {
    for (Button* b : root->findChildren<Button*>())
        if (b->accessibleName() == accessible) return b;
    return nullptr;
}

} // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QString ini;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<SettingsDialog> dialog;
    QList<QPair<QString, QString>> warnings;

    void open() {
        dialog = std::make_unique<SettingsDialog>(window.get(), host.get(), [] { return new PlusSpinBox; });
        dialog->warn = [this](const QString& t, const QString& m) { warnings.append({t, m}); };
    }

  private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        ini = home.filePath("settings.ini");
        qputenv("PELMORA_SETTINGS", ini.toLocal8Bit());
    }
    void init() {
        QFile::remove(ini);
        warnings.clear();
        window = std::make_unique<QWidget>();
        host = std::make_unique<FakeHost>(window.get());
        host->controller->jobs().pause();
        host->threshold = 4.5;
        host->margin = 75;
        open();
    }
    void cleanup() {
        if (dialog) dialog->cleanup();
        dialog.reset();
        host.reset();
        window.reset();
    }

    void construction() {
        QCOMPARE(dialog->objectName(), QString("rarazoSettings"));
        QCOMPARE(dialog->windowTitle(), QString("Settings · Pelmora"));
        QCOMPARE(dialog->styleSheet(), QString::fromUtf8(SETTINGS_STYLE));
        QCOMPARE(dialog->palette().color(QPalette::Window), QColor("#f4f6fb"));
        QCOMPARE(dialog->palette().color(QPalette::Highlight), QColor("#635bdf"));
        QVERIFY(dialog->autoFillBackground());
        QCOMPARE(dialog->parentWidget(), window.get());

        QStringList captions, names;
        for (Button* b : dialog->navigation) {
            captions << b->text();
            names << b->objectName();
            QVERIFY(b->isCheckable());
        }
        QCOMPARE(captions, (QStringList{"Detection", "Keyboard", "Updates"}));
        QCOMPARE(names, (QStringList{"settingsDetection", "settingsKeyboard", "settingsUpdates"}));
        QCOMPARE(dialog->stack->objectName(), QString("settingsSections"));
        QCOMPARE(dialog->stack->count(), 3);
        for (int i = 0; i < 3; ++i) {
            auto* scroll = qobject_cast<QScrollArea*>(dialog->stack->widget(i));
            QVERIFY(scroll);
            QVERIFY(scroll->widgetResizable());
            QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(scroll->viewport()->objectName(), QString("settingsScrollViewport"));
            QCOMPARE(scroll->widget()->objectName(), QString("settingsPage"));
        }
        QCOMPARE(qobject_cast<QScrollArea*>(dialog->stack->widget(2))->widget(), dialog->update_panel);
        QCOMPARE(dialog->update_panel->controller, host->controller);

        // Opens on Detection, its button selected.
        QCOMPARE(dialog->stack->currentIndex(), 0);
        QVERIFY(dialog->navigation[0]->isChecked());
        QCOMPARE(*dialog->navigation[0]->base_color, QColor("#ffffff"));
        QCOMPARE(*dialog->navigation[0]->border_color, QColor("#d3ceef"));
        QCOMPARE(*dialog->navigation[1]->base_color, QColor("#e7ecf5"));
        QVERIFY(!dialog->navigation[1]->border_color);

        // The current values, shown with their units.
        QCOMPARE(dialog->noise->value(), 4.5);
        QCOMPARE(dialog->noise->text(), QString("4.50 ×"));
        QCOMPARE(dialog->margin->value(), 75);
        QCOMPARE(dialog->margin->text(), QString("+75 ms"));
        QCOMPARE(dialog->margin_slider->value(), 75);
        QCOMPARE(dialog->margin_slider->objectName(), QString("sentenceMarginSlider"));
        QCOMPARE(dialog->margin_slider->pageStep(), 50);
        QCOMPARE(dialog->noise->buttonSymbols(), QAbstractSpinBox::NoButtons);
        QCOMPARE(dialog->noise->width(), 110);

        QStringList texts;
        for (QLabel* l : dialog->findChildren<QLabel*>()) texts << l->text();
        for (const char* expected :
             {"Settings", "Make Pelmora work your way.", "Sentence detection", "Default: 3.00 × background noise",
              "−300 ms · Trim", "0 · Automatic", "+300 ms · Expand", "Keyboard shortcuts", "Silence before IN",
              "Open the preceding recording. Default: Arrow Up.", "Changes to detection apply on your next analysis.",
              "Shortcuts work on the active recording in either editor. You can type normally in text fields.",
              "Manual boundaries stay as selected. Recording length stays unchanged."})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        QCOMPARE(dialog->findChildren<QFrame*>("settingsDivider").size(), 5); // between six shortcut rows
        QCOMPARE(dialog->findChildren<QFrame*>("settingsCard").size(), 5); // 2 + 1 + the two update cards
    }

    void navigation_and_focus() {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        QCOMPARE(QApplication::focusWidget(), dialog->navigation[0]);
        QTest::mouseClick(dialog->navigation[2], Qt::LeftButton);
        QCOMPARE(dialog->stack->currentIndex(), 2);
        QVERIFY(dialog->navigation[2]->isChecked());
        QVERIFY(!dialog->navigation[0]->isChecked());
        QCOMPARE(*dialog->navigation[2]->text_color, QColor("#4b3eb0"));
        QCOMPARE(*dialog->navigation[0]->text_color, QColor("#47576f"));
        QCOMPARE(QApplication::focusWidget(), dialog->navigation[2]);
    }

    void sizes_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("initial");
        QTest::newRow("large") << QSize(1600, 1000) << QSize(640, 510) << QSize(780, 760);
        QTest::newRow("small") << QSize(600, 500) << QSize(560, 450) << QSize(560, 450);
        QTest::newRow("just enough") << QSize(830, 830) << QSize(640, 510) << QSize(780, 760);
        QTest::newRow("between") << QSize(700, 600) << QSize(640, 510) << QSize(650, 530);
    }
    void sizes() {
        QFETCH(QSize, available);
        QFETCH(QSize, minimum);
        QFETCH(QSize, initial);
        const auto [min, start] = settings_dialog_sizes(available);
        QCOMPARE(min, minimum);
        QCOMPARE(start, initial);
    }

    void steppers_stop_at_their_limits() {
        QWidget* detection = qobject_cast<QScrollArea*>(dialog->stack->widget(0))->widget();
        const QList<Button*> downs = [&] {
            QList<Button*> found;
            for (Button* b : detection->findChildren<Button*>())
                if (b->accessibleName() == "Decrease value") found << b;
            return found;
        }();
        QCOMPARE(downs.size(), 2);
        Button* noise_down = downs[0];
        Button* noise_up = button_named(downs[0]->parentWidget(), "Increase value");
        Button* margin_down = downs[1];
        Button* margin_up = button_named(downs[1]->parentWidget(), "Increase value");
        QCOMPARE(noise_down->width(), 38);

        noise_up->click();
        QCOMPARE(dialog->noise->value(), 4.75);
        for (int i = 0; i < 40; ++i) noise_up->click();
        QCOMPARE(dialog->noise->text(), QString("8.00 ×"));
        for (int i = 0; i < 40; ++i) noise_down->click();
        QCOMPARE(dialog->noise->text(), QString("1.50 ×"));

        margin_down->click();
        QCOMPARE(dialog->margin->value(), 50);
        QCOMPARE(dialog->margin_slider->value(), 50);
        for (int i = 0; i < 40; ++i) margin_up->click();
        QCOMPARE(dialog->margin->value(), 300);
        for (int i = 0; i < 40; ++i) margin_down->click();
        QCOMPARE(dialog->margin->value(), -300);
        QCOMPARE(dialog->margin->text(), QString("-300 ms"));
        QCOMPARE(dialog->margin_slider->value(), -300);
    }

    void slider_and_field_follow_each_other() {
        dialog->margin_slider->setValue(137); // a drag reaches any whole value
        QCOMPARE(dialog->margin->value(), 137);
        dialog->margin->setValue(-25);
        QCOMPARE(dialog->margin_slider->value(), -25);

        dialog->margin_slider->setFocus();
        dialog->margin_slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(dialog->margin->value(), 0);
        dialog->margin_slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(dialog->margin->value(), 50);

        dialog->automatic_button->click();
        QCOMPARE(dialog->margin->value(), 0);
        QCOMPARE(dialog->margin_slider->value(), 0);
        QCOMPARE(dialog->automatic_button->text(), QString("Automatic · 0 ms"));
    }

    void keyboard_page_shows_the_current_map() {
        host->map = {{"left", "Q"}, {"right", "X"}, {"undo", "Ctrl+Z"}, {"previous", ""}, {"next", "Down"}};
        open();
        QCOMPARE(dialog->key_controls.at("left")->text(), QString("Q"));
        QCOMPARE(dialog->key_controls.at("previous")->text(), QString("Unassigned"));
        QCOMPARE(dialog->key_controls.at("next")->text(), QString("↓ Down"));
        KeyCaptureButton* left = dialog->key_controls.at("left");
        QCOMPARE(left->minimumWidth(), 135);
        QCOMPARE(left->maximumWidth(), 210);
        QCOMPARE(*left->base_color, QColor("#f4f2ff"));
        QCOMPARE(*left->text_color, QColor("#413791"));
        QCOMPARE(*left->border_color, QColor("#c5cce1"));

        // Clear empties its own row only.
        for (const auto& [action, clear] : dialog->clear_buttons)
            if (action == "undo") clear->click();
        QCOMPARE(dialog->key_controls.at("undo")->text(), QString("Unassigned"));
        QCOMPARE(dialog->key_controls.at("right")->value, QString("X"));
    }

    // At the default size the Keyboard page shows every row, the restore button and the
    // note whole, without a scroll bar, in whatever font the platform substitutes.
    void keyboard_page_fits_the_default_size() {
        dialog->resize(780, 760);
        dialog->show();
        dialog->set_section(1);
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QApplication::processEvents();
        auto* scroll = qobject_cast<QScrollArea*>(dialog->stack->currentWidget());
        QVERIFY(scroll);
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QWidget* viewport = scroll->viewport();
        QFrame* info = nullptr;
        for (auto* frame : scroll->widget()->findChildren<QFrame*>())
            if (frame->objectName() == "settingsInfo") info = frame;
        QVERIFY(info);
        for (QWidget* w : {static_cast<QWidget*>(info), static_cast<QWidget*>(dialog->restore_button),
                           static_cast<QWidget*>(dialog->key_controls.at("confirm"))}) {
            const QRect shown(w->mapTo(viewport, QPoint(0, 0)), w->size());
            QVERIFY2(viewport->rect().contains(shown), qPrintable(w->objectName() + w->metaObject()->className()));
        }
        // The note's text wraps within its box: its label is tall enough for its lines.
        auto* note = info->findChild<QLabel*>();
        QVERIFY(note->height() >= note->heightForWidth(note->width()));
    }

    void restore_then_cancel_stores_nothing() {
        host->map = {{"left", "Q"}, {"right", "W"}, {"undo", "E"}, {"previous", "R"}, {"next", "T"}};
        open();
        dialog->restore_button->click();
        QCOMPARE(dialog->key_controls.at("previous")->text(), QString("↑ Up"));
        dialog->cancel_button->click();
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(!QFile::exists(ini) || QSettings(ini, QSettings::IniFormat).allKeys().isEmpty());
        QCOMPARE(keys_of(host->map), (QStringList{"Q", "W", "E", "R", "T"}));
        QCOMPARE(host->undo_syncs, 0);
    }

    void restore_then_save_stores_the_defaults() {
        host->map = {{"left", "Q"}, {"right", "W"}, {"undo", "E"}, {"previous", "R"}, {"next", "T"}};
        open();
        dialog->key_controls.at("left")->armed = true; // left mid-capture
        dialog->restore_button->click();
        QVERIFY(!dialog->key_controls.at("left")->armed);
        dialog->save_button->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QSettings disk(ini, QSettings::IniFormat);
        QStringList stored;
        for (const auto& [action, key] : DEFAULT_KEYS) stored << disk.value("keys/" + action).toString();
        QCOMPARE(stored, (QStringList{"Z", "X", "Ctrl+Z", "Up", "Down", "Return"}));
        QCOMPARE(keys_of(host->map), (QStringList{"Z", "X", "Ctrl+Z", "Up", "Down", "Return"}));
        QCOMPARE(host->undo_syncs, 1);
    }

    void duplicate_keeps_the_dialog_open() {
        dialog->show();
        KeyCaptureButton* previous = dialog->key_controls.at("previous");
        previous->capture();
        QTest::keyClick(previous, Qt::Key_Z);
        QCOMPARE(previous->value, QString("Z"));
        dialog->save_button->click();
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0].first, QString("Shortcut already assigned"));
        QCOMPARE(warnings[0].second, QString("Choose a different key for each action, or clear the duplicate.\n\n"
                                             "“Silence before IN” and “Previous recording” both use Z."));
        QVERIFY(dialog->isVisible());
        QCOMPARE(previous->value, QString("Z")); // the user's choice is still there
        QVERIFY(!QFile::exists(ini) || QSettings(ini, QSettings::IniFormat).allKeys().isEmpty());
        QCOMPARE(host->undo_syncs, 0);

        // Clearing the other one lets the save through.
        dialog->key_controls.at("left")->clear_key();
        dialog->save_button->click();
        QCOMPARE(warnings.size(), 1);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(keys_of(host->map), (QStringList{"", "X", "Ctrl+Z", "Z", "Down", "Return"}));
        QCOMPARE(keys_of(Preferences().keys()), (QStringList{"", "X", "Ctrl+Z", "Z", "Down", "Return"}));
    }

    void update_switch_survives_cancel() {
        QVERIFY(dialog->update_panel->auto_check->isChecked());
        dialog->update_panel->auto_check->click();
        dialog->cancel_button->click();
        QVERIFY(!Preferences().flag(AUTO_CHECK_KEY));
    }

    void cleanup_detaches_the_updates_page() {
        const QString before = dialog->update_panel->status->text();
        dialog->cleanup();
        host->controller->status = "Something else";
        emit host->controller->changed();
        QCOMPARE(dialog->update_panel->status->text(), before);
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "tst_settings_dialog.moc"
