/*
 * Checks a waveOut audio output against a simulated device, then a playback transport running on
 * top of that output. The first test class calls the output directly and compares the recorded
 * calls, the bytes written, the reported positions and the failure texts with what is expected.
 * The second works through Playback's select, toggle, seek and tick. No real time passes: the
 * tests move the device's clock by a number of frames and then ask for the position. The simulated
 * device is shared between test and output, so its state can be inspected and its failures set up
 * after the output has taken over the interface.
 */
#include "gui/playback/playback.h"
#include "gui/playback/windows_audio.h"
#include "simulated_winmm.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace pelmora;

namespace {

using Position = std::pair<qint64, bool>;
// The frame count and the done flag expected when no device is open. Done is false here too, so a
// closed output cannot be mistaken for a stream that has just ended.
const Position CLOSED{0, false};

// Playback's error signal carries this sentence, a blank line and then the text of the failure
// itself.
const QString FIRST_SENTENCE = QStringLiteral("Cannot play audio. Check your speakers or headphones.");
const QString NO_POSITION = QStringLiteral("The audio device cannot report its playback position.");

// Samples that differ from frame to frame and channel to channel, negatives included, so
// that an offset or a byte order gone wrong shows in the bytes handed to the device.
SharedSamples ramp(qint64 frames, int channels, int rate = 16000) {
    // Samples are interleaved, so 500 stereo frames take 1000 entries.
    std::vector<std::int16_t> s(std::size_t(frames * channels));
    // The multiplier is odd, so no value repeats within 65,536 samples. Sample 0 is -32768, sample
    // 1 is -24849, and sample 9 wraps: 71271 % 65536 = 5735, giving -27033.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(int(i * 7919 % 65536) - 32768);
    return std::make_shared<const SampleBuffer>(SampleBuffer{rate, channels, std::move(s)});
}

// Frames `from`.. of the buffer as signed 16-bit little-endian bytes.
QByteArray little_endian(const SampleBuffer& b, qint64 from) {
    QByteArray out;
    // `from` counts frames but the index counts samples, so stereo frame 123 begins at sample 246.
    for (std::size_t i = std::size_t(from * b.channels); i < b.samples.size(); ++i) {
        // The unsigned cast keeps the bit pattern and makes the shift below give the plain high
        // byte: -24849 becomes 0x9EEF and goes out as EF 9E.
        const auto v = std::uint16_t(b.samples[i]);
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    }
    return out;
}

// A waveOut output over a fresh simulated device, and that device.
struct Rig {
    std::shared_ptr<SimulatedWinmm::Device> device;
    std::unique_ptr<WindowsAudio> audio;

    Rig() {
        auto api = std::make_unique<SimulatedWinmm>();
        // The pointer has to be copied before the interface is moved into the output; afterwards
        // `api` is null.
        device = api->device;
        audio = std::make_unique<WindowsAudio>(std::move(api));
    }

    // Nothing held by either side: no device, no prepared or queued block, no memory.
    bool released() const {
        return !device->open && !device->prepared && !device->queued && !audio->handle && !audio->header &&
               !audio->buffer && audio->position() == CLOSED;
    }
};

// Turns an expected Failure into its text for comparison. An action that throws nothing yields a
// text that no expected message matches, so a missing failure fails the test. Other exception
// types pass through.
QString failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& f) {
        return f.text();
    }
    return QStringLiteral("(no failure)");
}

} // namespace

// Tests the output on its own. Each test builds its output locally, so no device state carries
// over between tests or data rows. A slot whose name ends in _data supplies the rows for the slot
// named without that ending.
class TestWindowsAudio : public QObject {
    Q_OBJECT

