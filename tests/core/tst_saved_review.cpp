// Saved review work: the file's format, refusing files that cannot be used, and putting
// work back only on the audio it was made on.

#include "core/folder_listing.h"
#include "core/saved_review.h"
#include "wav_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// A recording of 3 s at 16 kHz: room tone with a tone from 1.0 to 2.0 s.
Signal recording(unsigned seed) {
    Signal s(16000, 1, 48000);
    s.noise(30, seed).tone(16000, 32000, 700, 6000);
    return s;
}

} // namespace

class TestSavedReview : public QObject {
    Q_OBJECT

    QTemporaryDir data_home;

  private slots:
    void initTestCase() {
        // The store lives in the application data folder: never the user's own.
        QVERIFY(data_home.isValid());
        qputenv("XDG_DATA_HOME", data_home.path().toLocal8Bit());
        QCoreApplication::setApplicationName("Pelmora");
    }

    void store_path_is_per_resolved_folder() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("a"));
        const QString a = dir.filePath("a");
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
        r.room_tone.push_back({"left", 0, 1000, "2.wav", 16000, 48000, QString(64, 'b')});
        r.saved = QDateTime(QDate(2026, 12, 16), QTime(14, 5), Qt::UTC);
        review.recordings.insert("1.wav", r);
        SavedRecording plain;
        plain.identity = QString(64, 'c');
        plain.selection = Selection{5, 9};
        plain.saved = r.saved;
        review.recordings.insert("3.wav", plain);

        const SavedReview back = decode_review(encode_review(review));
        QCOMPARE(back.recordings.size(), 2);
        QVERIFY(back.recordings["1.wav"].same_work(r));
        QCOMPARE(back.recordings["1.wav"].saved, r.saved);
        QVERIFY(back.recordings["3.wav"].same_work(plain));
        QVERIFY(!back.recordings["3.wav"].confirmed);
        QVERIFY(back.recordings["3.wav"].room_tone.empty());
    }

    void refused_files_are_set_aside_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not json") << QByteArray("{\"format\":\"pelmora-review\",\"vers") << "unterminated";
        QTest::newRow("newer version")
            << QByteArray("{\"format\":\"pelmora-review\",\"version\":2,\"recordings\":[]}")
            << "it was written by a newer Pelmora (format 2; this one reads up to 1)";
        QTest::newRow("another file") << QByteArray("[1,2,3]") << "it holds no review";
        QTest::newRow("bad selection")
            << QByteArray("{\"format\":\"pelmora-review\",\"version\":1,\"recordings\":[{\"name\":\"1.wav\","
                          "\"identity\":\"x\",\"selection\":[5]}]}")
            << "a selection is not a pair of frames";
    }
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
        QVERIFY(!QFile::exists(store));
        QFile aside(store + ".2.bad");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), bytes);
        QFile earlier(store + ".bad");
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier"));
    }

    void missing_file_is_an_empty_review() {
        QTemporaryDir dir;
        const LoadedReview loaded = load_review(dir.filePath("none.json"), "/f");
        QVERIFY(loaded.refused.isEmpty());
        QVERIFY(loaded.review.recordings.isEmpty());
        QCOMPARE(loaded.review.folder, QString("/f"));
    }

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
        saved.identity = audio_digest(before);
        saved.selection = selection;
        saved.confirmed = true;
        saved.room_tone.push_back(
            {"right", selection.second, before.frames(), "2.wav", 0, 16000, audio_digest(donor_before)});

        if (change_recording) write_wav(path, recording(3));
        if (change_donor) write_wav(donor, recording(4));
        const SampleBuffer now = read_audio(path);
        const RestoreResult r = restore_recording(path, now, detect(now, "1.wav"), &saved);
        if (change_recording) {
            QCOMPARE(r.outcome, RestoreOutcome::SetAside);
            QVERIFY(!r.work);
            return;
        }
        QCOMPARE(r.outcome, RestoreOutcome::Restored);
        QVERIFY(r.work);
        QCOMPARE(r.work->selection, std::optional<Selection>(selection));
        QVERIFY(r.work->confirmed);
        QCOMPARE(r.work->analysis.start, selection.first);
        QCOMPARE(r.work->analysis.end, selection.second);
        QVERIFY(r.work->analysis.review.isEmpty());
        QCOMPARE(r.work->analysis.name, detected.name);
        if (change_donor) {
            QVERIFY(r.work->edits.empty());
            QCOMPARE(r.work->room_tone_left_out, 1);
            return;
        }
        QCOMPARE(r.work->room_tone_left_out, 0);
        const SilenceEdit* edit = r.work->edits.find("right");
        QVERIFY(edit);
        QCOMPARE(edit->start(), selection.second);
        QCOMPARE(edit->end(), now.frames());
        QCOMPARE(edit->donor(), resolved(donor));
        QCOMPARE(edit->samples().samples, std::vector<std::int16_t>(donor_before.samples.begin(),
                                                                    donor_before.samples.begin() + 16000));
        // The edit applies to the recording as the export reads it.
        const SharedSamples edited =
            apply_silence(std::make_shared<const SampleBuffer>(now), r.work->analysis, r.work->edits);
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
        saved.room_tone.push_back(
            {"right", detected.end, samples.frames(), "2.wav", 0, 16000, audio_digest(read_audio(donor))});

        DonorCache donors;
        const RestoreResult first = restore_recording(path, samples, detected, &saved, &donors);
        QVERIFY(first.work && first.work->edits.find("right"));
        QVERIFY(QFile::remove(donor));
        const RestoreResult again = restore_recording(path, samples, detected, &saved, &donors);
        QVERIFY(again.work && again.work->edits.find("right"));
        QCOMPARE(again.work->edits.find("right")->samples().samples,
                 first.work->edits.find("right")->samples().samples);
        const RestoreResult uncached = restore_recording(path, samples, detected, &saved);
        QVERIFY(uncached.work && uncached.work->edits.empty());
        QCOMPARE(uncached.work->room_tone_left_out, 1);
    }

    void nothing_saved_restores_nothing() {
        const SampleBuffer b = buffer_of(recording(1));
        QCOMPARE(restore_recording("/f/1.wav", b, detect(b, "1.wav"), nullptr).outcome,
                 RestoreOutcome::Nothing);
    }

    void summary_sentence() {
        const QDateTime saved(QDate(2026, 12, 16), QTime(14, 5), Qt::LocalTime);
        QCOMPARE(restore_summary(412, {"a.wav", "b.wav", "c.wav"}, 0, saved),
                 QString("Review work restored for 412 recordings (saved 16 Dec 14:05) · 3 changed since "
                         "then and were set aside (a.wav, b.wav, c.wav)"));
        QCOMPARE(restore_summary(2, {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}, 0, saved),
                 QString("Review work restored for 2 recordings (saved 16 Dec 14:05) · 5 changed since "
                         "then and were set aside (a.wav, b.wav, c.wav and 2 more)"));
        QCOMPARE(restore_summary(1, {}, 2, saved),
                 QString("Review work restored for 1 recording (saved 16 Dec 14:05) · 2 room-tone edits "
                         "left out: donor changed or sentence moved"));
        QCOMPARE(restore_summary(0, {}, 0, saved), QString());
    }
};

QTEST_GUILESS_MAIN(TestSavedReview)
#include "tst_saved_review.moc"
