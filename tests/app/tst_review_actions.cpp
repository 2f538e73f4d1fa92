// Review work on its way from the session to the review store, without a window: the
// identity of a recording nobody hashed yet is worked out on a worker, and what reaches
// the store is the work as it stands when that is done.

#include "app/recording_session.h"
#include "app/review_actions.h"
#include "app/review_store.h"
#include "core/audio_core.h"
#include "core/silence.h"
#include "core/wav_io.h"
#include "wav_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace pelmora;
using namespace pelmora::test;

class TestReviewActions : public QObject {
    Q_OBJECT

    QTemporaryDir data_home;
    // A folder of its own for every case, so that no case finds the work of another.
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    std::unique_ptr<RecordingSession> session;
    std::unique_ptr<ReviewStore> store;
    std::unique_ptr<ReviewActions> actions;

    const SavedRecording* saved() const {
        const auto& recordings = store->review().recordings;
        const auto it = recordings.constFind(QStringLiteral("1.wav"));
        return it == recordings.cend() ? nullptr : &it.value();
    }

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName("Pelmora");
        qputenv("XDG_DATA_HOME", data_home.path().toLocal8Bit());
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        Signal s(16000, 1, 32000);
        s.noise(20).speech(8000, 24000, 9000);
        path = write_wav(dir->filePath("1.wav"), s);
        session = std::make_unique<RecordingSession>();
        store = std::make_unique<ReviewStore>();
        store->open_and_read(resolved(dir->path()));
        actions = std::make_unique<ReviewActions>(*session, *store);
        connect(session.get(), &RecordingSession::workChanged, actions.get(), &ReviewActions::save_work);
        // The run streamed the recording: no identity, nothing kept.
        session->add_row(0, path, analyze(path));
    }
    void cleanup() {
        actions.reset();
        store.reset();
        session.reset();
        dir.reset();
    }

    // A selection on a recording whose identity nobody worked out: the entry waits for the
    // worker, then carries the identity of the audio as read and the selection made since.
    void identity_comes_from_a_worker() {
        const SampleBuffer audio = read_audio(path);
        QVERIFY(session->select(path, {4000, 20000}, audio));
        QVERIFY(actions->identifying());
        QVERIFY(!saved());
        QVERIFY(session->select(path, {5000, 21000}, audio)); // while the worker reads
        QTRY_VERIFY_WITH_TIMEOUT(!actions->identifying(), 10000);
        QVERIFY(saved());
        QCOMPARE(saved()->identity, audio_digest(audio));
        QCOMPARE(saved()->selection, std::optional<Selection>(Selection{5000, 21000}));
        QCOMPARE(session->state(path).identity, audio_digest(audio));
        // Known now: the next change is kept at once.
        QVERIFY(session->confirm(path));
        QVERIFY(!actions->identifying());
        QVERIFY(saved()->confirmed);
    }

    // The buffer a panel's worker kept is hashed, not the file read again: a file changed
    // since the panel read it does not lend the work its identity.
    void kept_audio_is_what_is_hashed() {
        const SampleBuffer audio = read_audio(path);
        session->sources()->keep(path, std::make_shared<const SampleBuffer>(audio));
        Signal other(16000, 1, 32000);
        other.noise(30, 5);
        write_wav(path, other);
        QVERIFY(session->select(path, {4000, 20000}, audio));
        QTRY_VERIFY_WITH_TIMEOUT(!actions->identifying(), 10000);
        QCOMPARE(saved()->identity, audio_digest(audio));
    }

    // A new run began while the worker read: its answer is for the audio of the run before,
    // so the identity is worked out again.
    void a_late_answer_of_an_earlier_run_is_asked_again() {
        QVERIFY(session->confirm(path));
        QVERIFY(actions->identifying());
        session->renew_sources();
        QTRY_VERIFY_WITH_TIMEOUT((actions->poll(), !actions->identifying()), 10000);
        QVERIFY(saved());
        QCOMPARE(saved()->identity, audio_digest(read_audio(path)));
    }

    // A recording that can no longer be read: nothing is kept, and the failure is said.
    void unreadable_recording() {
        QSignalSpy failed(actions.get(), &ReviewActions::saveFailed);
        QVERIFY(QFile::remove(path));
        QVERIFY(session->confirm(path));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QCOMPARE(failed[0][0].toString(), path);
        QVERIFY(!failed[0][1].toString().isEmpty());
        QVERIFY(!saved());
        QVERIFY(!actions->identifying());
    }

    // The window closes while a worker reads: the work is saved before the store goes.
    void finish_saves_what_waits() {
        QVERIFY(session->confirm(path));
        QVERIFY(actions->identifying());
        actions->finish();
        QVERIFY(!actions->identifying());
        QVERIFY(saved());
        QVERIFY(saved()->confirmed);
        QCOMPARE(saved()->identity, audio_digest(read_audio(path)));
    }
};

QTEST_GUILESS_MAIN(TestReviewActions)
#include "tst_review_actions.moc"
