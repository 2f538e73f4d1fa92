// The session's background jobs without a window: real analysis, export and room-tone
// runs on small folders, and batches of events handed over by hand.

#include "analysis_builder.h"
#include "app/review_jobs.h"
#include "sample_folder.h"
#include "sound_fixture.h"
#include "wav_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace pelmora;
using namespace pelmora::test;

// Starts jobs on ReviewJobs and compares both what it signals, recorded by QSignalSpy, and what it
// leaves in the RecordingSession. Each test function, and each data row of one, gets a new
// session, store and jobs object with an empty temporary folder. The analysis, export and
// room-tone tests let the event loop deliver the events, while the stop and batch-order tests call
// pause() and then poll() by hand to choose the moment. A spy counts from its creation, so its
// place before or after a job decides which signals it sees. MessageKind is declared as a meta
// type so that it can be read back from a recorded signal.
Q_DECLARE_METATYPE(pelmora::MessageKind)

namespace {

// The six recordings of the flagged folder (2.wav and 5.wav flagged) and 7.wav, whose
// data chunk promises more samples than the file holds.
FolderListing write_folder(const QString& folder) {
    write_flagged_folder(folder);
    Signal s(16000, 1, 8000);
    s.tone(0, 8000, 440, 3000);
    const QByteArray whole = wav_bytes(s);
    // The header sits at the front of the bytes, so cutting the finished file in half keeps its
    // promised length and loses only samples.
    write_file(QDir(folder).filePath("7.wav"), whole.left(whole.size() / 2));
    // Listed after all seven files are written. The tests rely on the order of this list: key 0 is
    // 1.wav and key 6 is the unreadable 7.wav.
    return folder_paths(folder);
}

// Takes the first argument of each recorded signal, in the order they were sent, and gives an
// empty list when there were none.
QList<int> ints(const QSignalSpy& spy) {
    QList<int> values;
    for (const auto& args : spy)
        values.append(args.at(0).toInt());
    return values;
}

QStringList texts(const QSignalSpy& spy) {
    QStringList values;
    for (const auto& args : spy)
        values.append(args.at(0).toString());
    return values;
}

const QString READ_FAILURE = QStringLiteral("Incomplete WAV data.");
const QString SETTINGS = QStringLiteral("threshold 3.00 · margin 0 ms · whole words on");

} // namespace