  private slots:
    // Pausing, resuming, closing and asking for the position must not reach the device while
    // nothing is open, both before the first start and after a close.
    void nothing_open() {
        Rig rig;
        QCOMPARE(rig.audio->position(), CLOSED);
        rig.audio->pause();
        rig.audio->resume();
        rig.audio->close();
        QVERIFY(rig.device->calls.isEmpty());

        const SharedSamples b = ramp(100, 1);
        rig.audio->start(*b, 16000, 0);
        rig.device->advance(40);
        rig.audio->close();
        QVERIFY(rig.released());
        // The log still holds the calls of the start and close above; clearing it leaves only
        // those of the two extra closes, which should make none.
        rig.device->calls.clear();
        rig.audio->close();
        rig.audio->close();
        QVERIFY(rig.device->calls.isEmpty());
    }

    // The format the device is opened with and the one block it is given.
    void start_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<qint64>("first");
        QTest::newRow("mono from the start") << 1 << 16000 << qint64(500) << qint64(0);
        QTest::newRow("stereo from a later frame") << 2 << 44100 << qint64(500) << qint64(123);
        // Starting at the last of 64 frames is the smallest block that still has data: one frame
        // of six samples, 12 bytes.
        QTest::newRow("six channels at 48 kHz") << 6 << 48000 << qint64(64) << qint64(63);
    }
    void start() {
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(qint64, frames);
        QFETCH(qint64, first);
        Rig rig;
        const SharedSamples b = ramp(frames, channels, rate);
        rig.audio->start(*b, rate, first);

        const SimulatedWinmm::Device& d = *rig.device;
        QCOMPARE(d.calls, (QStringList{"Open", "PrepareHeader", "Write"}));
        // This is -1 as an unsigned 32-bit number, the waveOut wave mapper, which leaves the
        // choice of device to Windows.
        QCOMPARE(d.device_id, 4294967295u);
        // With no callback and no flags the device notifies nobody, so progress and the end of the
        // stream have to be found by polling.
        QCOMPARE(d.callback, std::uintptr_t(0));
        QCOMPARE(d.instance, std::uintptr_t(0));
        QCOMPARE(d.open_flags, 0u);
        // Copied out field by field: the record is packed, so its fields cannot be bound.
        QCOMPARE(int(d.format.tag), 1);
        QCOMPARE(int(d.format.channels), channels);
        QCOMPARE(qint64(d.format.rate), qint64(rate));
        // One frame in bytes. Six channels give 12, and at 48,000 frames a second the rate below
        // comes to 576,000 bytes.
        QCOMPARE(int(d.format.align), channels * 2);
        QCOMPARE(qint64(d.format.bytes_per_second), qint64(rate * channels * 2));
        QCOMPARE(int(d.format.bits), 16);
        QCOMPARE(int(d.format.extra), 0);

        QCOMPARE(d.written, little_endian(*b, first));
        const WaveHeader& h = *rig.audio->header;
        // The device must hold the output's own header, not a copy, because waveOut marks the
        // block as done in the very record it was given.
        QCOMPARE(d.queued, rig.audio->header.get());
        // Length is in bytes and covers just the frames from `first` on: (500 - 123) * 2 * 2 =
        // 1508 for the stereo row.
        QCOMPARE(h.length, std::uint32_t((frames - first) * channels * 2));
        QCOMPARE(h.recorded, 0u);
        QCOMPARE(h.user, std::uintptr_t(0));
        QCOMPARE(h.loops, 0u);
        QVERIFY(h.next == nullptr);
        QCOMPARE(h.reserved, std::uintptr_t(0));
        QCOMPARE(rig.audio->position(), Position(0, false));
    }

    void a_new_start_replaces_the_stream() {
        Rig rig;
        const SharedSamples b = ramp(1000, 2);
        rig.audio->start(*b, 16000, 0);
        rig.device->advance(300);
        rig.device->calls.clear();
        // The device takes one stream at a time: the old one must be gone first.
        rig.audio->start(*b, 16000, 600);
        // Reset has to come before UnprepareHeader, since waveOut refuses to unprepare a block
        // that is still queued.
        QCOMPARE(rig.device->calls,
                 (QStringList{"Reset", "UnprepareHeader", "Close", "Open", "PrepareHeader", "Write"}));
        QCOMPARE(rig.device->written, little_endian(*b, 600));
        // Neither the 300 frames played before nor the starting frame 600 shows here: the count
        // restarts with each stream.
        QCOMPARE(rig.audio->position(), Position(0, false));
    }

    // The device's answer, in whatever format it chose, as frames of this stream.
    void position_conversions_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<std::uint32_t>("kind");
        QTest::addColumn<std::uint32_t>("reading");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<QString>("failure");
        const std::uint32_t ms = 1, samples = 2, bytes = 4, smpte = 8, ticks = 0x20;
        QTest::newRow("samples") << 2 << 44100 << samples << 12345u << qint64(12345) << QString();
        QTest::newRow("bytes, stereo") << 2 << 48000 << bytes << 4000u << qint64(1000) << QString();
        // 4003 bytes at 4 bytes a frame is 1000.75 frames; a frame that is only partly played does
        // not count.
        QTest::newRow("bytes, stereo, part of a frame")
            << 2 << 48000 << bytes << 4003u << qint64(1000) << QString();
        QTest::newRow("bytes, mono") << 1 << 16000 << bytes << 3001u << qint64(1500) << QString();
        QTest::newRow("1000 ms at 44,100 Hz") << 2 << 44100 << ms << 1000u << qint64(44100) << QString();
        // Milliseconds are rounded to the nearest frame, and exact halves go to the even
        // neighbour, so 220.5 goes down while 661.5 in the next row goes up.
        QTest::newRow("5 ms: 220.5 to the even 220") << 1 << 44100 << ms << 5u << qint64(220) << QString();
        QTest::newRow("15 ms: 661.5 to the even 662") << 1 << 44100 << ms << 15u << qint64(662) << QString();
        QTest::newRow("7 ms: 308.7 up") << 1 << 44100 << ms << 7u << qint64(309) << QString();
        QTest::newRow("1 ms: 44.1 down") << 1 << 44100 << ms << 1u << qint64(44) << QString();
        // 4294967295 * 192000 / 1000 = 824633720640. Both the product and the result need 64-bit
        // arithmetic.
        QTest::newRow("ms, largest count at 192 kHz")
            << 2 << 192000 << ms << 4294967295u << qint64(824633720640) << QString();
        // The frame count in this row and the next is a filler; a row with a failure text never
        // compares it.
        QTest::newRow("SMPTE") << 2 << 44100 << smpte << 0u << qint64(0) << NO_POSITION;
        QTest::newRow("ticks") << 2 << 44100 << ticks << 0u << qint64(0) << NO_POSITION;
    }
    void position_conversions() {
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(std::uint32_t, kind);
        QFETCH(std::uint32_t, reading);
        QFETCH(qint64, frames);
        QFETCH(QString, failure);
        Rig rig;
        // Ten frames are enough because the reading is set by hand. Readings far past the block
        // must still come back with done false, so done cannot be worked out from the count.
        rig.audio->start(*ramp(10, channels, rate), rate, 0);
        rig.device->answers_in = kind;
        rig.device->reading = reading;
        if (failure.isEmpty()) {
            QCOMPARE(rig.audio->position(), Position(frames, false));
        } else {
            QCOMPARE(failure_of([&] { rig.audio->position(); }), failure);
            QVERIFY(rig.audio->handle); // the transport's stop closes it
        }
        // The output asks for samples whatever comes back; the device is free to answer in another
        // format, and the answer's own kind decides the conversion.
        QCOMPARE(rig.device->asked_for, 2u);
    }

    // Done comes with the last byte and not a frame before; the device stays open until
    // it is closed. The frames count from the first frame of the stream.
    void done_only_after_the_last_byte_data() {
        QTest::addColumn<std::uint32_t>("kind");
        QTest::addColumn<qint64>("first");
        QTest::newRow("samples, from the start") << 2u << qint64(0);
        QTest::newRow("bytes, from frame 400") << 4u << qint64(400);
        QTest::newRow("milliseconds, from frame 400") << 1u << qint64(400);
    }
    void done_only_after_the_last_byte() {
        QFETCH(std::uint32_t, kind);
        QFETCH(qint64, first);
        Rig rig;
        const SharedSamples b = ramp(2000, 2, 16000);
        rig.audio->start(*b, 16000, first);
        rig.device->answers_in = kind;
        const qint64 length = 2000 - first;
        // Sixteen frames at 16,000 Hz are exactly 1 ms, so the millisecond row can report this
        // position without rounding: 1584 frames are 99 ms.
        rig.device->advance(length - 16);
        QCOMPARE(rig.audio->position(), Position(length - 16, false));
        rig.device->advance(15);
        // Only the done flag is compared, because one frame before the end is not a whole number
        // of milliseconds and that row could not report the count exactly.
        QCOMPARE(rig.audio->position().second, false);
        rig.device->advance(1);
        QCOMPARE(rig.audio->position(), Position(length, true));
        QVERIFY(rig.device->open);
        QVERIFY(rig.audio->handle);
        rig.audio->close();
        QVERIFY(rig.released());
    }

    void pause_holds_the_count() {
        Rig rig;
        rig.audio->start(*ramp(1000, 1), 16000, 0);
        rig.device->advance(100);
        rig.audio->pause();
        // These 500 frames of time pass while the device is paused, so the count goes from 100 to
        // 150 and not to 650.
        rig.device->advance(500);
        QCOMPARE(rig.audio->position(), Position(100, false));
        rig.audio->resume();
        rig.device->advance(50);
        QCOMPARE(rig.audio->position(), Position(150, false));
    }

    // Whatever the step that fails, the device is closed and the block released before
    // the failure reaches the caller.
    void failing_start_leaves_nothing_open_data() {
        QTest::addColumn<QString>("step");
        QTest::newRow("open") << "Open";
        QTest::newRow("prepare") << "PrepareHeader";
        QTest::newRow("write") << "Write";
    }
    void failing_start_leaves_nothing_open() {
        QFETCH(QString, step);
        Rig rig;
        // `failing` maps the name of a call to the error code it returns, and `texts` maps a code
        // to its description.
        rig.device->failing[step] = 2;
        rig.device->texts[2] = "The specified device is not there.";
        QCOMPARE(failure_of([&] { rig.audio->start(*ramp(1000, 2), 16000, 0); }),
                 QString("The specified device is not there."));
        QVERIFY(rig.released());
        // A failed Open yields no handle, so there is nothing to close and the clean-up must not
        // try.
        if (step == "Open") QVERIFY(!rig.device->calls.contains("Close"));
        rig.device->failing.clear();
        // A second start on the same output shows that the failure left nothing behind that would
        // block it.
        rig.audio->start(*ramp(1000, 2), 16000, 0);
        QVERIFY(rig.device->queued);
    }

    // A clean-up that fails too keeps what it could not release for a later close, and
    // the caller still hears why the start failed.
    void failing_clean_up_after_a_failed_start() {
        Rig rig;
        rig.device->texts[11] = "Write refused.";
        rig.device->texts[6] = "Unprepare refused.";
        rig.device->failing["Write"] = 11;
        rig.device->failing["UnprepareHeader"] = 6;
        // Two calls fail here, Write with 11 and then UnprepareHeader with 6 during the clean-up.
        // The first must win, as the second would hide the cause.
        QCOMPARE(failure_of([&] { rig.audio->start(*ramp(1000, 2), 16000, 0); }), QString("Write refused."));
        QVERIFY(rig.device->open);
        QVERIFY(rig.audio->header);
        rig.device->failing.clear();
        rig.audio->close();
        QVERIFY(rig.released());
    }

    // Unpreparing or closing that fails is reported before anything is forgotten, so the
    // next close tries again; memory the device may still use is never released early.
    void failing_close_is_tried_again_data() {
        QTest::addColumn<QString>("step");
        QTest::newRow("unprepare") << "UnprepareHeader";
        QTest::newRow("close") << "Close";
    }
    void failing_close_is_tried_again() {
        QFETCH(QString, step);
        Rig rig;
        rig.audio->start(*ramp(1000, 2), 16000, 0);
        rig.device->advance(10);
        rig.device->failing[step] = 1;
        rig.device->texts[1] = "The device is busy.";
        QCOMPARE(failure_of([&] { rig.audio->close(); }), QString("The device is busy."));
        QVERIFY(rig.device->open);
        QVERIFY(rig.audio->handle);
        // This holds in the close row as well, where unpreparing has already succeeded: header and
        // buffer are given up only once the whole close has gone through.
        QVERIFY(rig.audio->header);
        QVERIFY(rig.audio->buffer);
        // The second close must fail the same way, which shows that the first did not mark the
        // stream as closed.
        QCOMPARE(failure_of([&] { rig.audio->close(); }), QString("The device is busy."));
        rig.device->failing.clear();
        rig.audio->close();
        QVERIFY(rig.released());
    }

    // Windows' own description of a failure, wherever it happens, and our fallback when
    // Windows has none.
    void error_text_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<std::uint32_t>("code");
        QTest::addColumn<bool>("described");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("message");
        const QString longer(300, QChar(u'é'));
        QTest::newRow("open, described") << "Open" << 4u << true << "The device is already in use."
                                         << "The device is already in use.";
        QTest::newRow("position, no text")
            << "GetPosition" << 1234u << false << QString() << "Windows audio error 1234";
        // A description that exists but is empty counts as none, so the message falls back to the
        // number.
        QTest::newRow("pause, empty text") << "Pause" << 7u << true << QString() << "Windows audio error 7";
        // waveOut limits an error text to 256 characters including the terminating null, which
        // leaves 255 of these 300.
        QTest::newRow("resume, text longer than 255")
            << "Restart" << 3000000000u << true << longer << longer.left(255);
    }
    void error_text() {
        QFETCH(QString, call);
        QFETCH(std::uint32_t, code);
        QFETCH(bool, described);
        QFETCH(QString, description);
        QFETCH(QString, message);
        Rig rig;
        // Without an entry the device has no text for the code at all, which is a different case
        // from an entry holding an empty string.
        if (described) rig.device->texts[code] = description;
        rig.device->failing[call] = code;
        // One sequence serves all rows, since the first failing call throws and skips the rest. In
        // the pause row, start and position succeed and pause throws code 7.
        QCOMPARE(failure_of([&] {
                     rig.audio->start(*ramp(100, 1), 16000, 0);
                     rig.audio->position();
                     rig.audio->pause();
                     rig.audio->resume();
                 }),
                 message);
    }

    void without_the_library() {
        // A null interface stands for a library that did not load. Only start reports it; position
        // and close behave as for any output with nothing open.
        WindowsAudio audio(nullptr);
        QCOMPARE(failure_of([&] { audio.start(*ramp(100, 1), 16000, 0); }),
                 QString("The Windows audio library (winmm.dll) could not be loaded."));
        QCOMPARE(audio.position(), CLOSED);
        audio.close();
    }
};

