// Saved review work: the file's format, refusing files that cannot be used, and putting
// work back only on the audio it was made on.

#include "core/folder_listing.h"
#include "core/saved_review.h"
#include "wav_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace pelmora;
using namespace pelmora::test;

namespace {

// A recording of 3 s at 16 kHz: room tone with a tone from 1.0 to 2.0 s.
Signal recording(unsigned seed) {
    // 48000 frames at 16000 per second make the 3 s. The seed changes the noise and with it the
    // audio digest, which the tests for changed recordings and donors depend on.
    Signal s(16000, 1, 48000);
    s.noise(30, seed).tone(16000, 32000, 700, 6000);
    return s;
}

} // namespace

// Most tests here write small WAV files to a temporary folder, build a SavedRecording by hand from
// their digests, and pass it to restore_recording. The outcome tells whether the work as a whole
// was usable; room tone that had to be dropped is counted separately in room_tone_left_out.
class TestSavedReview : public QObject {
    Q_OBJECT

    QTemporaryDir data_home;

  private slots:
    // Qt Test runs this slot before the others, so the redirection is in place before any store
    // path is asked for.
    void initTestCase() {
        // The store lives in the application data folder: never the user's own.
        QVERIFY(data_home.isValid());
        qputenv("XDG_DATA_HOME", data_home.path().toLocal8Bit());
        // The application name becomes a folder in the store path, as the prefix expected in the
        // next test shows.
        QCoreApplication::setApplicationName("Pelmora");
    }

    void store_path_is_per_resolved_folder() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("a"));
        const QString a = dir.filePath("a");
        // Different spellings of one folder must lead to one store, or work saved under one
        // spelling would be missed under the other. The folder is created first so that its path
        // can be resolved on disk.
        QCOMPARE(review_store_path(a + "/../a/."), review_store_path(a));
        QVERIFY(review_store_path(a) != review_store_path(dir.path()));
        QVERIFY(review_store_path(a).startsWith(data_home.path() + "/Pelmora/reviews/"));
    }

    void encodes_and_reads_back() {
        SavedReview review;
        review.folder = "/f";
        SavedRecording r;
        r.identity = QString(64, 'a');
        r.selection = Selection{1000, 40000};
        r.confirmed = true;
        // The fields are the side, the frames of the recording to replace, the donor's name, the
        // donor frames to take, and the donor's digest.
        r.room_tone.push_back({Side::Left, 0, 1000, "2.wav", 16000, 48000, QString(64, 'b')});
        r.saved = QDateTime(QDate(2026, 12, 16), QTime(14, 5), Qt::UTC);
        review.recordings.insert("1.wav", r);
        // The second recording has neither confirmation nor room tone, so reading it back shows
        // that both stay absent and nothing leaks over from the first.
        SavedRecording plain;
        plain.identity = QString(64, 'c');
        plain.selection = Selection{5, 9};
        plain.saved = r.saved;
        review.recordings.insert("3.wav", plain);

        const SavedReview back = decode_review(encode_review(review));
        QCOMPARE(back.recordings.size(), 2);
        QVERIFY(back.recordings["1.wav"].same_work(r));
        // The time is compared on its own, so it is checked whether or not same_work takes it into
        // account.
        QCOMPARE(back.recordings["1.wav"].saved, r.saved);
        QVERIFY(back.recordings["3.wav"].same_work(plain));
        QVERIFY(!back.recordings["3.wav"].confirmed);
        QVERIFY(back.recordings["3.wav"].room_tone.empty());
    }

    void refused_files_are_set_aside_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // Cut off in the middle of a key, as a half-written file would be. The expected word comes
        // from the JSON parser's message, which is why the comparison ignores case.
        QTest::newRow("not json") << QByteArray("{\"format\":\"pelmora-review\",\"vers") << "unterminated";
        // The list of recordings is empty and well formed, so the version alone causes the
        // refusal.
        QTest::newRow("newer version")
            << QByteArray("{\"format\":\"pelmora-review\",\"version\":2,\"recordings\":[]}")
            << "it was written by a newer Pelmora (format 2; this one reads up to 1)";
        // Valid JSON, but an array where an object is expected.
        QTest::newRow("another file") << QByteArray("[1,2,3]") << "it holds no review";
        QTest::newRow("bad selection")
            << QByteArray("{\"format\":\"pelmora-review\",\"version\":1,\"recordings\":[{\"name\":\"1.wav\","
                          "\"identity\":\"x\",\"selection\":[5]}]}")
            << "a selection is not a pair of frames";
        // Read as false, it would silently drop the user's confirmation; as anything else,
        // invent one.
        QTest::newRow("confirmation neither true nor false")
            << QByteArray("{\"format\":\"pelmora-review\",\"version\":1,\"recordings\":[{\"name\":\"1.wav\","
                          "\"identity\":\"x\",\"confirmed\":\"yes\"}]}")
            << "a confirmation is neither true nor false";
        // A signed 64-bit frame ends near 9.22e18, so 1e19 cannot be converted.
        QTest::newRow("frame no integer holds")
            << QByteArray("{\"format\":\"pelmora-review\",\"version\":1,\"recordings\":[{\"name\":\"1.wav\","
                          "\"identity\":\"x\",\"selection\":[0,1e19]}]}")
            << "selection is not a frame";
    }
    // One bad entry refuses the whole file. It is then moved to the first free name with its bytes
    // unchanged: .bad is already taken, so it becomes .2.bad, and loading still returns an empty
    // review to go on with.
    void refused_files_are_set_aside() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString store = dir.filePath("store.json");
        write_file(store, bytes);
        // A file set aside earlier is never overwritten.
        write_file(store + ".bad", "earlier");

        const LoadedReview loaded = load_review(store, "/f");
        QVERIFY(loaded.review.recordings.isEmpty());
        QVERIFY2(loaded.refused.startsWith("The saved review of this folder was not used: "),
                 qPrintable(loaded.refused));
        QVERIFY2(loaded.refused.contains(reason, Qt::CaseInsensitive), qPrintable(loaded.refused));
        QVERIFY(
            loaded.refused.endsWith("It was set aside as store.json.2.bad; analysis goes on without it."));
        // The store's name has to be free again, or the next load would meet the same refused
        // file.
        QVERIFY(!QFile::exists(store));
        QFile aside(store + ".2.bad");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), bytes);
        QFile earlier(store + ".bad");
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier"));
    }