class TestReviewJobs : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    // jobs is built on references to session and store, so it is declared after them and would
    // also be destroyed before them.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<RecordingSession> session;
    std::unique_ptr<ReviewStore> store;
    std::unique_ptr<ReviewJobs> jobs;

    // Runs the whole job the last verb started, the channel's timer handing its events over.
    void wait_for_end(QSignalSpy& ended, int count = 1) {
        // `count` is the total since the spy was made, not the number of further jobs: a spy that
        // has already seen an analysis end needs 2 for the export after it.
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), count, 30000);
        QVERIFY(!jobs->busy());
    }

  private slots:
    void initTestCase() {
        qRegisterMetaType<pelmora::MessageKind>();
        QVERIFY(home.isValid());
        // Saved review work goes to the application data folder: never the user's own.
        qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
        // Both variables are set before init() builds the first session, store and jobs, so none
        // of these can start out with the user's own paths.
        qputenv("PELMORA_SETTINGS", home.filePath("settings.ini").toLocal8Bit());
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        session = std::make_unique<RecordingSession>();
        store = std::make_unique<ReviewStore>();
        jobs = std::make_unique<ReviewJobs>(*session, *store);
    }
    void cleanup() {
        // The reverse of the order in init(): jobs refers to the store and the session and must go
        // while both still exist. The folder goes last, once nothing works in it.
        jobs.reset();
        store.reset();
        session.reset();
        dir.reset();
    }

    void analysis_run() {
        const FolderListing listing = write_folder(dir->path());
        QCOMPARE(listing.paths.size(), 7);
        QSignalSpy busy(jobs.get(), &ReviewJobs::busyChanged);
        QSignalSpy range(jobs.get(), &ReviewJobs::progressRangeChanged);
        QSignalSpy progress(jobs.get(), &ReviewJobs::progressChanged);
        QSignalSpy status(jobs.get(), &ReviewJobs::statusChanged);
        QSignalSpy analysed(jobs.get(), &ReviewJobs::recordingAnalysed);
        QSignalSpy done(jobs.get(), &ReviewJobs::analysisDone);
        QSignalSpy ended(jobs.get(), &ReviewJobs::jobEnded);

        jobs->analyze(listing);
        // The job is already marked busy when analyze() returns, before the event loop has turned
        // once.
        QVERIFY(jobs->busy());
        QCOMPARE(jobs->source(), listing.folder);
        wait_for_end(ended);

        // Exactly one change to busy and one back: a flicker between the steps of a run would
        // raise the count.
        QCOMPARE(busy.count(), 2);
        QCOMPARE(busy[0][0].toBool(), true);
        QCOMPARE(busy[1][0].toBool(), false);
        QCOMPARE(ints(range), QList<int>{7});
        // Work done only grows, from nothing to every recording.
        const QList<int> steps = ints(progress);
        QCOMPARE(steps.first(), 0);
        QCOMPARE(steps.last(), 7);
        QVERIFY(std::is_sorted(steps.begin(), steps.end()));
        QCOMPARE(status.first()[0].toString(), QString("Finding sentences in 7 recordings…"));
        QCOMPARE(status.last()[0].toString(), QString("6 analyzed · 1 could not be read · " + SETTINGS +
                                                      " · drag the waveform handles to refine a sentence."));
        // The run and the job each end once, but recordingAnalysed comes only for the six readable
        // files. The seventh shows up as a row with an error.
        QCOMPARE(done.count(), 1);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(analysed.count(), 6);

        QCOMPARE(session->rows().size(), std::size_t(7));
        QCOMPARE(session->analysed_count(), 6);
        QCOMPARE(session->failed_count(), 1);
        // Keys follow the listing and start at 0 while file names start at 1, so the flagged 2.wav
        // and 5.wav are keys 1 and 4.
        for (int key = 0; key < 6; ++key) {
            const RunRow* row = session->row(key);
            QVERIFY(row);
            QCOMPARE(row->path, listing.paths[key]);
            QVERIFY(row->analysis);
            QCOMPARE(row->analysis->name, QString("%1.wav").arg(key + 1));
            // Only the two whose sentence touches the start want a look.
            QCOMPARE(row->flags.needs_review, key == 1 || key == 4);
            QVERIFY(!row->flags.error);
        }
        const RunRow* failed = session->row(6);
        QVERIFY(failed && !failed->analysis);
        QCOMPARE(failed->error, READ_FAILURE);
        QVERIFY(failed->flags.error);
        QCOMPARE(session->counts(), (RowCounts{7, 0, 3}));
    }

    void stopped_run_leaves_no_gaps() {
        write_short_folder(dir->path(), 300);
        const FolderListing listing = folder_paths(dir->path());
        QSignalSpy status(jobs.get(), &ReviewJobs::statusChanged);
        QSignalSpy done(jobs.get(), &ReviewJobs::analysisDone);
        QSignalSpy ended(jobs.get(), &ReviewJobs::jobEnded);
        // The stop takes hold at a known point, whatever the machine's speed or cores:
        // every worker that reaches recording 40 or later waits there until the stop is
        // raised, while the rows before it go through.
        constexpr int STOP_AT = 40;
        struct Gate {
            std::mutex mutex;
            std::condition_variable opened;
            bool open = false;
        };
        const auto gate = std::make_shared<Gate>();
        jobs->set_analysis_probe([gate](qsizetype i) {
            if (i < STOP_AT) return;
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->open; });
        });
        jobs->pause();
        jobs->analyze(listing);
        QTRY_VERIFY_WITH_TIMEOUT((jobs->poll(), session->rows().size() == std::size_t(STOP_AT)), 30000);
        jobs->stop();
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            gate->open = true;
        }
        gate->opened.notify_all();
        QTRY_VERIFY_WITH_TIMEOUT((jobs->poll(), ended.count() == 1), 30000);

        QCOMPARE(done.count(), 1);
        // The workers held at the gate saw the stop: not one row past it.
        QCOMPARE(int(session->rows().size()), STOP_AT);
        const QString closing = status.last()[0].toString();
        QCOMPARE(closing,
                 QString("Stopped · %1 analyzed · %2 · drag the waveform handles to refine a sentence.")
                     .arg(STOP_AT)
                     .arg(SETTINGS));
        // The rows are the first ones in file order, without gaps.
        RowKey expected = 0;
        for (const auto& [key, row] : session->rows()) {
            QCOMPARE(key, expected++);
            QCOMPARE(row.path, listing.paths[key]);
        }
        QCOMPARE(session->row_span(), STOP_AT);
    }

    void export_of_the_folder() {
        const FolderListing listing = write_folder(dir->path());
        QSignalSpy ended(jobs.get(), &ReviewJobs::jobEnded);
        jobs->analyze(listing);
        wait_for_end(ended);

        // These spies are made after the analysis, so they hold the export's signals alone.
        // `ended` is older and has already counted one end.
        QSignalSpy busy(jobs.get(), &ReviewJobs::busyChanged);
        QSignalSpy ready(jobs.get(), &ReviewJobs::outputReady);
        QSignalSpy status(jobs.get(), &ReviewJobs::statusChanged);
        QSignalSpy messages(jobs.get(), &ReviewJobs::messageRequested);
        QSignalSpy progress(jobs.get(), &ReviewJobs::progressChanged);
        jobs->export_copies(dir->path());
        QVERIFY(jobs->busy());
        wait_for_end(ended, 2);

        const QString output = QDir(listing.folder).filePath("output");
        QCOMPARE(jobs->output(), output);
        QCOMPARE(texts(ready), QStringList{output});
        QCOMPARE(busy.count(), 2);
        // Six, not seven: 7.wav has no analysis to export from. It still counts as the one error
        // in the closing line, and progress also stops at 6.
        QCOMPARE(status.first()[0].toString(), QString("Exporting 6 copies…"));
        const QString closing = status.last()[0].toString();
        // Only the start and end are compared, which leaves the middle of the line free to vary.
        QVERIFY2(closing.startsWith("Complete · 6 exported · ") && closing.endsWith(" · 1 error"),
                 qPrintable(closing));
        QCOMPARE(progress.last()[0].toInt(), 6);
        for (int i = 1; i <= 6; ++i)
            QVERIFY(QFile::exists(QDir(output).filePath(QString("%1.wav").arg(i))));
        QVERIFY(!QFile::exists(QDir(output).filePath("7.wav")));

        // Every analysed row keeps what its copy holds; the unreadable one has none.
        for (const auto& [key, row] : session->rows()) {
            QCOMPARE(row.exported.has_value(), bool(row.analysis));
            if (row.exported) QCOMPARE(row.exported->name, row.analysis->name);
        }

        // The whole export gives a single message, whose arguments are the kind, title, text and
        // details, in that order.
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages[0][0].value<MessageKind>(), MessageKind::Warning);
        QCOMPARE(messages[0][1].toString(), QString("Export notices"));
        const QString text = messages[0][2].toString();
        QVERIFY2(text.startsWith("6 recordings exported. Original recordings were preserved. 1 error, "
                                 "listed first.\n\n7.wav: " +
                                 READ_FAILURE),
                 qPrintable(text));
        // The unreadable recording leads the details as well.
        QVERIFY(messages[0][3].toString().startsWith("7.wav: " + READ_FAILURE + "\n"));
    }

    void room_tone_data() {
        QTest::addColumn<bool>("donor");
        QTest::newRow("no other recording") << false;
        QTest::newRow("a quiet donor") << true;
    }
    void room_tone() {
        QFETCH(bool, donor);
        const QString path = QDir(dir->path()).filePath("1.wav");
        Signal s(16000, 1, 24000);
        s.noise(30).tone(6400, 17600, 1000, 6000);
        write_wav(path, s);
        if (donor) {
            // Two seconds of room tone before its sentence.
            Signal d(16000, 1, 56000);
            d.noise(30, 2).tone(40000, 52000, 1000, 6000);
            write_wav(QDir(dir->path()).filePath("2.wav"), d);
        }
        QSignalSpy ended(jobs.get(), &ReviewJobs::jobEnded);
        jobs->analyze(folder_paths(dir->path()));
        wait_for_end(ended);
        const QString recording = session->row(0)->path;

        QSignalSpy busy(jobs.get(), &ReviewJobs::busyChanged);
        QSignalSpy status(jobs.get(), &ReviewJobs::statusChanged);
        QSignalSpy messages(jobs.get(), &ReviewJobs::messageRequested);
        QSignalSpy found(jobs.get(), &ReviewJobs::roomToneFound);
        std::optional<SilenceEdit> edit;
        connect(jobs.get(), &ReviewJobs::roomToneFound, this,
                [&](const QString&, Side, const SilenceEdit& e) { edit = e; });
        jobs->find_room_tone(recording, Side::Left);
        QVERIFY(jobs->busy());
        wait_for_end(ended, 2);

        QCOMPARE(busy.count(), 2);
        QCOMPARE(status.first()[0].toString(),
                 QString("1.wav · finding one continuous quiet section of at least 1 second…"));
        // The window puts a found section in place; the job itself changes nothing.
        QVERIFY(session->state(recording).edits.empty());
        if (donor) {
            QCOMPARE(messages.count(), 0);
            QCOMPARE(found.count(), 1);
            QCOMPARE(found[0][0].toString(), recording);
            QCOMPARE(found[0][1].value<Side>(), Side::Left);
            QVERIFY(edit);
            QCOMPARE(QFileInfo(edit->donor()).fileName(), QString("2.wav"));
            QVERIFY(edit->samples().frames() >= 16000);
            return;
        }
        const QString failure("No continuous quiet section of at least 1 second was found in another "
                              "recording with matching sample rate and channels. No changes were made.");
        QCOMPARE(status.last()[0].toString(), failure);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages[0][0].value<MessageKind>(), MessageKind::Information);
        QCOMPARE(messages[0][1].toString(), QString("Silence not replaced"));
        QCOMPARE(messages[0][2].toString(), failure);
        QCOMPARE(found.count(), 0);
    }

    void batch_order_data() {
        // Events of one poll, as letters: A an analysed row, E an unreadable one, D the
        // end of the run. Rows reach the session a run of rows at a time, each before
        // what follows it.
        QTest::addColumn<QString>("events");
        QTest::addColumn<QStringList>("seen");
        QTest::newRow("rows then end") << "AED" << QStringList{"rows 0-1", "done"};
        QTest::newRow("end inside rows") << "ADE" << QStringList{"rows 0-0", "done", "rows 1-1"};
        QTest::newRow("end alone") << "D" << QStringList{"done"};
        QTest::newRow("rows only") << "EAA" << QStringList{"rows 0-2"};
    }
    // What a run could not read is counted by its worker, before the run ends, and comes
    // through the job channel: refused WAV headers by kind (a damaged 16-bit WAV is not a
    // format), other types from the listing's own counts. An answer of an earlier run, or
    // for another folder, is dropped.
    void convertible_kinds_come_with_the_run() {
        const auto studio = [](const QString& folder) {
            QDir().mkpath(folder + "/older");
            write_sound(folder + "/1.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 16000, 1,
                        std::vector<double>(1600, 0.1));
            write_sound(folder + "/2.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 1,
                        std::vector<double>(1600, 0.1));
            write_sound(folder + "/3.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 16000, 2,
                        std::vector<double>(3200, 0.1));
            write_file(folder + "/4.wav", QByteArray("RIFF")); // damaged, not another format
            for (const char* name : {"/5.flac", "/6.FLAC"})
                write_sound(folder + name, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16000, 1,
                            std::vector<double>(1600, 0.1));
            return folder_paths(folder);
        };
        const FolderListing first = studio(dir->filePath("first"));
        const FolderListing second = studio(dir->filePath("second"));
        QSignalSpy done(jobs.get(), &ReviewJobs::analysisDone);
        QSignalSpy ended(jobs.get(), &ReviewJobs::jobEnded);
        const std::vector<std::pair<QString, int>> expected{
            {"24-bit WAV", 2}, {"FLAC", 2}, {"32-bit float WAV", 1}};

        // Everything the worker posts waits in the queue until the channel hands it over.
        jobs->pause();
        jobs->analyze(first);
        QVERIFY(wait_for_workers(30000));
        QVERIFY(jobs->convertible().empty());
        jobs->resume();
        wait_for_end(ended);
        QCOMPARE(done.count(), 1);
        QCOMPARE(session->failed_count(), 4);
        QCOMPARE(jobs->convertible(), expected);

        // A second run starts afresh; late answers of the first run, or for another folder,
        // say nothing of it.
        jobs->pause();
        jobs->analyze(second);
        QVERIFY(jobs->convertible().empty());
        QVERIFY(wait_for_workers(30000));
        jobs->queue()->post(KindsCountedEvent{1, first.folder, {{"FLAC", 9}}});
        jobs->resume();
        wait_for_end(ended, 2);
        QCOMPARE(jobs->convertible(), expected);
        jobs->queue()->post(KindsCountedEvent{1, first.folder, {{"FLAC", 9}}});
        jobs->queue()->post(KindsCountedEvent{2, first.folder, {{"FLAC", 8}}});
        jobs->poll();
        QCOMPARE(jobs->convertible(), expected);
        QCOMPARE(*jobs->source(), second.folder);
    }

    void batch_order() {
        QFETCH(QString, events);
        QFETCH(QStringList, seen);
        jobs->pause();
        jobs->set_busy(true);
        QStringList order;
        connect(session.get(), &RecordingSession::rowsAppended, this,
                [&](RowKey first, RowKey last) { order.append(QString("rows %1-%2").arg(first).arg(last)); });
        connect(jobs.get(), &ReviewJobs::analysisDone, this, [&] { order.append("done"); });
        QSignalSpy ended(jobs.get(), &ReviewJobs::jobEnded);

        const Analysis analysis =
            AnalysisBuilder("a.wav").format(16000).seconds(1.0).sentence(4000, 12000).peak(6000);
        RowKey key = 0;
        for (const QChar c : events) {
            const QString path = QString("/f/%1.wav").arg(key + 1);
            if (c == 'A')
                jobs->queue()->post(AnalysisEvent{key++, path, analysis});
            else if (c == 'E')
                jobs->queue()->post(ErrorEvent{key++, path, READ_FAILURE});
            else
                jobs->queue()->post(ScanDoneEvent{false, DetectionSettings{}});
        }
        jobs->poll();

        QCOMPARE(order, seen);
        QCOMPARE(session->rows().size(), std::size_t(key));
        // The job ends with the batch holding its end, and only then.
        const bool ends = events.contains('D');
        QCOMPARE(ended.count(), ends ? 1 : 0);
        QCOMPARE(jobs->busy(), !ends);
    }
};

// Makes a core application without a GUI, which still gives the event loop that the timer-driven
// tests wait on.
QTEST_GUILESS_MAIN(TestReviewJobs)
#include "tst_review_jobs.moc"
