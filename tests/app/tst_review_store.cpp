// Review work saved as it is made: back after a restart and after re-analysis, kept
// through a killed save, and asked about on close only when saving failed.

#include "app/app.h"
#include "app_parts.h"
#include "core/folder_listing.h"
#include "core/saved_review.h"
#include "gui/editor/wave_panel.h"
#include "gui/editor/waveform.h"
#include "sample_folder.h"
#include "wav_fixture.h"
#include "widget_parts.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace pelmora;
using namespace pelmora::test;

namespace {

QStringList make_folder(const QTemporaryDir& dir) {
    return write_flagged_folder(dir.path());
}

SavedReview stored(const QString& folder) {
    QFile file(review_store_path(folder));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return decode_review(file.readAll());
}

} // namespace

class TestReviewStore : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QByteArray data_home;
    std::unique_ptr<App> app;
    QStringList asked; // close and discard questions, "title|text"
    bool answer = false;

    std::unique_ptr<App> make_app() {
        auto a = std::make_unique<App>();
        a->set_message_box([](const App::MessageRequest&) {});
        a->set_close_question([this](const QString& title, const QString& text) {
            asked.append(title + "|" + text);
            return answer;
        });
        a->set_discard_question([this](const QString& title, const QString& text) {
            asked.append(title + "|" + text);
            return answer;
        });
        a->set_leave_question([this](const QString& title, const QString& text) {
            asked.append(title + "|" + text);
            return answer;
        });
        return a;
    }

    void analyse(App& a, const QTemporaryDir& dir) {
        app_folder(a)->setText(dir.path());
        a.scan();
        QTRY_VERIFY_WITH_TIMEOUT(!a.jobs().busy(), 30000);
    }
    void select_row(int r) {
        app_select(*app, r);
        QTRY_VERIFY_WITH_TIMEOUT(!app_panel(*app)->loading(), 30000);
    }
    void wait_saved(App& a) {
        QTRY_VERIFY_WITH_TIMEOUT(!a.actions().identifying() && !a.review_store().pending(), 10000);
    }

    // Room tone before IN of `path` from the first second of `donor`, as a finished search
    // hands it to the window.
    void give_room_tone(const QString& path, const QString& donor) {
        const SampleBuffer target = read_audio(path);
        const SampleBuffer from = read_audio(donor);
        SampleBuffer section{from.rate, from.channels,
                             std::vector<std::int16_t>(from.samples.begin(), from.samples.begin() + 16000)};
        const qint64 in = app->session().state(path).analysis->start;
        app->jobs().queue()->post(SilenceReadyEvent{
            path, Side::Left,
            SilenceEdit(Side::Left, 0, in, std::make_shared<const SampleBuffer>(section),
                        audio_digest(target), donor, 0, 16000, from.rate, audio_digest(from))});
        app->poll();
        QVERIFY(!app->session().state(path).edits.empty());
    }

  private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        // The application's name, as the programs set it, names its data folder.
        QCoreApplication::setApplicationName("Pelmora");
        qputenv("PELMORA_SETTINGS", home.filePath("settings.ini").toLocal8Bit());
        // The review store lives in the application data folder: never the user's own.
        data_home = home.filePath("data").toLocal8Bit();
        qputenv("XDG_DATA_HOME", data_home);
    }
    void init() {
        asked.clear();
        answer = false;
        app = make_app();
    }
    void cleanup() {
        answer = true;
        app.reset();
        qputenv("XDG_DATA_HOME", data_home);
    }

    void work_comes_back_after_a_restart_and_reanalysis() {
        QTemporaryDir dir;
        const QStringList files = make_folder(dir);
        analyse(*app, dir);
        select_row(0);
        app->change_region(files[0], 3000, 20000, only<Waveform>(app_panel(*app))->samples());
        app->confirm_region(files[1]);
        give_room_tone(files[2], files[5]);
        select_row(3);
        app->change_region(files[3], 2000, 21000, only<Waveform>(app_panel(*app))->samples());
        wait_saved(*app);
        QCOMPARE(stored(dir.path()).recordings.size(), 4);

        // 4.wav changes after its work was saved.
        Signal changed(16000, 1, 24000);
        changed.noise(30, 99).tone(6400, 17600, 500, 6000);
        write_wav(files[3], changed);

        // A new window, as after a restart, with other detection settings.
        app.reset();
        app = make_app();
        DetectionSettings other = app->session().detection();
        other.sensitivity *= 2;
        app->session().set_detection(other);
        for (int round = 0; round < 2; ++round) { // and analysed again, as Enter does
            analyse(*app, dir);
            const RecordingSession& s = app->session();
            QCOMPARE(s.state(files[0]).selection, std::optional<Selection>(Selection{3000, 20000}));
            QCOMPARE(s.known_analysis(files[0])->start, 3000);
            QCOMPARE(s.known_analysis(files[0])->note, QString("Manually selected sentence."));
            QVERIFY(s.state(files[1]).confirmed);
            QVERIFY(s.known_analysis(files[1])->review.isEmpty());
            const SilenceEdit* tone = s.state(files[2]).edits.find(Side::Left);
            QVERIFY(tone);
            QCOMPARE(tone->donor(), files[5]);
            QCOMPARE(tone->samples().frames(), 16000);
            QVERIFY(!s.state(files[3]).selection);
            for (const QString& f : files)
                QVERIFY(!s.can_undo(f));
            QVERIFY2(app_status(*app)->text().contains(QRegularExpression(
                         "Review work restored for 3 recordings \\(saved \\d+ \\w{3} "
                         "\\d\\d:\\d\\d\\) · 1 changed since then and was set aside \\(4\\.wav\\)\\.$")),
                     qPrintable(app_status(*app)->text()));
        }
        // The changed recording's work stays in the file, set aside, until new work replaces it.
        QVERIFY(stored(dir.path()).recordings.contains("4.wav"));
    }

    void discard_asks_then_clears_the_file_and_the_work() {
        QTemporaryDir dir;
        const QStringList files = make_folder(dir);
        analyse(*app, dir);
        app->confirm_region(files[1]);
        wait_saved(*app);
        QVERIFY(app_button(*app, "discardReview")->isEnabled());

        answer = false;
        app->discard_review();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0], QString("Discard saved review?|The saved review of “%1” goes: the selections, "
                                   "confirmations and room-tone edits of 1 recording and their undo steps. "
                                   "The folder is then analysed again from detection alone. Copies already "
                                   "exported stay as they are.")
                               .arg(QDir::toNativeSeparators(resolved(dir.path()))));
        QVERIFY(app->session().state(files[1]).confirmed);
        QVERIFY(QFile::exists(review_store_path(dir.path())));

        answer = true;
        app->discard_review();
        QTRY_VERIFY_WITH_TIMEOUT(!app->jobs().busy(), 30000);
        QVERIFY(!QFile::exists(review_store_path(dir.path())));
        QVERIFY(!app->session().state(files[1]).confirmed);
        QVERIFY(!app->session().known_analysis(files[1])->review.isEmpty());
        QVERIFY2(app_status(*app)->text().endsWith("Saved review discarded."),
                 qPrintable(app_status(*app)->text()));
    }

    void close_asks_only_when_saving_failed_data() {
        QTest::addColumn<bool>("writable");
        QTest::newRow("saved") << true;
        QTest::newRow("store cannot be written") << false;
    }
    void close_asks_only_when_saving_failed() {
        QFETCH(bool, writable);
        QTemporaryDir dir;
        const QStringList files = make_folder(dir);
        QTemporaryDir unwritable;
        if (!writable) {
            // A file where the application's data folder would be: no folder can be made there.
            write_file(unwritable.filePath("Pelmora"), "not a folder");
            qputenv("XDG_DATA_HOME", unwritable.path().toLocal8Bit());
        }
        analyse(*app, dir);
        app->show();
        select_row(0);
        app->change_region(files[0], 3000, 20000, only<Waveform>(app_panel(*app))->samples());
        if (writable) {
            wait_saved(*app);
            QVERIFY(app->close());
            QVERIFY(asked.isEmpty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(app_status(*app)->text().startsWith("Review work could not be saved: "),
                                 10000);
        QVERIFY(!app->close());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0], QString("Review work not saved|Review work could not be saved: %1. Close anyway?")
                               .arg(app->review_store().last_error()));
        QVERIFY(!app->review_store().last_error().isEmpty());
        QVERIFY(app->isVisible());
        answer = true;
        QVERIFY(app->close());
        // The window goes while the folder it could not save into still stands: its last
        // attempt must not make that folder anew once the test has removed it.
        app.reset();
    }

    void a_second_window_works_without_saving() {
        QTemporaryDir dir;
        const QStringList files = make_folder(dir);
        analyse(*app, dir);
        app->confirm_region(files[1]);
        wait_saved(*app);

        std::unique_ptr<App> second = make_app();
        analyse(*second, dir);
        QVERIFY2(
            app_status(*second)->text().contains("Another Pelmora window is saving this folder's review; "
                                                 "review work in this window is not saved."),
            qPrintable(app_status(*second)->text()));
        QVERIFY(second->session().state(files[1]).confirmed); // it still sees the saved work
        second->confirm_region(files[4]);
        QVERIFY(!second->review_store().pending());
        // It says what is true there: the selection is kept for its own export only.
        second->show();
        app_select(*second, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!app_panel(*second)->loading(), 30000);
        second->change_region(files[0], 3000, 20000, only<Waveform>(app_panel(*second))->samples());
        QVERIFY2(app_status(*second)->text().startsWith(
                     "1.wav · selection kept for this window's next export, not saved: "),
                 qPrintable(app_status(*second)->text()));
        // Its Discard cannot remove what the other window saves: it says so, asks nothing,
        // and both the file and this window's work stay.
        QStringList shown;
        second->set_message_box(
            [&shown](const App::MessageRequest& m) { shown.append(m.title + "|" + m.text); });
        second->discard_review();
        QCOMPARE(shown,
                 QStringList{"Saved review not discarded|The saved review could not be removed: another "
                             "Pelmora window is saving this folder's review."});
        QVERIFY(asked.isEmpty());
        QVERIFY(!second->jobs().busy());
        QVERIFY(second->session().state(files[4]).confirmed);
        QVERIFY(stored(dir.path()).recordings.contains("2.wav"));
        // Analysing another folder there would drop that work: it asks, and keeps it when told so.
        QTemporaryDir other;
        make_folder(other);
        app_folder(*second)->setText(other.path());
        second->scan();
        QCOMPARE(asked, QStringList{"Review work not saved|Review work in this window was not saved: another "
                                    "Pelmora window is saving this folder's review. Analyze another folder "
                                    "anyway?"});
        QVERIFY(!second->jobs().busy());
        QVERIFY(second->session().state(files[4]).confirmed);
        QCOMPARE(second->review_store().folder(), resolved(dir.path()));
        // The same folder analysed again keeps it without a word.
        asked.clear();
        analyse(*second, dir);
        QVERIFY(asked.isEmpty());
        QVERIFY(second->session().state(files[4]).confirmed);
        // Closing it away asks first, and stays open when told so.
        QVERIFY(!second->close());
        QCOMPARE(asked, QStringList{"Review work not saved|Review work in this window was not saved: another "
                                    "Pelmora window is saving this folder's review. Close anyway?"});
        answer = true;
        QVERIFY(second->close());
        second.reset();
        QVERIFY(!stored(dir.path()).recordings.contains("5.wav"));
        QVERIFY(!stored(dir.path()).recordings.contains("1.wav"));
    }

    // A lock this computer cannot check (left by a window on another computer sharing the
    // home folder) would keep every later window from saving: the window offers to take it
    // over. A lock path that cannot be a lock file says the work cannot be saved.
    void a_lock_that_cannot_be_checked_data() {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<bool>("take_over");
        QTest::newRow("another computer's, left alone") << "foreign" << false;
        QTest::newRow("another computer's, taken over") << "foreign" << true;
        QTest::newRow("a folder at the lock's name") << "folder" << false;
    }
    void a_lock_that_cannot_be_checked() {
        QFETCH(QString, lock);
        QFETCH(bool, take_over);
        QTemporaryDir dir;
        const QStringList files = make_folder(dir);
        const QString lock_path = review_store_path(resolved(dir.path())) + ".lock";
        QVERIFY(QDir().mkpath(review_store_folder()));
        if (lock == "folder")
            QVERIFY(QDir().mkpath(lock_path));
        else
            write_file(lock_path, "4242\nPelmora\nelsewhere.example\n");
        QStringList offers;
        app->review_store().set_take_over_question([&](const QString& title, const QString& text) {
            offers.append(title + "|" + text);
            return take_over;
        });
        analyse(*app, dir);
        const QString status = app_status(*app)->text();
        app->confirm_region(files[1]);

        if (lock == "folder") {
            QVERIFY(offers.isEmpty());
            QVERIFY2(status.contains("Review work cannot be saved: " + lock_path + " is not a lock file."),
                     qPrintable(status));
            QVERIFY(!QFile::exists(review_store_path(dir.path())));
            answer = true; // the close asks: nothing could be saved
            return;
        }
        QCOMPARE(offers, QStringList{"Review locked elsewhere|This folder's review is locked by Pelmora on "
                                     "“elsewhere.example” (process 4242), which this computer cannot check. "
                                     "Take the lock over only if no Pelmora window there has this folder "
                                     "open: two windows saving one review lose each other's work. Otherwise "
                                     "review work in this window is not saved."});
        if (!take_over) {
            QVERIFY2(status.contains("Another Pelmora window is saving this folder's review"),
                     qPrintable(status));
            // The recording's identity is worked out on a worker before its work is kept.
            QTRY_VERIFY(app->review_store().unsaved());
            QVERIFY(!QFile::exists(review_store_path(dir.path())));
            answer = true;
            return;
        }
        QVERIFY2(status.contains("The review lock held by Pelmora on “elsewhere.example” (process 4242) was "
                                 "taken over."),
                 qPrintable(status));
        wait_saved(*app);
        QVERIFY(stored(dir.path()).recordings.contains("2.wav"));
        QVERIFY(app->close());
        QVERIFY(asked.isEmpty());
    }

