/*
 * Tests the playback transport against a scripted output, then, except on Windows, the Qt audio
 * classes beneath it. In TestPlayback each test gets a new Playback that owns a FakeOutput; the
 * test sets the log's played and done values, drives the transport with toggle(), seek() or
 * tick(), and reads back state, frame, signals and the calls made. TestSampleStream checks the
 * bytes handed to the sink, and TestQtAudio plays through a sound server. main() runs the classes
 * in turn, and also serves as the child process that no_device() starts.
 */
#include "gui/playback/playback.h"

#ifndef _WIN32
#include "gui/playback/qt_audio.h"
#endif

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>
#include <cstring>

using namespace pelmora;

namespace {

// An output that records what the transport asks of it and answers what the test says.
struct FakeOutput final : AudioBackend {
    struct Log {
        QStringList calls;
        qint64 played = 0;
        bool done = false;
        bool fail_start = false;
        bool fail_close = false;
        // -1 means never started, since 0 is a valid first frame.
        qint64 started_at = -1;
    };
    // Shared because the output itself is moved into the Playback; the test keeps this second
    // owner to script and inspect it.
    std::shared_ptr<Log> log = std::make_shared<Log>();
    bool open = false;

    void start(const SampleBuffer&, int, qint64 frame) override {
        // Logged before the possible throw, so a refused start still shows in the calls, while
        // open stays false.
        log->calls.append("start");
        log->started_at = frame;
        if (log->fail_start) throw Failure("No audio output device is available.");
        open = true;
    }
    // Gives the frames played and whether the stream has finished; without an open stream that is
    // zero and false, as in the Qt output.
    std::pair<qint64, bool> position() override {
        if (!open) return {0, false};
        return {log->played, log->done};
    }
    void pause() override { log->calls.append("pause"); }
    void resume() override { log->calls.append("resume"); }
    void close() override {
        log->calls.append("close");
        // Cleared before the throw, so a failing close still leaves the output closed.
        open = false;
        if (log->fail_close) throw Failure("The device vanished.");
    }
};

// Every call allocates a new buffer filled with one value. Two calls with equal arguments
// therefore give equal content at different addresses, which select() has to recognise as the same
// recording.
SharedSamples buffer(qint64 frames, int channels = 1, std::int16_t value = 100) {
    return std::make_shared<const SampleBuffer>(
        SampleBuffer{16000, channels, std::vector<std::int16_t>(std::size_t(frames * channels), value)});
}

#ifndef _WIN32
bool audio_server() {
    return qEnvironmentVariableIsSet("PELMORA_AUDIO_SERVER");
}

const char* const NO_DEVICE_PROBE = "--no-device-probe";
#endif

} // namespace

class TestPlayback : public QObject {
    Q_OBJECT

    std::unique_ptr<Playback> player;
    std::shared_ptr<FakeOutput::Log> log;

  private slots:
    // Qt Test runs this before each test function and each data row, so no state carries over.
    void init() {
        auto output = std::make_unique<FakeOutput>();
        log = output->log;
        player = std::make_unique<Playback>(nullptr, std::move(output));
    }

    void nothing_selected() {
        QSignalSpy changed(player.get(), &Playback::changed);
        player->toggle();
        player->seek(100);
        QCOMPARE(changed.count(), 0);
        QVERIFY(log->calls.isEmpty());
        // The rate reported while nothing is selected.
        QCOMPARE(player->rate(), 16000);
    }

    void select_same_and_changed_content() {
        QSignalSpy changed(player.get(), &Playback::changed);
        player->select("/a.wav", buffer(1000), 16000);
        QCOMPARE(changed.count(), 2); // the stop, then the new selection
        player->toggle();
        // Progress in the output reaches frame() only when the transport asks for it, here through
        // tick().
        log->played = 300;
        player->tick();
        QCOMPARE(player->frame(), qint64(300));
        const int before = changed.count();
        player->select("/a.wav", buffer(1000), 16000); // identical content: keeps playing
        QCOMPARE(changed.count(), before);
        QCOMPARE(player->state(), Playback::State::playing);
        QCOMPARE(player->frame(), qint64(300));
        player->select("/a.wav", buffer(1000, 1, 7), 16000); // new content of the same path
        QCOMPARE(player->state(), Playback::State::stopped);
        QCOMPARE(player->frame(), qint64(0));
        // Path and samples are unchanged; the rate alone makes this a new selection.
        player->select("/a.wav", buffer(1000, 1, 7), 8000); // another rate
        QCOMPARE(player->rate(), 8000);
    }

