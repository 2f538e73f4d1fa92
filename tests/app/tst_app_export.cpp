// Exporting from the main window: the run and its status line, the options chosen in
// Settings, the refusals before anything is written, and the boxes that report the outcome.

#include "app_fixture.h"
#include "core/audio_core.h"
#include "core/export_run.h"
#include "gui/settings/settings_dialog.h"
#include "widget_parts.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelmora;
using namespace pelmora::test;

// Drives a real main window through exporting and checks what the user would see: status line,
// progress bar, buttons, message boxes and files on disk. Some tests analyse a temporary folder,
// call export_copies and let finish_scan wait for the end. Others mark the job channel busy, post
// a finished or fatal event by hand and call poll, which handles it at once, so counts and endings
// that are hard to produce can be checked. The tests share app and messages, which init and
// cleanup renew around each test and data row. QObject has to stay the first base, as moc
// requires.
class TestAppExport : public QObject, public AppFixture {
    Q_OBJECT

  private slots:
    // Runs once, ahead of the first init, so it takes effect before any window exists.
    void initTestCase() { keep_away_from_the_user(); }
    void init() { open_window(); }
    void cleanup() { close_window(); }

    void export_run() {
        QTemporaryDir dir;
        make_folder(dir, 3);
        // 24000 frames at 16000 Hz make 1.5 s, with a tone from 0.4 s to 1.1 s. Its level of 700
        // stays under the 1000 named in the notice expected below.
        Signal quiet(16000, 1, 24000);
        quiet.noise(30, 8).tone(6400, 17600, 1000, 700);
        write_wav(dir.filePath("4.wav"), quiet);
        // Without a RIFF header this file fails in the analysis. It still counts later: five files
        // give four copies and one error line.
        write_file(dir.filePath("5.wav"), "broken");
        analyse(dir);
        QVERIFY(app_button(*app, "export")->isEnabled());
        QVERIFY(!app_button(*app, "outputFolder")->isEnabled());

        // The bar cannot read -1 here, so the comparison with 4 fails if the box is never shown.
        int progress_when_shown = -1;
        // This handler takes the place of the fixture's, so it has to fill messages itself. It
        // reads the bar while the box is being shown, not after the export has returned.
        app->set_message_box([&](const App::MessageRequest& m) {
            messages.append(m);
            progress_when_shown = app_progress(*app)->value();
        });
        // Returns with the run still going, which leaves room to check the busy state and the
        // opening status before finish_scan waits for the end.
        app->export_copies();
        QVERIFY(app->jobs().busy());
        QCOMPARE(app_status(*app)->text(), QString("Exporting 4 copies…"));
        // The bar counts the copies to write, not the five files in the folder.
        QCOMPARE(app_progress(*app)->maximum(), 4);
        finish_scan();
        QCOMPARE(app_status(*app)->text(), QString("Complete · 4 exported · 1 notice · 1 error"));
        QVERIFY(app_button(*app, "outputFolder")->isEnabled());
        QCOMPARE(exported_rows(), 4);
        // The job keeps the resolved path. Comparing with dir.path() would fail wherever the
        // temporary folder is reached through a symbolic link.
        QCOMPARE(app->jobs().output(),
                 std::optional<QString>(QFileInfo(dir.path()).canonicalFilePath() + "/output"));
        for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav", "pelmora-export.csv"})
            QVERIFY(QFile::exists(dir.filePath(QString("output/") + name)));

        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
        QCOMPARE(messages[0].title, QString("Export notices"));
        const QString notice = "That recording \"4.wav\" doesn’t reach 1000 sample volume, please check.";
        const QString error = "5.wav: The file is not a RIFF/WAVE recording.";
        // Errors come first and are counted in the main text.
        QCOMPARE(messages[0].text,
                 "4 recordings exported. Original recordings were preserved. 1 error, listed "
                 "first.\n\n" +
                     error + "\n" + notice);
        QCOMPARE(messages[0].details, error + "\n" + notice);
        QCOMPARE(progress_when_shown, 4); // full under the box

        // After the folder field moves elsewhere nothing is exported.
        QTemporaryDir other;
        // Only the text of the field changes; the analysed rows still belong to the first folder,
        // and that mismatch is what gets refused.
        app_folder(*app)->setText(other.path());
        app->export_copies();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1].title, QString("Cannot export"));
        QCOMPARE(messages[1].text, QString("The source folder changed. Analyze it before exporting."));
        QVERIFY(!app->jobs().busy());
    }

    // The export options: chosen on the Settings dialog's Export page (which a click on
    // the label beside the export button opens), shown in that label, used by the export.
    void export_options() {
        QTemporaryDir dir;
        make_folder(dir, 2);
        analyse(dir);
        QLabel* shape = part<QLabel>(app.get(), "exportFormat");
        QVERIFY(shape->isHidden()); // nothing to say at the defaults

        int opened_on = -1;
        // The runner stands in for the modal dialog and works its widgets directly. The result is
        // read after save, so it is the one that saving left behind.
        app->set_settings_runner([&](SettingsDialog& d) {
            opened_on = part<QStackedWidget>(&d, "settingsSections")->currentIndex();
            part<QComboBox>(&d, "exportCopies")->setCurrentIndex(1);
            auto* rate = part<QComboBox>(&d, "exportRate");
            // Looked up by its text, so the order of the rates may change. A missing entry gives
            // -1, which would clear the selection and fail the label check.
            rate->setCurrentIndex(rate->findText("22,050 Hz"));
            part<QComboBox>(&d, "exportChannels")->setCurrentIndex(1);
            d.save();
            return d.result();
        });
        app->settings();
        QCOMPARE(opened_on, int(SettingsDialog::Detection));
        QVERIFY(!shape->isHidden());
        QCOMPARE(shape->text(), QString("trimmed · 22,050 Hz · mono"));
        // A click on the label opens the Export page.
        app->set_settings_runner([&](SettingsDialog& d) {
            opened_on = part<QStackedWidget>(&d, "settingsSections")->currentIndex();
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(shape, Qt::LeftButton);
        QCOMPARE(opened_on, int(SettingsDialog::Export));

        app->set_message_box([&](const App::MessageRequest& m) { messages.append(m); });
        app->export_copies();
        finish_scan();
        QCOMPARE(exported_rows(), 2);
        // Reading the copy back shows that the options reached the written audio and not just the
        // label.
        const SampleBuffer copy = read_audio(dir.filePath("output/1.wav"));
        QCOMPARE(copy.rate, 22050);
        QCOMPARE(copy.channels, 1);
        QFile report(dir.filePath("output/pelmora-export.csv"));
        QVERIFY(report.open(QIODevice::ReadOnly));
        // readLine keeps the line ending, so it is trimmed first. The leading comma makes sure
        // that "messages" is a whole column name.
        QVERIFY(report.readLine().trimmed().endsWith(",messages,output_rate,output_channels,trimmed"));
    }

    // Refusals before anything is written: the box names the problem, the window stays idle.
    void export_refusals_data() {
        QTest::addColumn<bool>("file_named_output");
        QTest::newRow("a file named output") << true;
        QTest::newRow("another export writing into the folder") << false;
    }
    void export_refusals() {
        QFETCH(bool, file_named_output);
        QTemporaryDir dir;
        make_folder(dir, 2);
        analyse(dir);
        const QString output = QFileInfo(dir.path()).canonicalFilePath() + "/output";
        // Declared outside the branch so that the handle is still held while export_copies runs;
        // inside, it would be released at the closing brace.
        std::shared_ptr<FolderHandle> running;
        QString text = "Another export is writing to this output folder. Wait for it to finish.";
        if (file_named_output) {
            write_file(output, "x");
            text = "Cannot create the output folder \"" + output + "\": File exists.";
        } else {
            QVERIFY(QDir().mkdir(output));
            running = open_output_folder(output);
        }
        app->export_copies();
        QVERIFY(!app->jobs().busy());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].title, QString("Cannot export"));
        QCOMPARE(messages[0].text, text);
        // This counts most in the second row, where the folder exists and could have taken a copy.
        QVERIFY(!QFile::exists(output + "/1.wav"));
    }

    // With neither notices nor errors the box turns from a warning into plain information and has
    // other wording.
    void clean_export_box() {
        QTemporaryDir dir;
        make_folder(dir, 2);
        analyse(dir);
        app->export_copies();
        finish_scan();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, QMessageBox::Information);
        QCOMPARE(messages[0].title, QString("Export complete"));
        QCOMPARE(messages[0].text,
                 QString("2 recordings exported. Original recordings were preserved.\n\nAudio copies "
                         "saved in the output folder. Export again to replace them."));
    }

    void long_notice_lists_are_cut() {
        QStringList notices;
        std::vector<SummaryLine> notice_lines;
        for (int i = 1; i <= 9; ++i) {
            notices.append(QString("%1.wav: reason").arg(i));
            notice_lines.push_back({QString("%1.wav").arg(i), "reason"});
        }
        // No run was started, so the busy state that the event is meant to end is set by hand.
        app->jobs().set_busy(true);
        // The fields are the copies made, the notice lines, the error lines, whether the run was
        // stopped, and the totals of notices and errors. The stop has an empty file name and is
        // therefore shown without a "name: " prefix.
        post(ExportDoneEvent{
            1234,
            notice_lines,
            {{"x.wav", "failed"}, {"", "Stopped by user. Only completed recordings were exported."}},
            true,
            9,
            2});
        app->poll();
        QCOMPARE(app_status(*app)->text(), QString("Stopped · 1,234 exported · 9 notices · 2 errors"));
        QCOMPARE(messages.size(), 1);
        const QStringList lines = messages[0].text.split('\n');
        QCOMPARE(lines[0],
                 QString("1,234 recordings exported. Original recordings were preserved. 2 errors, listed "
                         "first."));
        // The failures, the stop included, come before the notices.
        QCOMPARE(lines.mid(2, 2),
                 (QStringList{"x.wav: failed", "Stopped by user. Only completed recordings were exported."}));
        QCOMPARE(lines.mid(4, 5), notices.mid(0, 5));
        QCOMPARE(lines.mid(9), (QStringList{"", "Open Show Details for all notices."}));
        // The details are not cut: 2 errors and 9 notices make 11 lines.
        QCOMPARE(messages[0].details.split('\n').size(), 11);
    }

    void huge_runs_hand_over_their_first_lines() {
        // What run_export hands over for a folder with more notices than it keeps.
        app->jobs().set_busy(true);
        post(ExportDoneEvent{
            5, {{"1.wav", "reason"}, {"2.wav", "reason"}}, {{"3.wav", "failed"}}, false, 3001, 1200});
        app->poll();
        QCOMPARE(app_status(*app)->text(), QString("Complete · 5 exported · 3,001 notices · 1,200 errors"));
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].text.contains("1,200 errors, listed first."));
        // The totals are 3,001 + 1,200 = 4,201. Three lines were handed over, which leaves 4,198
        // for the report.
        QCOMPARE(messages[0].details, QString("3.wav: failed\n1.wav: reason\n2.wav: reason\n\n"
                                              "4,198 more in pelmora-export.csv in the output folder."));
    }

    void fatal_export() {
        app->jobs().set_busy(true);
        post(FatalEvent{"Out of memory."});
        app->poll();
        QVERIFY(!app->jobs().busy());
        // The status line sends the user to the output folder, so its button has to be usable even
        // after a run that broke off.
        QVERIFY(app_button(*app, "outputFolder")->isEnabled());
        QCOMPARE(app_status(*app)->text(), QString("Export interrupted. Inspect the output folder."));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, QMessageBox::Critical);
        QCOMPARE(messages[0].title, QString("Export interrupted"));
        QCOMPARE(messages[0].text, QString("Out of memory."));
    }
};

// Supplies main for the test program. The moc output is included after it because the Q_OBJECT
// class is defined in a source file, not in a header.
QTEST_MAIN(TestAppExport)
#include "tst_app_export.moc"