#ifdef Q_OS_UNIX
    // What stands at the store's name is whatever anybody put there: it is never waited on,
    // never followed, never read past the bound, and setting it aside writes nothing
    // outside the reviews folder.
    void untrusted_store_is_refused_at_once_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("aside");
        QTest::newRow("FIFO") << "fifo"
                              << "it is not a regular file"
                              << "store.json.bad";
        QTest::newRow("link to /dev/zero") << "zero"
                                           << "it is a link, not a file"
                                           << "store.json.bad";
        // The shift by 20 turns bytes into the megabytes the message shows.
        QTest::newRow("file over the bound")
            << "large"
            << QString("it is larger than %1 MB, more than any review holds").arg(REVIEW_SIZE_LIMIT >> 20)
            << "store.json.bad";
        // The link's target does not exist, so a check that follows links would take the .bad name
        // for free. It has to count as taken, which moves the store on to .2.bad.
        QTest::newRow("dangling .bad link") << "dangling"
                                            << "it holds no review"
                                            << "store.json.2.bad";
    }
    void untrusted_store_is_refused_at_once() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(QString, aside);
        QTemporaryDir dir;
        // The store gets a folder of its own next to an empty one, so that anything written
        // through a link can be noticed in the latter.
        QVERIFY(QDir(dir.path()).mkpath("reviews") && QDir(dir.path()).mkpath("outside"));
        const QString store = dir.filePath("reviews/store.json");
        const QString outside = dir.filePath("outside/taken.json");
        if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(store).constData(), 0600), 0);
        if (kind == "zero") QVERIFY(QFile::link("/dev/zero", store));
        if (kind == "large") {
            QFile big(store);
            // Resizing sets the length without writing the data, so a file one byte over the limit
            // costs next to nothing to make.
            QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(REVIEW_SIZE_LIMIT + 1)); // sparse
        }
        if (kind == "dangling") {
            write_file(store, "[1]");
            QVERIFY(QFile::link(outside, store + ".bad"));
        }

        // A reader that waited on the FIFO would never come back; a writer end opened
        // without waiting lets it go, so that the failure is reported rather than hung.
        auto loading = std::async(std::launch::async, [&] { return load_review(store, "/f"); });
        // The load runs on a thread of its own because a blocking open cannot be interrupted from
        // here. launch::async matters: a deferred task would not start until it was waited for,
        // and wait_for would never report it ready.
        if (loading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Without a reader at the other end this open fails at once instead of blocking, hence
            // the check on fd. With one, opening and closing gives the reader its end of file.
            const int fd = ::open(QFile::encodeName(store).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            // The thread still refers to store, so it has to end before the test returns.
            loading.wait();
            QFAIL("load_review waited on what stands at the store's name");
        }
        const LoadedReview loaded = loading.get();
        QCOMPARE(loaded.refused, QString("The saved review of this folder was not used: %1. It was set aside "
                                         "as %2; analysis goes on without it.")
                                     .arg(reason, aside));
        QVERIFY(loaded.review.recordings.isEmpty());
        // Moved as it was, not copied: the FIFO is still a FIFO and the link still a link.
        struct stat st;
        // lstat looks at the name itself. stat would follow the link and report the device behind
        // it.
        QVERIFY(::lstat(QFile::encodeName(store).constData(), &st) != 0);
        QCOMPARE(::lstat(QFile::encodeName(dir.filePath("reviews/" + aside)).constData(), &st), 0);
        if (kind == "fifo") QVERIFY(S_ISFIFO(st.st_mode));
        if (kind == "zero") QVERIFY(S_ISLNK(st.st_mode));
        if (kind == "large" || kind == "dangling") QVERIFY(S_ISREG(st.st_mode));
        // Hidden and System are included so that dot files, broken links and special files would
        // be listed too.
        QVERIFY(QDir(dir.filePath("outside"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty());
    }
#endif

    // A missing store is the ordinary first visit to a folder, not a refusal: no message, an empty
    // review, and the folder's name filled in.
    void missing_file_is_an_empty_review() {
        QTemporaryDir dir;
        const LoadedReview loaded = load_review(dir.filePath("none.json"), "/f");
        QVERIFY(loaded.refused.isEmpty());
        QVERIFY(loaded.review.recordings.isEmpty());
        QCOMPARE(loaded.review.folder, QString("/f"));
    }

    // The names never change, only the audio behind them, so a match by file name would get the
    // last two rows wrong.
    void restore_matches_by_identity_data() {
        QTest::addColumn<bool>("change_recording");
        QTest::addColumn<bool>("change_donor");
        QTest::newRow("same audio") << false << false;
        QTest::newRow("recording changed") << true << false;
        QTest::newRow("donor changed") << false << true;
    }
    void restore_matches_by_identity() {
        QFETCH(bool, change_recording);
        QFETCH(bool, change_donor);
        QTemporaryDir dir;
        const QString path = write_wav(dir.filePath("1.wav"), recording(1));
        const QString donor = write_wav(dir.filePath("2.wav"), recording(2));
        const SampleBuffer before = read_audio(path);
        const SampleBuffer donor_before = read_audio(donor);
        const Analysis detected = detect(before, "1.wav");

        // A selection, confirmed, with room tone after OUT taken from 2.wav's first second.
        const Selection selection{12000, 34000};
        SavedRecording saved;
        // The digests are taken before any file is overwritten, so they describe the audio the
        // work was made on.
        saved.identity = audio_digest(before);
        saved.selection = selection;
        saved.confirmed = true;
        saved.room_tone.push_back(
            {Side::Right, selection.second, before.frames(), "2.wav", 0, 16000, audio_digest(donor_before)});

        if (change_recording) write_wav(path, recording(3));
        if (change_donor) write_wav(donor, recording(4));
        const SampleBuffer now = read_audio(path);
        const RestoreResult r = restore_recording(path, now, detect(now, "1.wav"), &saved);
        // With other audio under the name, nothing of the work may be used: no selection, no
        // confirmation, no room tone.
        if (change_recording) {
            QCOMPARE(r.outcome, RestoreOutcome::SetAside);
            QVERIFY(!r.work);
            return;
        }
        QCOMPARE(r.outcome, RestoreOutcome::Restored);
        QVERIFY(r.work);
        QCOMPARE(r.work->selection, std::optional<Selection>(selection));
        QVERIFY(r.work->confirmed);
        // The saved selection replaces the detected bounds in the analysis, and the confirmation
        // empties its list of doubts.
        QCOMPARE(r.work->analysis.start, selection.first);
        QCOMPARE(r.work->analysis.end, selection.second);
        QVERIFY(r.work->analysis.review.isEmpty());
        QCOMPARE(r.work->analysis.name, detected.name);
        // A changed donor costs only the room tone taken from it. The selection and confirmation
        // checked above stay, and the loss is counted so the user can be told.
        if (change_donor) {
            QVERIFY(r.work->edits.empty());
            QCOMPARE(r.work->room_tone_left_out, 1);
            return;
        }
        QCOMPARE(r.work->room_tone_left_out, 0);
        const SilenceEdit* edit = r.work->edits.find(Side::Right);
        // Stops the test on a null edit before the lines below dereference it.
        QVERIFY(edit);
        QCOMPARE(edit->start(), selection.second);
        QCOMPARE(edit->end(), now.frames());
        QCOMPARE(edit->donor(), resolved(donor));
        // The donor is mono, so 16000 frames are also 16000 samples and can be used as an iterator
        // offset.
        QCOMPARE(edit->samples().samples, std::vector<std::int16_t>(donor_before.samples.begin(),
                                                                    donor_before.samples.begin() + 16000));
        // The edit applies to the recording as the export reads it.
        const SharedSamples edited =
            apply_silence(std::make_shared<const SampleBuffer>(now), r.work->analysis, r.work->edits);
        // The 14000 frames from 34000 to the end at 48000 give way to 16000 donor frames, so the
        // result has 50000 frames and is longer than the recording.
        QCOMPARE(edited->frames(), selection.second + 16000);
    }

    // A run reads a donor that several recordings share once: the second restore finds it
    // in the run's cache although the file is gone by then, which without one leaves the
    // room tone out.
    void donors_are_read_once_per_run() {
        QTemporaryDir dir;
        const QString path = write_wav(dir.filePath("1.wav"), recording(1));
        const QString donor = write_wav(dir.filePath("2.wav"), recording(2));
        const SampleBuffer samples = read_audio(path);
        SavedRecording saved;
        saved.identity = audio_digest(samples);
        const Analysis detected = detect(samples, "1.wav");
        // No selection is saved here, so the edit starts at the detected end, which is the OUT
        // point the restored work will have.
        saved.room_tone.push_back({Side::Right, detected.end, samples.frames(), "2.wav", 0, 16000,
                                   audio_digest(read_audio(donor))});

        DonorCache donors;
        const RestoreResult first = restore_recording(path, samples, detected, &saved, &donors);
        QVERIFY(first.work && first.work->edits.find(Side::Right));
        // From here on the donor's audio can only come from the cache.
        QVERIFY(QFile::remove(donor));
        const RestoreResult again = restore_recording(path, samples, detected, &saved, &donors);
        QVERIFY(again.work && again.work->edits.find(Side::Right));
        QCOMPARE(again.work->edits.find(Side::Right)->samples().samples,
                 first.work->edits.find(Side::Right)->samples().samples);
        // The cache is optional. Without it the donor is looked for on disk, and its absence drops
        // the edit but not the rest of the work.
        const RestoreResult uncached = restore_recording(path, samples, detected, &saved);
        QVERIFY(uncached.work && uncached.work->edits.empty());
        QCOMPARE(uncached.work->room_tone_left_out, 1);
    }

    // A saved donor is another recording directly inside the folder, by its plain name.
    // Anything else would bring audio from anywhere into the copy, under a name that hides
    // where it came from.
    void donors_stay_inside_the_folder_data() {
        QTest::addColumn<QString>("donor"); // as saved; "@" stands for the temporary folder
        QTest::addColumn<bool>("applied");
        QTest::newRow("another recording") << "2.wav" << true;
        QTest::newRow("parent folder") << "../outside/2.wav" << false;
        QTest::newRow("absolute path") << "@/outside/2.wav" << false;
        // Its digest is the right one for this audio, so only the rule against using the take as
        // its own donor can refuse it.
        QTest::newRow("the take itself") << "1.wav" << false;
#ifdef Q_OS_UNIX
        // The name is plain and lies in the folder; only resolving the link shows that the audio
        // is elsewhere.
        QTest::newRow("link leading outside") << "3.wav" << false;
#endif
        // A byte-for-byte copy of an accepted donor, refused for its extension alone.
        QTest::newRow("not a recording's name") << "2.dat" << false;
    }
    void donors_stay_inside_the_folder() {
        QFETCH(QString, donor);
        QFETCH(bool, applied);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("folder") && QDir(dir.path()).mkpath("outside"));
        const QString path = write_wav(dir.filePath("folder/1.wav"), recording(1));
        // The same audio inside and outside the folder: only where it lies decides.
        write_wav(dir.filePath("folder/2.wav"), recording(2));
        write_wav(dir.filePath("outside/2.wav"), recording(2));
        QVERIFY(QFile::copy(dir.filePath("folder/2.wav"), dir.filePath("folder/2.dat")));
#ifdef Q_OS_UNIX
        QVERIFY(QFile::link(dir.filePath("outside/2.wav"), dir.filePath("folder/3.wav")));
#endif
        const SampleBuffer samples = read_audio(path);
        const Analysis detected = detect(samples, "1.wav");
        const bool itself = donor == "1.wav";
        SavedRecording saved;
        saved.identity = audio_digest(samples);
        // Each row saves the digest of the audio its donor really holds, so a refusal can never be
        // put down to changed audio.
        saved.room_tone.push_back(
            {Side::Right, detected.end, samples.frames(), QString(donor).replace("@", dir.path()), 0, 16000,
             itself ? saved.identity : audio_digest(read_audio(dir.filePath("folder/2.wav")))});

        const RestoreResult r = restore_recording(path, samples, detected, &saved);
        // A refused donor does not refuse the work: the outcome is still Restored, which also
        // makes it sound to read r.work below.
        QCOMPARE(r.outcome, RestoreOutcome::Restored);
        QCOMPARE(bool(r.work->edits.find(Side::Right)), applied);
        QCOMPARE(r.work->room_tone_left_out, applied ? 0 : 1);
        if (applied)
            QCOMPARE(r.work->edits.find(Side::Right)->donor(), resolved(dir.filePath("folder/2.wav")));
    }

    // One edit per side: further entries for a side are left out without being read.
    void one_room_tone_edit_per_side() {
        QTemporaryDir dir;
        const QString path = write_wav(dir.filePath("1.wav"), recording(1));
        write_wav(dir.filePath("2.wav"), recording(2));
        write_wav(dir.filePath("3.wav"), recording(3));
        const SampleBuffer samples = read_audio(path);
        const Analysis detected = detect(samples, "1.wav");
        SavedRecording saved;
        saved.identity = audio_digest(samples);
        // All three entries are valid by themselves. The first one wins, and the third is counted
        // as left out although it repeats the first.
        for (const char* donor : {"2.wav", "3.wav", "2.wav"})
            saved.room_tone.push_back({Side::Right, detected.end, samples.frames(), donor, 0, 16000,
                                       audio_digest(read_audio(dir.filePath(donor)))});
        const RestoreResult r = restore_recording(path, samples, detected, &saved);
        QCOMPARE(r.work->edits.entries().size(), std::size_t(1));
        QCOMPARE(r.work->edits.find(Side::Right)->donor(), resolved(dir.filePath("2.wav")));
        QCOMPARE(r.work->room_tone_left_out, 2);
    }

    // A selection that cannot be on the recording is no work on it: nothing is applied or
    // counted, and its confirmation does not move onto the detected bounds.
    void impossible_selection_is_not_restored_data() {
        // The recording has 48000 frames and the end is exclusive, so 48001 is the first end too
        // far. 1e18 still fits a 64-bit frame, unlike the 1e19 refused on decoding, so it is left
        // to the restore to reject it.
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::newRow("past the end") << qint64(12000) << qint64(48001);
        QTest::newRow("IN at OUT") << qint64(20000) << qint64(20000);
        QTest::newRow("IN after OUT") << qint64(30000) << qint64(10000);
        QTest::newRow("frame 1e18") << qint64(0) << qint64(1000000000000000000);
    }
    void impossible_selection_is_not_restored() {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QTemporaryDir dir;
        const QString path = write_wav(dir.filePath("1.wav"), recording(1));
        const SampleBuffer samples = read_audio(path);
        SavedRecording saved;
        saved.identity = audio_digest(samples);
        saved.selection = Selection{start, end};
        saved.confirmed = true;
        // Through the file, as a hand-edited store would bring it.
        SavedReview review;
        review.recordings.insert("1.wav", saved);
        // Decoding must let these selections through, since it does not know the recording's
        // length. Only restore_recording can compare them with the audio.
        const SavedRecording back = decode_review(encode_review(review)).recordings["1.wav"];
        const RestoreResult r = restore_recording(path, samples, detect(samples, "1.wav"), &back);
        // Unfit differs from SetAside: the audio is the same as when the work was saved, and it is
        // the selection that cannot be right.
        QCOMPARE(r.outcome, RestoreOutcome::Unfit);
        QVERIFY(!r.work);
        QCOMPARE(unfit_summary({"1.wav"}),
                 QString("The saved review work of 1.wav was not used: its selection "
                         "does not fit the recording."));
    }

    void nothing_saved_restores_nothing() {
        // The samples are built in memory and no file lies at the path, so with nothing saved the
        // restore must not depend on reading it.
        const SampleBuffer b = buffer_of(recording(1));
        QCOMPARE(restore_recording("/f/1.wav", b, detect(b, "1.wav"), nullptr).outcome,
                 RestoreOutcome::Nothing);
    }

    void summary_sentence() {
        // Given in local time, so the expected 14:05 holds in whatever time zone the test runs.
        const QDateTime saved(QDate(2026, 12, 16), QTime(14, 5), Qt::LocalTime);
        QCOMPARE(restore_summary(412, {"a.wav", "b.wav", "c.wav"}, 0, saved),
                 QString("Review work restored for 412 recordings (saved 16 Dec 14:05) · 3 changed since "
                         "then and were set aside (a.wav, b.wav, c.wav)"));
        // At most three names are spelled out. Five changed recordings give three names and "2
        // more", while the count in front still says 5.
        QCOMPARE(restore_summary(2, {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}, 0, saved),
                 QString("Review work restored for 2 recordings (saved 16 Dec 14:05) · 5 changed since "
                         "then and were set aside (a.wav, b.wav, c.wav and 2 more)"));
        // One recording takes the singular, and the part about changed recordings disappears when
        // there are none.
        QCOMPARE(restore_summary(1, {}, 2, saved),
                 QString("Review work restored for 1 recording (saved 16 Dec 14:05) · 2 room-tone edits "
                         "left out: donor changed or sentence moved"));
        // With nothing restored, changed or left out, the sentence is empty, so there is nothing
        // to show.
        QCOMPARE(restore_summary(0, {}, 0, saved), QString());
    }
};

// The guiless main creates a QCoreApplication, which is enough for paths and files and needs no
// display.
QTEST_GUILESS_MAIN(TestSavedReview)
#include "tst_saved_review.moc"