    void play_to_the_end_then_again() {
        player->select("/a.wav", buffer(1000), 16000);
        player->toggle();
        QCOMPARE(player->state(), Playback::State::playing);
        QVERIFY(player->ticking());
        QCOMPARE(log->started_at, qint64(0));
        log->played = 400;
        player->tick();
        log->played = 350; // an output that reports less never moves the playhead back
        player->tick();
        QCOMPARE(player->frame(), qint64(400));
        // The output finishes at 990 of 1,000 frames, yet the playhead must land on the
        // recording's end, not on the last count.
        log->played = 990;
        log->done = true;
        player->tick();
        QCOMPARE(player->state(), Playback::State::stopped);
        QCOMPARE(player->frame(), qint64(1000));
        QVERIFY(!player->ticking());
        QCOMPARE(log->calls.last(), QString("close"));
        // Otherwise the fake would report the next play as finished too.
        log->done = false;
        player->toggle();
        // A play begun at the end starts over from frame 0.
        QCOMPARE(log->started_at, qint64(0));
        QCOMPARE(player->origin(), qint64(0));
    }

    void pause_resume_and_pause_at_the_end() {
        player->select("/a.wav", buffer(1000), 16000);
        player->toggle();
        // No tick() follows: the pause itself has to fetch the position.
        log->played = 200;
        player->toggle();
        QCOMPARE(player->state(), Playback::State::paused);
        QCOMPARE(player->frame(), qint64(200));
        QVERIFY(!player->ticking());
        player->toggle();
        QCOMPARE(player->state(), Playback::State::playing);
        QVERIFY(player->ticking());
        // The leading close arrives before any start, so an output must accept close() when
        // nothing is open.
        QCOMPARE(log->calls, (QStringList{"close", "start", "pause", "resume"}));
        log->done = true;
        player->toggle(); // the pause finds the stream finished
        QCOMPARE(player->state(), Playback::State::stopped);
        QCOMPARE(player->frame(), qint64(1000));
    }

    void seeking_data() {
        QTest::addColumn<double>("to");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<qint64>("frame");
        QTest::addColumn<bool>("restarts");
        // Fractions are cut off, not rounded: 250.7 gives 250. Targets are held within 0 and the
        // length, and a target at the end stops playback, as no frame is left to play.
        QTest::newRow("inside while playing") << 250.7 << true << qint64(250) << true;
        QTest::newRow("past the end while playing") << 5000.0 << true << qint64(1000) << false;
        QTest::newRow("negative") << -20.0 << true << qint64(0) << true;
        QTest::newRow("while stopped") << 500.0 << false << qint64(500) << false;
    }
    void seeking() {
        QFETCH(double, to);
        QFETCH(bool, playing);
        QFETCH(qint64, frame);
        QFETCH(bool, restarts);
        player->select("/a.wav", buffer(1000), 16000);
        if (playing) player->toggle();
        // Drops the start from the toggle above, so that only one caused by the seek is found.
        log->calls.clear();
        player->seek(to);
        QCOMPARE(player->frame(), frame);
        QCOMPARE(player->state(), restarts ? Playback::State::playing : Playback::State::stopped);
        QCOMPARE(log->calls.contains("start"), restarts);
        if (restarts) {
            QCOMPARE(log->started_at, frame);
            QCOMPARE(player->origin(), frame);
        }
    }

    // Seeking gives up the paused stream, so the next toggle starts a new one at 600 instead of
    // resuming the old one at its former place.
    void seek_while_paused_stays_stopped() {
        player->select("/a.wav", buffer(1000), 16000);
        player->toggle();
        player->toggle();
        player->seek(600);
        QCOMPARE(player->state(), Playback::State::stopped);
        QCOMPARE(player->frame(), qint64(600));
        player->toggle();
        QCOMPARE(log->started_at, qint64(600));
    }

    void stop_always_resets() {
        QSignalSpy changed(player.get(), &Playback::changed);
        player->stop();
        // Announced even though nothing was selected or playing.
        QCOMPARE(changed.count(), 1);
        player->select("/a.wav", buffer(1000), 16000);
        player->seek(700);
        player->stop();
        QCOMPARE(player->frame(), qint64(0));
    }