// The transport driving the waveOut output, with the device's clock standing in for time.
class TestWaveOutTransport : public QObject {
    Q_OBJECT

    std::shared_ptr<SimulatedWinmm::Device> device;
    // Not owned: the output belongs to `player`, and this pointer is good only as long as that
    // player lives.
    WindowsAudio* audio = nullptr;
    std::unique_ptr<Playback> player;

  private slots:
    // Qt Test calls this before every test function and every data row, so each gets a new device,
    // output and player.
    void init() {
        auto api = std::make_unique<SimulatedWinmm>();
        device = api->device;
        auto output = std::make_unique<WindowsAudio>(std::move(api));
        audio = output.get();
        player = std::make_unique<Playback>(nullptr, std::move(output));
    }

    void play_pause_resume_seek_and_end_data() {
        QTest::addColumn<std::uint32_t>("kind");
        QTest::newRow("device counts samples") << 2u;
        QTest::newRow("device counts bytes") << 4u;
        QTest::newRow("device counts milliseconds") << 1u;
    }
    // The clip is one second long. Every advance is a multiple of 16 frames, a whole millisecond
    // at 16,000 Hz, so the same frame numbers hold for all three ways of counting.
    void play_pause_resume_seek_and_end() {
        QFETCH(std::uint32_t, kind);
        device->answers_in = kind;
        QSignalSpy errors(player.get(), &Playback::error);
        const SharedSamples b = ramp(16000, 2);
        player->select("/a.wav", b, 16000);

        player->toggle();
        QCOMPARE(player->state(), Playback::State::playing);
        QCOMPARE(device->written, little_endian(*b, 0));
        device->advance(1600);
        player->tick();
        QCOMPARE(player->frame(), qint64(1600));

        device->advance(160);
        player->toggle(); // pausing reads the position once more
        QCOMPARE(player->state(), Playback::State::paused);
        QCOMPARE(player->frame(), qint64(1760));
        device->advance(800); // the paused device does not move
        player->toggle();
        QCOMPARE(player->state(), Playback::State::playing);
        // Playback goes on from the paused frame: 1760 + 1440 = 3200, without the 800 frames of
        // time that passed during the pause.
        device->advance(1440);
        player->tick();
        QCOMPARE(player->frame(), qint64(3200));

        // Seeking while playing starts a new stream at frame 8000. The device counts from 0 again,
        // so the transport has to add the starting frame: 8000 + 1600 = 9600.
        player->seek(8000);
        QCOMPARE(player->state(), Playback::State::playing);
        QCOMPARE(device->written, little_endian(*b, 8000));
        device->advance(1600);
        player->tick();
        QCOMPARE(player->frame(), qint64(9600));

        // 9600 + 6384 = 15984, which leaves 16 frames to go, so the transport must still be
        // playing.
        device->advance(6384);
        player->tick();
        QCOMPARE(player->frame(), qint64(15984));
        QCOMPARE(player->state(), Playback::State::playing);
        device->advance(16);
        player->tick();
        QCOMPARE(player->state(), Playback::State::stopped);
        QCOMPARE(player->frame(), qint64(16000));
        // The tick that sees the end also closes the output, so no separate stop is needed to free
        // the device.
        QVERIFY(!device->open && !device->prepared && !audio->header && !audio->buffer);

        player->toggle(); // from the start again
        QCOMPARE(device->written, little_endian(*b, 0));
        QCOMPARE(errors.count(), 0);
    }

