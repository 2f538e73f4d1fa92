// The main window as a desktop program: its size on the screen it opens on, where the
// keyboard starts and goes with Tab, and the help it offers (F1, "?", About).

#include "app/app.h"
#include "app/app_texts.h"
#include "app/help_dialogs.h"
#include "app_parts.h"
#include "core/convert.h"
#include "core/export_format.h"
#include "core/folder_listing.h"
#include "core/saved_review.h"
#include "gui/editor/waveform.h"
#include "gui/settings/preferences.h"
#include "sample_folder.h"
#include "updates/version.h"
#include "widget_parts.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelmora;
using namespace pelmora::test;

class TestAppWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<App> app;
    QTemporaryDir home;

    void show_main() {
        app->show();
        app->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(app.get()));
    }
    void analyse(const QTemporaryDir& dir) {
        app_folder(*app)->setText(dir.path());
        app->jobs().resume();
        app->scan();
        QTRY_VERIFY_WITH_TIMEOUT(!app->jobs().busy(), 60000);
    }
    // The one showing; one closed a moment ago may not be deleted yet.
    template <typename Dialog> Dialog* shown_dialog() {
        for (Dialog* d : app->findChildren<Dialog*>(QString(), Qt::FindDirectChildrenOnly))
            if (d->isVisible()) return d;
        return nullptr;
    }

  private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        qputenv("PELMORA_SETTINGS", home.filePath("settings.ini").toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    }
    void init() {
        app = std::make_unique<App>();
        app->jobs().pause();
        app->set_message_box([](const App::MessageRequest&) {});
        app->set_close_question([](const QString&, const QString&) { return true; });
    }
    void cleanup() { app.reset(); }

    // (minimum, initial) for the available area of a screen: the usual sizes where they
    // fit, smaller where the area (less the frame and title bar) is smaller.
    void sizes_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("initial");
        QTest::newRow("large screen") << QSize(1920, 1050) << QSize(980, 740) << QSize(1250, 930);
        QTest::newRow("1366 × 768, panel of 32") << QSize(1366, 736) << QSize(980, 696) << QSize(1250, 696);
        QTest::newRow("1280 × 720") << QSize(1280, 720) << QSize(980, 680) << QSize(1250, 680);
        QTest::newRow("narrow") << QSize(900, 1000) << QSize(884, 740) << QSize(884, 930);
    }
    void sizes() {
        QFETCH(QSize, available);
        QFETCH(QSize, minimum);
        QFETCH(QSize, initial);
        QCOMPARE(main_window_sizes(available), std::make_pair(minimum, initial));
    }

    // On a laptop screen the whole window is on the screen, the layout fits its minimum,
    // and the table and the wave panel both keep room to work in.
    void fits_a_laptop_screen() {
        app->fit_to(QSize(1366, 736));
        show_main();
        QVERIFY(app->width() <= 1366 - 16 && app->height() <= 736 - 40);
        QVERIFY2(app->centralWidget()->minimumSizeHint().height() <= app->minimumHeight(),
                 qPrintable(QString::number(app->centralWidget()->minimumSizeHint().height())));
        app->resize(app->minimumSize());
        QTRY_COMPARE(app->size(), app->minimumSize());
        QVERIFY(app_table(*app)->height() >= 100);
        QVERIFY(app_panel(*app)->height() >= 180);
        QVERIFY(app_status(*app)->isVisible());
        QVERIFY(app_status(*app)->mapTo(app.get(), QPoint(0, app_status(*app)->height())).y() <=
                app->height());
    }

    // The action buttons never overlap: on a narrow window, with the export shape shown,
    // the trailing ones take a row of their own; on a wide one all share a row.
    void action_buttons_never_overlap_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("one_row");
        QTest::newRow("narrow") << 900 << false;
        QTest::newRow("wide") << 1400 << true;
    }
    void action_buttons_never_overlap() {
        QFETCH(int, width);
        QFETCH(bool, one_row);
        Preferences prefs;
        prefs.save_export_format(ExportFormat{true, 22050, true});
        app = std::make_unique<App>();
        app->jobs().pause();
        app->setMinimumSize(800, 600);
        app->resize(width, 900);
        show_main();
        QStringList names{"analyze", "scanVolume", "export", "exportFormat", "discardReview", "outputFolder"};
        QList<QRect> places;
        for (const QString& name : names) {
            auto* w = app->findChild<QWidget*>(name);
            QVERIFY2(w && w->isVisible(), qPrintable(name));
            places.append(QRect(w->mapTo(app.get(), QPoint(0, 0)), w->size()));
        }
        for (qsizetype i = 0; i < places.size(); ++i)
            for (qsizetype j = i + 1; j < places.size(); ++j)
                QVERIFY2(!places[i].intersects(places[j]), qPrintable(names[i] + " overlaps " + names[j]));
        QCOMPARE(places.back().top() == places.front().top(), one_row);
        prefs.save_export_format(ExportFormat{});
    }

    // The keyboard starts on the folder to analyse, never on Settings, and three Tabs
    // take it to the table; after the run asked for from the field it moves to the rows.
    void first_focus_and_tab_order() {
        QTemporaryDir dir;
        write_flagged_folder(dir.path());
        show_main();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(app_folder(*app)));
        QWidget* w = app_folder(*app);
        QStringList passed;
        for (int i = 0; i < 3; ++i) {
            w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(app.get()))
                w = w->nextInFocusChain();
            passed.append(w->objectName());
        }
        QCOMPARE(passed, (QStringList{"analyze", "export", "recordings"}));
        // One past the table is the plot, where Space plays, not a button that opens a dialog.
        w = app_table(*app)->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus))
            w = w->nextInFocusChain();
        QCOMPARE(w, static_cast<QWidget*>(only<Waveform>(app_panel(*app))));

        app_folder(*app)->setText(dir.path());
        app->jobs().resume();
        QTest::keyClick(app_folder(*app), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!app->jobs().busy(), 60000);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(app_table(*app)));
    }

    // A button pressed with the mouse leaves the keyboard where it was: Space after
    // closing Settings does not open Settings again.
    void clicks_leave_the_keyboard() {
        show_main();
        app_table(*app)->setFocus();
        int shown = 0;
        app->set_settings_runner([&](SettingsDialog&) {
            ++shown;
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(app_button(*app, "settings"), Qt::LeftButton);
        QCOMPARE(shown, 1);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(app_table(*app)));
    }

    // F1 and "?" show every key as set now, an unassigned one said as such; the sheet
    // leads to the About box with the version and the folders of settings and reviews.
    void keys_and_about() {
        show_main();
        ShortcutMap keys = DEFAULT_KEYS;
        for (auto& [action, key] : keys) {
            if (action == "left") key = "Q";
            if (action == "undo") key.clear();
        }
        app->set_shortcut_map(keys);
        QTest::keyClick(app.get(), Qt::Key_F1);
        auto* sheet = shown_dialog<KeysDialog>();
        QVERIFY(sheet);
        QCOMPARE(sheet->windowTitle(), QString("Keys · Pelmora"));
        QStringList caps;
        for (QLabel* l : sheet->findChildren<QLabel*>("key"))
            caps.append(l->text());
        for (const char* expected : {"Space", "Q", "(not set)", "Up", "Down", "F11", "Esc", "F1"})
            QVERIFY2(caps.contains(expected), expected);
        QVERIFY(!caps.contains("Z"));
        QCOMPARE(caps.size(), qsizetype(key_guide(keys).size()));
        // Another F1 brings the same sheet forward instead of stacking a second one.
        QTest::keyClick(app.get(), Qt::Key_F1);
        QCOMPARE(shown_dialog<KeysDialog>(), sheet);
        QCOMPARE(app->findChildren<KeysDialog*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!shown_dialog<KeysDialog>());

        QTest::mouseClick(app_button(*app, "help"), Qt::LeftButton);
        sheet = shown_dialog<KeysDialog>();
        QVERIFY(sheet);
        QTest::mouseClick(part<Button>(sheet, "about"), Qt::LeftButton);
        auto* about = shown_dialog<AboutDialog>();
        QVERIFY(about);
        QCOMPARE(part<QLabel>(about, "version")->text(), QString("Version ") + VERSION);
        QCOMPARE(part<QLabel>(about, "settingsFolder")->text(),
                 QDir::toNativeSeparators(home.filePath("settings.ini")));
        QCOMPARE(part<QLabel>(about, "reviewsFolder")->text(),
                 QDir::toNativeSeparators(review_store_folder()));
        QVERIFY(part<QLabel>(about, "licence")->text().startsWith("Licence: "));
        QVERIFY(part<Button>(about, "reviewsFolderOpen")->isEnabled());
    }

    // A filter that hides every row says so in the table's place; with no rows at all, or
    // all of them shown, nothing is said there.
    void empty_filter_says_so() {
        QTemporaryDir dir;
        write_flagged_folder(dir.path());
        show_main();
        auto* note = part<QLabel>(app.get(), "emptyNote");
        app->set_filter(RecordingFilter::Mode::Review);
        QVERIFY(!note->isVisible()); // nothing analysed yet
        app->set_filter(RecordingFilter::Mode::All);
        analyse(dir);
        QVERIFY(!note->isVisible());
        app->set_filter(RecordingFilter::Mode::Review);
        QVERIFY(app->table_filter().rowCount() > 0);
        QVERIFY(!note->isVisible());
        // Confirming every flagged recording empties the filter.
        for (int guard = 0; app->table_filter().rowCount() > 0 && guard < 10; ++guard) {
            QTRY_VERIFY_WITH_TIMEOUT(!app_panel(*app)->loading(), 30000);
            const auto key = app->selected();
            QVERIFY(key);
            app->confirm_region(app->session().rows().at(*key).path);
        }
        QCOMPARE(app->table_filter().rowCount(), 0);
        QVERIFY(note->isVisible());
        QVERIFY(note->text().startsWith("Nothing left to review."));
        app->set_filter(RecordingFilter::Mode::All);
        QVERIFY(!note->isVisible());
    }

    // The compact panel's plot keeps one height from a flagged row to a clean one.
    void plot_keeps_its_height() {
        QTemporaryDir dir;
        write_flagged_folder(dir.path());
        analyse(dir);
        show_main();
        QList<int> heights;
        for (int r : {0, 1, 2, 4}) {
            app_select(*app, r);
            QTRY_VERIFY_WITH_TIMEOUT(!app_panel(*app)->loading(), 30000);
            QApplication::processEvents();
            heights.append(only<Waveform>(app_panel(*app))->height());
        }
        QCOMPARE(heights, QList<int>(4, heights.front()));
    }
    // The window says in its own, translatable words what the batch command writes; in
    // English the two must not drift apart by a letter, plurals included.
    void wording_matches_the_batch_command_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("written");
        const auto skipped = [](std::map<QString, int> audio, int subfolders) {
            SkippedEntries s;
            s.audio = std::move(audio);
            s.subfolders = subfolders;
            return s;
        };
        for (const SkippedEntries& s :
             {skipped({}, 0), skipped({{"FLAC", 1}}, 0), skipped({}, 1), skipped({{"FLAC", 3}}, 2),
              skipped({{"FLAC", 1}, {"MP3", 1}}, 1), skipped({{"AIFF", 2}, {"FLAC", 1000}, {"Ogg", 1}}, 0)})
            QTest::newRow(qPrintable("not read: " + not_read_sentence(s)))
                << shown_not_read(s) << not_read_sentence(s);
        using Kinds = std::vector<std::pair<QString, int>>;
        for (const Kinds& k :
             {Kinds{}, Kinds{{"FLAC", 1}}, Kinds{{"FLAC", 2}}, Kinds{{"24-bit WAV", 1}, {"MP3", 4}},
              Kinds{{"AIFF", 3}, {"FLAC", 1}, {"RF64 WAV", 12345}}})
            QTest::newRow(qPrintable("convertible: " + convertible_notice(k)))
                << shown_convertible_notice(k) << convertible_notice(k);
        for (const ExportFormat& f :
             {ExportFormat{}, ExportFormat{true, 0, false}, ExportFormat{false, 16000, false},
              ExportFormat{true, 44100, true}, ExportFormat{false, 0, true}})
            QTest::newRow(qPrintable("format: " + export_format_label(f)))
                << shown_export_format(f) << export_format_label(f);
        for (const QStringList& names : {QStringList{}, QStringList{"7.wav"}, QStringList{"1.wav", "2.wav"},
                                         QStringList{"1.wav", "2.wav", "3.wav", "4.wav"}})
            QTest::newRow(qPrintable("unfit: " + names.join(',')))
                << shown_unfit_summary(names) << unfit_summary(names);
        for (const DetectionSettings& d :
             {DetectionSettings{}, DetectionSettings{2.5, 50, false}, DetectionSettings{10.0, -125, true}})
            QTest::newRow(qPrintable("detection: " + detection_summary(d)))
                << shown_detection(d) << detection_summary(d);
        for (const std::optional<double> offset :
             {std::optional<double>(), std::optional<double>(-9.4), std::optional<double>(-12.5),
              std::optional<double>(7.6)}) {
            const SilenceEdit edit(Side::Left, 0, 100, nullptr, QString(), "donor.wav", 0, 100, 16000,
                                   QString(), offset);
            QTest::newRow(qPrintable("room tone: " + edit.level_sentence()))
                << shown_level_sentence(edit) << edit.level_sentence();
        }
    }

    void wording_matches_the_batch_command() {
        QFETCH(QString, shown);
        QFETCH(QString, written);
        QCOMPARE(shown, written);
    }
};

QTEST_MAIN(TestAppWindow)
#include "tst_app_window.moc"