    void failing_start() {
        QSignalSpy errors(player.get(), &Playback::error);
        QSignalSpy started(player.get(), &Playback::started);
        player->select("/a.wav", buffer(1000), 16000);
        player->seek(300);
        log->fail_start = true;
        player->toggle();
        QCOMPARE(player->state(), Playback::State::stopped);
        // The failure resets the playhead to 0, whereas origin() below keeps 300, the frame where
        // the play was begun.
        QCOMPARE(player->frame(), qint64(0));
        QVERIFY(!player->ticking());
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors[0][0].toString(), QString("Cannot play audio. Check your speakers or "
                                                  "headphones.\n\nNo audio output device is available."));
        // The play was begun, where the playhead stood: a refused one is still told.
        QCOMPARE(started.count(), 1);
        QCOMPARE(started[0][0].toLongLong(), qint64(300));
        QCOMPARE(player->origin(), qint64(300));
    }

    // Only a play from the stopped state begins one; pausing and resuming continue it.
    void started_once_per_play() {
        QSignalSpy started(player.get(), &Playback::started);
        player->select("/a.wav", buffer(1000), 16000);
        player->seek(120);
        player->toggle(); // plays
        player->toggle(); // pauses
        player->toggle(); // resumes
        QCOMPARE(started.count(), 1);
        QCOMPARE(started[0][0].toLongLong(), qint64(120));
        // Called while playing: a range is a new play of its own, not a continuation, so started
        // is sent again with the range's first frame.
        player->play_range(400, 500);
        QCOMPARE(started.count(), 2);
        QCOMPARE(started[1][0].toLongLong(), qint64(400));
    }

    void failing_close_still_stops() {
        QSignalSpy errors(player.get(), &Playback::error);
        player->select("/a.wav", buffer(1000), 16000);
        player->toggle();
        // Set only after playback has begun, so that the close made by stop() is the one that
        // fails.
        log->fail_close = true;
        player->stop();
        QCOMPARE(player->state(), Playback::State::stopped);
        QVERIFY(!player->ticking());
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors[0][0].toString().endsWith("\n\nThe device vanished."));
    }
};