    void failures_reach_the_user_data() {
        QTest::addColumn<bool>("while_playing");
        QTest::addColumn<QString>("message");
        QTest::newRow("write refused at play") << false << "The device refused the block.";
        QTest::newRow("position in an unknown format") << true << NO_POSITION;
    }
    void failures_reach_the_user() {
        QFETCH(bool, while_playing);
        QFETCH(QString, message);
        QSignalSpy errors(player.get(), &Playback::error);
        player->select("/a.wav", ramp(16000, 1), 16000);
        if (while_playing) {
            player->toggle();
            device->advance(4000);
            device->answers_in = 8;
            // The device has played 4000 frames, but this first tick cannot read them, so the
            // transport stops and the frame is expected to be 0.
            player->tick();
        } else {
            device->texts[11] = "The device refused the block.";
            // The device opens and then refuses the block, so the failure arises inside toggle and
            // must come out as a signal, not as an exception.
            device->failing["Write"] = 11;
            player->toggle();
        }
        QCOMPARE(player->state(), Playback::State::stopped);
        QCOMPARE(player->frame(), qint64(0));
        QVERIFY(!device->open && !device->prepared && !audio->handle && !audio->buffer);
        // Exactly one signal: stopping and cleaning up after the failure must not report a second
        // error.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors[0][0].toString(), FIRST_SENTENCE + "\n\n" + message);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int status = 0;
    TestWindowsAudio output;
    // qExec returns the number of failed tests. Combining the results with OR keeps the exit
    // status nonzero if either class fails, and the second class runs regardless.
    status |= QTest::qExec(&output, argc, argv);
    TestWaveOutTransport transport;
    status |= QTest::qExec(&transport, argc, argv);
    return status;
}

#include "tst_windows_audio.moc"