#ifdef Q_OS_UNIX
    // A FIFO at the store's name: the window reads it without waiting, sets it aside and
    // analyses the folder.
    void a_store_that_is_no_file_is_set_aside() {
        QTemporaryDir dir;
        make_folder(dir);
        const QString store = review_store_path(resolved(dir.path()));
        QVERIFY(QDir().mkpath(review_store_folder()));
        QCOMPARE(::mkfifo(QFile::encodeName(store).constData(), 0600), 0);
        analyse(*app, dir);
        QVERIFY2(app_status(*app)->text().contains(
                     "The saved review of this folder was not used: it is not a regular file. It was set "
                     "aside as " +
                     QFileInfo(store).fileName() + ".bad; analysis goes on without it."),
                 qPrintable(app_status(*app)->text()));
        QCOMPARE(app->session().analysed_count(), 6);
    }
#endif

    // Saved work whose selection cannot be on its recording is not put back, not counted
    // as restored, and its confirmation never clears the detected bounds' flags.
    void an_impossible_selection_is_not_restored() {
        QTemporaryDir dir;
        const QStringList files = make_folder(dir);
        const SampleBuffer samples = read_audio(files[1]);
        SavedReview review;
        review.folder = resolved(dir.path());
        SavedRecording r;
        r.identity = audio_digest(samples);
        r.selection = Selection{1000, samples.frames() + 1};
        r.confirmed = true;
        r.saved = QDateTime::currentDateTimeUtc();
        review.recordings.insert("2.wav", r);
        save_review(review_store_path(dir.path()), review);

        analyse(*app, dir);
        const RecordingSession& s = app->session();
        QVERIFY(!s.state(files[1]).confirmed);
        QVERIFY(!s.state(files[1]).selection);
        QVERIFY(!s.known_analysis(files[1])->review.isEmpty());
        QCOMPARE(app->jobs().restored(), 0);
        const QString status = app_status(*app)->text();
        QVERIFY2(!status.contains("Review work restored"), qPrintable(status));
        QVERIFY2(
            status.endsWith("The saved review work of 2.wav was not used: its selection does not fit the "
                            "recording."),
            qPrintable(status));
    }

    void killed_during_a_save_loses_at_most_the_last_action() {
        QTemporaryDir dir;
        make_folder(dir);
        QProcess writer;
        writer.start(QStringLiteral(REVIEW_WRITER_PATH), {dir.path(), "2000"});
        QVERIFY(writer.waitForStarted());
        // The writer saves one action after another and says when each is on disk.
        int saved = 0;
        while (saved < 8 && writer.waitForReadyRead(20000))
            while (writer.canReadLine())
                saved = std::max(saved, writer.readLine().trimmed().toInt());
        QVERIFY(saved >= 8);
        writer.kill();
        QVERIFY(writer.waitForFinished());

        const SavedReview review = stored(dir.path()); // throws when the file cannot be read
        // Actions 1, 2, … are recordings a1.wav, a2.wav, …: none missing up to the last one there.
        int actions = 0;
        while (review.recordings.contains(QString("a%1.wav").arg(actions + 1)))
            ++actions;
        QVERIFY2(actions >= saved, qPrintable(QString::number(actions)));
        QCOMPARE(review.recordings.size(), 2000 + actions);
        QVERIFY(QDir(review_store_folder()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).size() <= 1);
    }
};

QTEST_MAIN(TestReviewStore)
#include "tst_review_store.moc"