// The Qt sink, which Windows does not build (its output has its own tests). The
// compiler's own macro rather than Qt's, so that moc sees the same condition.
#ifndef _WIN32
// The device the Qt sink pulls from reads the transport's frames in place, from the
// first frame to play, then the silent tail; once detached it gives only silence.
class TestSampleStream : public QObject {
    Q_OBJECT
  private slots:
    // The chunk is in bytes. The whole stream is 1,000 frames of 4 bytes plus a 40-byte tail,
    // 4,040 in all, well within 1 << 20. Reads of 333 bytes end in the middle of samples, and
    // starting at frame 1,000 leaves only the tail.
    void reads_in_place_data() {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("chunk");
        QTest::newRow("whole, one read") << qint64(0) << qint64(1 << 20);
        QTest::newRow("from frame 301, odd reads") << qint64(301) << qint64(333);
        QTest::newRow("from the end") << qint64(1000) << qint64(64);
    }
    void reads_in_place() {
        QFETCH(qint64, first);
        QFETCH(qint64, chunk);
        std::vector<std::int16_t> samples(2000);
        // The values wrap around 16 bits but never repeat within 2,000 samples, because 37 is odd;
        // a shifted or repeated read cannot match by chance.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t(i * 37 - 30000);
        const SharedSamples b = std::make_shared<const SampleBuffer>(SampleBuffer{16000, 2, samples});
        const qint64 tail = 40;
        // The stream points into b's samples, so b must outlive it. The length counts samples, two
        // per frame, while the tail counts bytes.
        SampleStream stream(b->samples.data() + first * 2, (1000 - first) * 2, tail);
        // Unbuffered keeps QIODevice from reading ahead, so a read after detach() cannot be
        // answered from bytes fetched earlier.
        QVERIFY(stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QCOMPARE(stream.size(), (1000 - first) * 4 + tail);
        QByteArray all;
        while (!stream.atEnd()) {
            const QByteArray part = stream.read(chunk);
            // An empty read short of the end would otherwise loop for ever.
            QVERIFY(!part.isEmpty());
            all += part;
        }
        QByteArray expected;
        for (qint64 i = first * 2; i < 2000; ++i) {
            // Low byte first: the first sample, -30,000, is 0x8AD0 and gives D0, then 8A.
            const auto v = std::uint16_t(b->samples[std::size_t(i)]);
            expected += char(v & 0xff);
            expected += char(v >> 8);
        }
        expected += QByteArray(tail, '\0');
        QCOMPARE(all, expected);

        // Back to the start, where the first two rows hold samples, so zeros there show that
        // detach() took effect.
        stream.seek(0);
        stream.detach();
        QCOMPARE(stream.read(8), QByteArray(8, '\0'));
    }
};

// The Qt sink against a real sound server (a null sink that the test command starts).
class TestQtAudio : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        // A skip in init() skips the test about to run, so without the variable the whole class is
        // skipped, no_device() included.
        if (!audio_server()) QSKIP("no sound server started for this run (scripts/test.sh starts one)");
    }

    void closed_output_reports_nothing() {
        QtAudio out;
        QCOMPARE(out.position(), (std::pair<qint64, bool>{0, false}));
        out.pause();
        out.resume();
        out.close();
        out.close();
        QCOMPARE(out.position(), (std::pair<qint64, bool>{0, false}));
    }

    // Short and longer recordings both reach their end, never report more frames than
    // they were given, and end with the stream idle rather than failed.
    void plays_to_the_end_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("first");
        QTest::newRow("0.3 s") << 0.3 << qint64(0);
        QTest::newRow("2 s from 1 s in") << 2.0 << qint64(16000);
    }
    void plays_to_the_end() {
        QFETCH(double, seconds);
        QFETCH(qint64, first);
        QtAudio out;
        // Held by the test until after close(), because the output reads the frames in place.
        const SharedSamples b = buffer(qint64(seconds * 16000), 2, 2000);
        out.start(*b, 16000, first);
        QCOMPARE(out.length, b->frames() - first);
        qint64 last = 0;
        bool done = false;
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < 15000) {
            // qWait() keeps the event loop running while it waits, which a plain sleep would not.
            QTest::qWait(20);
            const auto [frames, finished] = out.position();
            QVERIFY(frames <= out.length);
            QVERIFY(frames >= last);
            last = frames;
            done = finished;
        }
        QVERIFY(done);
        // The final count is the recording's frames alone; the silent tail is not included.
        QCOMPARE(last, out.length);
        out.close();
        QCOMPARE(out.position(), (std::pair<qint64, bool>{0, false}));
    }

    void pause_holds_the_count() {
        QtAudio out;
        const SharedSamples b = buffer(16000 * 4, 1, 1000);
        out.start(*b, 16000, 0);
        QTRY_VERIFY_WITH_TIMEOUT(out.position().first > 0, 10000);
        out.pause();
        // Gives the count time to settle before it is taken as the held value.
        QTest::qWait(60);
        const qint64 held = out.position().first;
        QTest::qWait(400);
        QCOMPARE(out.position().first, held);
        out.resume();
        QTRY_VERIFY_WITH_TIMEOUT(out.position().first > held, 10000);
        // A new stream releases the old one first.
        out.start(*b, 16000, 8000);
        QCOMPARE(out.length, qint64(16000 * 4 - 8000));
        // The count starts again with the new stream; it does not include the 8,000 frames
        // skipped.
        QVERIFY(out.position().first < 8000);
        out.close();
    }

    void refused_format() {
        QtAudio out;
        const SharedSamples b = buffer(1000, 40);
        try {
            out.start(*b, 16000, 0);
            QFAIL("a 40-channel stream was accepted");
        } catch (const Failure& f) {
            QCOMPARE(f.text(),
                     QString("This audio device does not support the recording sample rate/channel count."));
        }
        // A refused start must leave no sink behind, so the output still reports like a closed
        // one.
        QVERIFY(!out.sink);
        QCOMPARE(out.position(), (std::pair<qint64, bool>{0, false}));
    }

    void transport_over_the_real_output() {
        Playback player;
        QSignalSpy errors(&player, &Playback::error);
        player.select("/a.wav", buffer(8000, 1, 500), 16000);
        player.toggle();
        QCOMPARE(player.state(), Playback::State::playing);
        // Nothing here calls tick(): the transport has to notice the end of this half-second
        // recording by itself while the wait runs the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(player.state() == Playback::State::stopped, 15000);
        QCOMPARE(player.frame(), qint64(8000));
        QCOMPARE(errors.count(), 0);
    }

    // With no server to talk to, the device is missing: checked in a fresh process,
    // since Qt keeps its device list for the life of a process.
    void no_device() {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both variables are redirected, as a client may also find a server through its runtime
        // directory.
        env.insert("PULSE_SERVER", "unix:/nonexistent/pelmora-no-server");
        env.insert("XDG_RUNTIME_DIR", QDir::tempPath() + "/pelmora-no-audio");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        probe.setProcessEnvironment(env);
        probe.start(QCoreApplication::applicationFilePath(), {NO_DEVICE_PROBE});
        QVERIFY(probe.waitForFinished(30000));
        // The child's output must hold the message and nothing else; trimmed() removes the newline
        // that puts() adds.
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
                 QString("Cannot play audio. Check your speakers or headphones.\n\nNo audio output device is "
                         "available."));
    }
};
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
#ifndef _WIN32
    // Handled before qExec(), which would try to read the argument as one of its own. The handler
    // is connected before toggle(), because the error arrives during that call and no event loop
    // follows.
    if (argc > 1 && std::strcmp(argv[1], NO_DEVICE_PROBE) == 0) {
        Playback player;
        QObject::connect(&player, &Playback::error,
                         [](const QString& m) { std::puts(m.toUtf8().constData()); });
        player.select("/a.wav", buffer(1000), 16000);
        player.toggle();
        return 0;
    }
#endif
    // Each qExec() returns non-zero on failure; combining them with OR lets later classes run and
    // still fails the program.
    int status = 0;
    TestPlayback transport;
    status |= QTest::qExec(&transport, argc, argv);
#ifndef _WIN32
    TestSampleStream stream;
    status |= QTest::qExec(&stream, argc, argv);
    TestQtAudio output;
    status |= QTest::qExec(&output, argc, argv);
#endif
    return status;
}

#include "tst_playback.moc"
