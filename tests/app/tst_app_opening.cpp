// Opening a folder in the main window: the folder field and its recent folders, the
// command line and drops, the analysis run with its status line and its stop, and the
// 16-bit copies offered for a folder it cannot read as it is.

#include "app_fixture.h"
#include "core/audio_core.h"
#include "sound_fixture.h"
#include "wav_fixture.h"
#include "widget_parts.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>

using namespace pelmora;
using namespace pelmora::test;

// Opens folders in a real main window by each way in: the field, the buttons, a path handed over,
// a drop and the list of recent folders. Most tests build a temporary folder, start a run, let
// finish_scan wait for it and then compare rows, status line and controls. Others post finished
// events by hand and call poll, which handles what is queued. Refusals are checked for what they
// leave alone as well as for their wording. App, messages and the job channel are shared by the
// steps of one test and renewed by init and cleanup for the next.
class TestAppOpening : public QObject, public AppFixture {
    Q_OBJECT

  private slots:
    // Comes before the first init, and so before any window is opened.
    void initTestCase() { keep_away_from_the_user(); }
    void init() { open_window(); }
    void cleanup() { close_window(); }

    // A folder straight from the studio: its 24-bit WAV rows keep their sentence, the source
    // card says what the folder holds, and "Make 16-bit copies…" converts it into a new
    // folder beside it on the job channel and analyses the copies.
    void converts_a_folder_it_cannot_read() {
        QTemporaryDir dir;
        const QString studio = dir.filePath("Studio");
        // Creates both levels at once. The subfolder is there only to be counted in the status
        // line as not read.
        QDir().mkpath(studio + "/older");
        for (int i = 1; i <= 3; ++i) {
            // Two seconds of stereo at 48000 Hz, with speech from 0.5 s to 1.5 s. The loop number
            // serves as seed, so the three recordings differ.
            Signal s(48000, 2, 48000 * 2);
            s.noise(30, unsigned(i)).speech(s.at(0.5), s.at(1.5), 8000, unsigned(i));
            std::vector<double> samples;
            // Scales 16-bit values to the range that libsndfile expects of doubles: -32768 becomes
            // -1.0 and 32767 just under 1.0.
            for (std::int16_t v : s.samples)
                samples.push_back(v / 32768.0);
            // Files 1 and 2 become 24-bit WAV and file 3 becomes 24-bit FLAC, so both reasons for
            // a conversion occur in one folder.
            write_sound(studio + QString("/%1.%2").arg(i).arg(i == 3 ? "flac" : "wav"),
                        (i == 3 ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_24, 48000, 2, samples);
        }
        app_folder(*app)->setText(studio);
        app->jobs().resume();
        app->scan();
        finish_scan();
        // The two WAV files get rows and fail. The FLAC file gets no row and appears only in the
        // status line and the notice.
        QCOMPARE(app->session().failed_count(), 2);
        QCOMPARE(cell(0, 5),
                 QString("⚑ Unreadable: Requires uncompressed 16-bit PCM WAV; file was not converted."));
        QVERIFY2(app_status(*app)->text().endsWith("1 FLAC file and 1 subfolder were not read."),
                 qPrintable(app_status(*app)->text()));
        auto* notice = part<QLabel>(app.get(), "convertText");
        // Asks whether the label would show if the window did. Plain isVisible would be false
        // here, since this test does not show the window.
        QVERIFY(notice->isVisibleTo(app.get()));
        QCOMPARE(notice->text(),
                 QString("2 recordings are 24-bit WAV and 1 is FLAC; Pelmora works on 16-bit PCM WAV."));

        QString proposed;
        // Stands in for the folder question. Returning the proposal accepts it, and keeping it
        // lets the suggested name be checked.
        app->set_copies_folder_question([&](const QString& p) -> std::optional<QString> {
            proposed = p;
            return p;
        });
        // Created after the first analysis, so it counts only the changes that follow: conversion
        // on and off, then analysis on and off.
        QSignalSpy busy(app.get(), &App::busyChanged);
        app_button(*app, "makeCopies")->click();
        // canonicalPath is the resolved parent of the folder, so the copies are expected beside
        // "Studio" and not inside it.
        const QString copies = QFileInfo(studio).canonicalPath() + "/Studio (16-bit)";
        QCOMPARE(proposed, copies);
        QVERIFY(app->jobs().busy());
        QVERIFY(!app_button(*app, "cancel")->isHidden());
        QVERIFY(!app_button(*app, "makeCopies")->isEnabled());
        // The conversion, then the analysis of the copies.
        QTRY_VERIFY_WITH_TIMEOUT(busy.size() >= 4 && !app->jobs().busy(), 30000);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].title, QString("Copies made"));
        QVERIFY2(messages[0].text.startsWith("3 16-bit copies made in"), qPrintable(messages[0].text));
        // The FLAC file has become 3.wav, so all three recordings are there under WAV names.
        QCOMPARE(QDir(copies).entryList(QDir::Files), (QStringList{"1.wav", "2.wav", "3.wav"}));
        // The field shows the path with the separators of the platform, while the job channel and
        // the recent folders keep forward slashes.
        QCOMPARE(app_folder(*app)->text(), QDir::toNativeSeparators(copies));
        QCOMPARE(*app->jobs().source(), copies);
        QCOMPARE(app->session().analysed_count(), 3);
        QCOMPARE(app->session().failed_count(), 0);
        QVERIFY(!notice->isVisibleTo(app.get()));
        QCOMPARE(app->settings_store().recent_folders().front(), copies);
        // The originals are as they were.
        QCOMPARE(QDir(studio).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"1.wav", "2.wav", "3.flac", "older"}));
    }

    // A conversion that failed for some files lists them as export does; one the user
    // stopped analyses nothing.
    void conversion_failures_and_stop() {
        // The event is made up, so the busy state that it ends is set by hand.
        app->jobs().set_busy(true);
        QStringList errors;
        for (int i = 1; i <= 8; ++i)
            errors.append(
                QString("%1.flac: The file ends after 10 of its 20 frames; it may be truncated.").arg(i));
        // Two copies made, one already there, the eight error lines, and stopped by the user.
        post(ConvertDoneEvent{2, 1, errors, true});
        app->poll();
        QVERIFY(!app->jobs().busy());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
        QCOMPARE(messages[0].title, QString("Copies made with errors"));
        QVERIFY(messages[0].text.contains("1 already there was kept"));
        QVERIFY(messages[0].text.contains("Stopped by user"));
        // Seven lines fit in the box, as with export: the seventh error, at index 6, is shown and
        // the eighth is left to the details.
        QVERIFY(messages[0].text.contains(errors[6]) && !messages[0].text.contains(errors[7]));
        QVERIFY(messages[0].text.endsWith("Open Show Details for all notices."));
        QCOMPARE(messages[0].details, errors.join('\n'));
        QVERIFY2(app_status(*app)->text().startsWith("Stopped · 2 copies · 1 already there · 8 errors"),
                 qPrintable(app_status(*app)->text()));
        QVERIFY(!app->jobs().source()); // no analysis was started
    }

    // A folder of other formats alone holds no WAV: the Part's refusal, and the way on.
    void a_folder_without_wav_offers_copies() {
        QTemporaryDir dir;
        // Already 16-bit, so the container alone is why a copy is offered. 4800 frames at 48000 Hz
        // last 0.1 s.
        write_sound(dir.filePath("take.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1,
                    sine_frames(4800, 1, 440, 48000, 0.3));
        app_folder(*app)->setText(dir.path());
        // Refused before a run starts, so the box and the status line can be checked without
        // waiting.
        app->scan();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, QString("No WAV files found directly in this folder."));
        QCOMPARE(app_status(*app)->text(), QString("1 FLAC file was not read."));
        QCOMPARE(part<QLabel>(app.get(), "convertText")->text(),
                 QString("1 recording is FLAC; Pelmora works on 16-bit PCM WAV."));
        QVERIFY(part<QLabel>(app.get(), "convertText")->isVisibleTo(app.get()));
        // A folder Pelmora reads whole says nothing of copies.
        QTemporaryDir plain;
        make_folder(plain, 2);
        analyse(plain);
        // The same window showed the notice a moment ago, so this also checks that a new folder
        // takes it down.
        QVERIFY(!part<QLabel>(app.get(), "convertText")->isVisibleTo(app.get()));
    }

    void scan_done_status() {
        QTemporaryDir dir;
        const QString path = make_folder(dir, 1)[0];
        // A real recording is analysed directly in the test. The posted event waits in the queue
        // until poll, so busy can still be raised after it.
        post(AnalysisEvent{0, path, analyze(path)});
        // The status names the settings the run used, not those of the next run.
        post(ScanDoneEvent{true, DetectionSettings{2.5, -40}});
        app->jobs().set_busy(true);
        app->poll();
        QVERIFY(!app->jobs().busy());
        QCOMPARE(app_status(*app)->text(),
                 QString("Stopped · 1 analyzed · threshold 2.50 · margin -40 ms · whole words on · drag the "
                         "waveform handles to refine a sentence."));
        QVERIFY(app_button(*app, "export")->isEnabled()); // a stopped run's rows can still be exported

        // Files that could not be read are counted too.
        post(ErrorEvent{1, "/x/2.wav", "The file is not a RIFF/WAVE recording."});
        post(ScanDoneEvent{false, DetectionSettings{}});
        app->jobs().set_busy(true);
        app->poll();
        QCOMPARE(app_status(*app)->text(),
                 QString("1 analyzed · 1 could not be read · threshold 3.00 · margin 0 ms · whole words on · "
                         "drag the waveform handles to refine a sentence."));
    }

    // Both actions meet both problems. The sentence depends on the folder and the title on the
    // action.
    void folder_failures_data() {
        QTest::addColumn<bool>("volume");
        QTest::addColumn<bool>("with_text_file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("analyze, no folder") << false << false << "Cannot analyze"
                                            << "Choose a valid source folder.";
        QTest::newRow("analyze, no wav") << false << true << "Cannot analyze"
                                         << "No WAV files found directly in this folder.";
        QTest::newRow("volume, no folder") << true << false << "Cannot scan volume"
                                           << "Choose a valid source folder.";
        QTest::newRow("volume, no wav") << true << true << "Cannot scan volume"
                                        << "No WAV files found directly in this folder.";
    }
    void folder_failures() {
        QFETCH(bool, volume);
        QFETCH(bool, with_text_file);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QTemporaryDir dir;
        if (with_text_file) {
            write_file(dir.filePath("notes.txt"), "x");
            app_folder(*app)->setText(dir.path());
        } else {
            // A field holding only spaces counts as no folder.
            app_folder(*app)->setText("   ");
        }
        // Puts one row into the table first, so the checks at the end can tell a refusal that
        // cleared the table from one that left it alone.
        post(AnalysisEvent{0, "/x/1.wav", analysis("1.wav", 5000)});
        app->poll();
        if (volume)
            app->scan_volume();
        else
            app->scan();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
        QCOMPARE(messages[0].title, title);
        QCOMPARE(messages[0].text, text);
        // Nothing changed before the problem was shown.
        QVERIFY(!app->jobs().busy());
        QCOMPARE(app_rows(*app), 1);
        QCOMPARE(app->session().analysed_count(), 1);
    }

    void analysis_run() {
        QTemporaryDir dir;
        const QStringList files = make_folder(dir, 4);
        // This file does two jobs: it fails to be read, and its name tests the order, since
        // sorting by text would put 10.wav ahead of 2.wav.
        write_file(dir.filePath("10.wav"), "not a wave file");
        app_folder(*app)->setText(dir.path());
        app->jobs().resume();
        // Counts the busy changes: one when the run starts and a second when it ends, so a
        // repeated signal fails the test too.
        QSignalSpy busy(app.get(), &App::busyChanged);

        app->scan();
        QVERIFY(app->jobs().busy());
        QCOMPARE(busy.count(), 1);
        QVERIFY(busy[0][0].toBool());
        // During a run the controls that could start another one or change its folder or settings
        // are locked, and the cancel button appears.
        QVERIFY(!app_button(*app, "analyze")->isEnabled());
        QVERIFY(!app_folder(*app)->isEnabled());
        QVERIFY(!app_button(*app, "settings")->isEnabled());
        QVERIFY(!app_button(*app, "export")->isEnabled());
        QVERIFY(!app_button(*app, "cancel")->isHidden());
        QCOMPARE(app_progress(*app)->maximum(), 5);
        QCOMPARE(app_status(*app)->text(), QString("Finding sentences in 5 recordings…"));
        QCOMPARE(app->jobs().source(), std::optional<QString>(QFileInfo(dir.path()).canonicalFilePath()));

        finish_scan();
        QCOMPARE(busy.count(), 2);
        QVERIFY(!busy[1][0].toBool());
        QVERIFY(app_button(*app, "analyze")->isEnabled());
        QVERIFY(app_button(*app, "export")->isEnabled());
        QVERIFY(app_button(*app, "cancel")->isHidden());
        QCOMPARE(app_status(*app)->text(),
                 QString("4 analyzed · 1 could not be read · threshold 3.00 · margin 0 ms · whole words on · "
                         "drag the waveform handles to refine a sentence."));
        // The unreadable file moves the bar on as well, so it reaches 5 with only four recordings
        // analyzed.
        QCOMPARE(app_progress(*app)->value(), 5);
        const QStringList order{"1.wav", "2.wav", "3.wav", "4.wav", "10.wav"};
        // The rows follow the numbers in the names and not the text, with 10.wav last.
        for (int r = 0; r < 5; ++r)
            QCOMPARE(cell(r, 0), order[r]);
        QCOMPARE(cell(4, 5), QString("⚑ Unreadable: The file is not a RIFF/WAVE recording."));
        // The tone starts at 0.4 s, abruptly: no margin by default, and nothing before it that
        // the word-safe refinement would take in.
        QCOMPARE((*app->session().rows().at(0).analysis).start_seconds(), 0.4);
        QCOMPARE(app_count(*app, 0)->text(), QString("5"));
        QCOMPARE(app_count(*app, 2)->text(), QString("1"));

        // A second run starts from scratch.
        QFile::remove(dir.filePath("10.wav"));
        app->scan();
        // The table is emptied as soon as the run starts, before any new result has come in.
        QCOMPARE(app_rows(*app), 0);
        QVERIFY(app->session().failed_count() == 0);
        finish_scan();
        QCOMPARE(app_rows(*app), 4);
        QVERIFY(app->session().failed_count() == 0);
    }

    void cancel_and_close_while_busy() {
        QTemporaryDir dir;
        // Forty files keep the batch going long enough for the click and the close to come while
        // it runs. With only a few, the run could end first and close would be accepted.
        make_folder(dir, 40, 3.0);
        app_folder(*app)->setText(dir.path());
        app->jobs().resume();
        app->show();
        app->scan();
        QTest::mouseClick(app_button(*app, "cancel"), Qt::LeftButton);
        // close returns false when the window ignores the close event.
        QVERIFY(!app->close()); // still busy: refused
        QCOMPARE(app_status(*app)->text(),
                 QString("Finishing the current file. Close again after the batch stops."));
        QVERIFY(app->isVisible());
        finish_scan();
        QVERIFY(app_status(*app)->text().startsWith("Stopped · "));
        // The user who pressed close learns that a second close now quits.
        QVERIFY(app_status(*app)->text().endsWith(" · The batch has stopped; close again to quit."));
        // The stop lets the current file finish and leaves the rest, so the count stays below 40,
        // and the rows match the files that were done.
        QVERIFY(app->session().analysed_count() < 40);
        QCOMPARE(app_rows(*app), app->session().analysed_count());
        QVERIFY(app->close());
    }

    void enter_in_the_folder_field_analyses() {
        QTemporaryDir dir;
        make_folder(dir, 2);
        app_folder(*app)->setText(dir.path());
        app->jobs().resume();
        app->show();
        app_folder(*app)->setFocus();
        // Goes to the field itself, so it is the Return key and no button that starts the run.
        QTest::keyClick(app_folder(*app), Qt::Key_Return);
        QVERIFY(app->jobs().busy());
        finish_scan();
        QCOMPARE(app->session().analysed_count(), 2);
    }

    // What the command line hands the window: a folder is analysed at once, a recording
    // analyses its folder and is selected when the run is done, anything else says why in
    // the status line and is neither analysed nor remembered.
    void open_path_data() {
        QTest::addColumn<QString>("given"); // relative to a folder of 1.wav, 2.wav, 3.wav
        QTest::addColumn<int>("selected");  // row selected after the run, -1: no run
        QTest::addColumn<QString>("sentence");
        QTest::newRow("folder") << "" << 0 << "";
        // Rows count from 0, so 3.wav is row 2 and 4.WAV below is row 3.
        QTest::newRow("recording") << "3.wav" << 2 << "";
        QTest::newRow("recording in upper case") << "4.WAV" << 3 << "";
        QTest::newRow("missing") << "gone" << -1 << "Choose a valid source folder.";
        QTest::newRow("other file") << "notes.txt" << -1 << "Choose a valid source folder.";
        QTest::newRow("no recordings") << "empty" << -1 << "No WAV files found directly in this folder.";
        // Beside "two", which holds recordings: the folder given is the one opened.
        QTest::newRow("trailing space") << "two " << -1 << "No WAV files found directly in this folder.";
        // The lone surrogate 0xDCE9 stands for a raw byte that is not valid UTF-8: 0xDCE9 - 0xDC00
        // = 0xE9, which the sentence spells as \xE9.
        QTest::newRow("not UTF-8")
            << QString("two") + QChar(0xDCE9) << -1
            << "Cannot open {dir}/two\\xE9: its name is not valid UTF-8; rename it to open it.";
    }
    void open_path() {
        QFETCH(QString, given);
        QFETCH(int, selected);
        QFETCH(QString, sentence);
        QTemporaryDir dir;
        make_folder(dir, 3);
        // A fourth recording whose ending is in capitals. It has to be found like the others,
        // which is why four are expected below.
        write_wav(dir.filePath("4.WAV"), Signal(16000, 1, 24000).noise(30, 9).tone(6400, 17600, 1000, 6000));
        write_file(dir.filePath("notes.txt"), "x");
        QVERIFY(QDir(dir.path()).mkdir("empty"));
        QVERIFY(QDir(dir.path()).mkdir("two "));
        QVERIFY(QDir(dir.path()).mkdir("two"));
        write_wav(dir.filePath("two/1.wav"),
                  Signal(16000, 1, 24000).noise(30, 9).tone(6400, 17600, 1000, 6000));
        // The temporary path is known only now, so the data row carries a placeholder for it.
        sentence.replace("{dir}", dir.path());
        // An empty entry means the folder itself.
        const QString path = given.isEmpty() ? dir.path() : dir.filePath(given);
        app->jobs().resume();

        app->open_path(path);
        if (selected < 0) {
            QVERIFY(!app->jobs().busy());
            QCOMPARE(app_status(*app)->text(), sentence);
            // The refused path stays in the field, where the user can see and correct it.
            QCOMPARE(app_folder(*app)->text(), QDir::toNativeSeparators(path));
            QCOMPARE(app_rows(*app), 0);
            QVERIFY(messages.isEmpty()); // no box to dismiss at start
            QVERIFY(part<QCompleter>(app.get(), "recentFolders")->model()->rowCount() == 0);
            return;
        }
        QVERIFY(app->jobs().busy());
        // The field shows the folder even when a recording was given.
        QCOMPARE(app_folder(*app)->text(), QDir::toNativeSeparators(dir.path()));
        finish_scan();
        QCOMPARE(app->session().analysed_count(), 4);
        QCOMPARE(app_current(*app), selected);
        QVERIFY(app->selected().has_value());
        // The panel loads its recording in the background, so its path is compared only once the
        // loading has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!app_panel(*app)->loading(), 30000);
        // The expected row number is used as the row key too; the two agree for the recordings of
        // this folder.
        QCOMPARE(app_panel(*app)->path(),
                 std::optional<QString>(app->session().rows().at(RowKey(selected)).path));
        const QString canonical = QFileInfo(dir.path()).canonicalFilePath();
        // The folder is remembered by its resolved path, and once only.
        QCOMPARE(static_cast<QStringListModel*>(part<QCompleter>(app.get(), "recentFolders")->model())
                     ->stringList(),
                 QStringList{canonical});
    }

    // The recording asked for is selected even where the review filter would hide it.
    void opened_recording_shows_through_the_filter() {
        QTemporaryDir dir;
        make_folder(dir, 2);
        // Set before the folder is opened, so the filter is already at work when the rows arrive.
        app->set_filter(RecordingFilter::Mode::Review);
        app->jobs().resume();
        app->open_path(dir.filePath("2.wav"));
        finish_scan();
        // The window goes back to showing all recordings rather than making an exception for one
        // row.
        QCOMPARE(app->table_filter().mode(), RecordingFilter::Mode::All);
        QCOMPARE(app_current(*app), 1);
        QVERIFY(!app_hidden(*app, 1));
    }

    // A drop is taken when it holds a single local folder or recording and the window is idle.
    // Each refused row breaks one of these conditions.
    void drops_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("selected");
        QTest::newRow("folder") << "folder" << true << 0;
        QTest::newRow("recording") << "recording" << true << 1;
        QTest::newRow("text file") << "text file" << false << -1;
        QTest::newRow("two folders") << "two folders" << false << -1;
        QTest::newRow("remote address") << "remote" << false << -1;
        QTest::newRow("plain text") << "plain text" << false << -1;
        QTest::newRow("folder while busy") << "busy" << false << -1;
    }
    void drops() {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        QFETCH(int, selected);
        QTemporaryDir dir;
        make_folder(dir, 2);
        write_file(dir.filePath("notes.txt"), "x");
        QMimeData mime;
        const QUrl folder_url = QUrl::fromLocalFile(dir.path());
        // The busy case offers the same folder as the accepted one, so the running job is the only
        // difference.
        if (kind == "folder" || kind == "busy") mime.setUrls({folder_url});
        if (kind == "recording") mime.setUrls({QUrl::fromLocalFile(dir.filePath("2.wav"))});
        if (kind == "text file") mime.setUrls({QUrl::fromLocalFile(dir.filePath("notes.txt"))});
        if (kind == "two folders") mime.setUrls({folder_url, QUrl::fromLocalFile(QDir::tempPath())});
        if (kind == "remote") mime.setUrls({QUrl("https://example.org/takes/")});
        // The text is a valid folder path, yet it is refused because it does not come as a URL.
        if (kind == "plain text") mime.setText(dir.path());
        if (kind == "busy") app->jobs().set_busy(true);
        app->jobs().resume();
        // Noted before the events, so a refused drop can be shown to have changed neither field
        // nor status.
        const QString field = app_folder(*app)->text();
        const QString said = app_status(*app)->text();

        // Offered as a move, the drop is taken as a copy: nothing is moved away.
        QDragEnterEvent enter(QPoint(600, 400), Qt::MoveAction | Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        // sendEvent delivers the event directly and returns once it is handled, so no real drag is
        // needed.
        QApplication::sendEvent(app.get(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        // The hint shows exactly when the drop would be taken.
        QCOMPARE(!part<QLabel>(app.get(), "dropHint")->isHidden(), accepted);
        if (accepted) QCOMPARE(enter.dropAction(), Qt::CopyAction);

        // Each event has its own accepted flag, so the move has to be answered as well as the
        // enter.
        QDragMoveEvent move(QPoint(620, 420), Qt::MoveAction | Qt::CopyAction, &mime, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(app.get(), &move);
        QCOMPARE(move.isAccepted(), accepted);

        // Sent in the refused cases too, so the drop handler has to refuse by itself and cannot
        // count on the enter event having been turned down.
        QDropEvent drop(QPointF(600, 400), Qt::MoveAction | Qt::CopyAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(app.get(), &drop);
        QCOMPARE(drop.isAccepted(), accepted);
        // Holds for both outcomes: the hint is gone after a drop, whether it was taken or not.
        QVERIFY(part<QLabel>(app.get(), "dropHint")->isHidden());
        if (!accepted) {
            QCOMPARE(app_folder(*app)->text(), field);
            QCOMPARE(app_status(*app)->text(), said);
            QCOMPARE(app_rows(*app), 0);
            QVERIFY(part<QCompleter>(app.get(), "recentFolders")->model()->rowCount() == 0);
            return;
        }
        QVERIFY(app->jobs().busy());
        finish_scan();
        QCOMPARE(app->session().analysed_count(), 2);
        QCOMPARE(app_current(*app), selected);
    }

    void leaving_drag_hides_the_hint() {
        // The folder is empty and the hint still appears, so dragging over the window does not
        // look for recordings.
        QTemporaryDir dir;
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(dir.path())});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(app.get(), &enter);
        QVERIFY(!part<QLabel>(app.get(), "dropHint")->isHidden());
        QDragLeaveEvent leave;
        QApplication::sendEvent(app.get(), &leave);
        QVERIFY(part<QLabel>(app.get(), "dropHint")->isHidden());
        QCOMPARE(app_rows(*app), 0);
    }

    // The field offers the folders analysed last, newest first and without those gone;
    // the next window shows the newest one, waiting to be asked.
    void recent_folders_in_the_field() {
        QTemporaryDir a, b, c, none;
        for (const QTemporaryDir* d : {&a, &b, &c})
            make_folder(*d, 1);
        // Asks the window to bring its list up to date, which also opens the popup, and then reads
        // what is offered. Callers hide the popup again so that a later visibility check means
        // something.
        const auto offered = [this] {
            app->show_recent_folders();
            return static_cast<QStringListModel*>(part<QCompleter>(app.get(), "recentFolders")->model())
                ->stringList();
        };
        const auto canonical = [](const QTemporaryDir& d) { return QFileInfo(d.path()).canonicalFilePath(); };
        app->show();
        // The field has its one action from the start, but with no folder remembered yet it stays
        // hidden.
        QVERIFY(app_folder(*app)->actions().size() == 1 && !app_folder(*app)->actions()[0]->isVisible());
        // Folder a is analysed twice. It moves to the front and is listed once, which gives a, c,
        // b.
        for (const QTemporaryDir* d : {&a, &b, &c, &a})
            analyse(*d);
        app->open_path(none.path()); // no recordings: not remembered
        QCOMPARE(offered(), (QStringList{canonical(a), canonical(c), canonical(b)}));
        QVERIFY(app_folder(*app)->actions()[0]->isVisible());
        QVERIFY(part<QCompleter>(app.get(), "recentFolders")->popup()->isVisible());
        part<QCompleter>(app.get(), "recentFolders")->popup()->hide();

        // Deletes the folder on disk, and the next look at the list leaves it out.
        QVERIFY(c.remove());
        QCOMPARE(offered(), (QStringList{canonical(a), canonical(b)}));
        part<QCompleter>(app.get(), "recentFolders")->popup()->hide();

        // Down in the field opens the list as on a combo box.
        app_folder(*app)->setFocus();
        QTest::keyClick(app_folder(*app), Qt::Key_Down);
        // Waits for the popup, since it need not be open at the moment the key press returns.
        QTRY_VERIFY(part<QCompleter>(app.get(), "recentFolders")->popup()->isVisible());
        part<QCompleter>(app.get(), "recentFolders")->popup()->hide();

        // A second window beside the first one, which takes the newest folder from what the first
        // remembered.
        App next;
        QCOMPARE(app_folder(next)->text(), QDir::toNativeSeparators(canonical(a)));
        QCOMPARE(app_status(next)->text(),
                 QString("Most recent folder selected. Analyze sentences or scan volume; "
                         "Browse folder to choose another location."));
        // The folder is only filled in: no run starts and no rows appear until the user asks.
        QVERIFY(!next.jobs().busy());
        QCOMPARE(next.table_model().rowCount(), 0);
    }
};

QTEST_MAIN(TestAppOpening)
#include "tst_app_opening.moc"
