#include "analysis_builder.h"
#include "core/audio_core.h"
#include "core/refine.h"
#include "core/wav_io.h"
#include "wav_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <future>

#include <sys/stat.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// These texts must match the library's to the letter, since the tests compare whole review lists,
// including the order of the reasons.
const QString ISOLATED = "Isolated sound excluded outside the sentence; check the boundaries.";
const QString NEG_MARGIN =
    "Negative margin limited because the detected sentence is too short; check the selection.";
const QString OPENING = "Opening sound excluded before the sentence; check for quiet speech.";
const QString CLOSING = "Closing sound excluded after the sentence; check the ending.";
const QString LITTLE_SILENCE = "Little surrounding silence; check both sentence boundaries.";
const QString EDGE = "Activity touches a recording edge; speech may be cut off.";
const QString SHORT = "Very short detected region; confirm it is speech.";
const QString SEPARATED = "Separated sound regions remain; check for pauses or extra noises.";
const QString CLOSE_LEVELS = "Speech and background levels are close; check detection.";

// 48 kHz: analysis frames of 960 samples, the speech band is bins 4..120 (200..6000 Hz),
// so a 1 kHz tone over whole frames lands in the band and silence gives exactly 0.
constexpr int R48 = 48000;
constexpr int F48 = 960;

// Each pair is a half-open range of analysis frames: {25, 100} sounds in frames 25 to 99, samples
// 24,000 up to but not including 96,000.
Signal blocks48(qint64 total_frames, std::initializer_list<std::pair<qint64, qint64>> strong,
                double amp = 8000) {
    Signal s(R48, 1, total_frames * F48);
    // A period of 1 kHz is 48 samples, so each frame holds exactly 20 periods. Every strong frame
    // is therefore alike.
    for (auto [a, b] : strong)
        s.tone(a * F48, b * F48, 1000.0, amp);
    return s;
}

// 80 Hz gives two-sample analysis frames (1.6 rounds to 2) whose only band bin is the
// Nyquist bin, so (+A, -A) frames are strong and a gap of 26 frame steps is exactly 0.65 s.
// The reader refuses such a rate in a file, so these signals go to detection directly.
Signal nyquist80(qint64 total_frames, std::initializer_list<std::pair<qint64, qint64>> strong,
                 int amp = 10000) {
    // Two samples per frame make 120 frames 240 samples, or 3 s at this rate.
    Signal s(80, 1, total_frames * 2);
    for (auto [a, b] : strong)
        for (qint64 f = a; f < b; ++f) {
            // Opposite signs within the pair put all the energy in the Nyquist bin; two equal
            // samples would be a constant level.
            s.set(2 * f, std::int16_t(amp));
            s.set(2 * f + 1, std::int16_t(-amp));
        }
    return s;
}

} // namespace

class TestAudioCore : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Counts the files written so far; a test that needs the name of its latest file uses counter
    // - 1.
    int counter = 0;

    // Every call writes a new file, so calling it twice with the same bytes gives two paths.
    QString file(const QByteArray& bytes) {
        return write_file(dir.filePath(QString("f%1.wav").arg(counter++)), bytes);
    }
    QString file(const Signal& s) { return file(wav_bytes(s)); }

  private slots:
    void frame_length_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("frame");
        QTest::newRow("44.1k") << 44100 << 882;
        QTest::newRow("48k") << 48000 << 960;
        QTest::newRow("16k") << 16000 << 320;
        QTest::newRow("22.05k") << 22050 << 441;
        // 20 ms at 11,025 Hz is 220.5 samples, which goes to the even 220.
        QTest::newRow("11.025k rounds half to even") << 11025 << 220;
        QTest::newRow("8k") << 8000 << 160;
        QTest::newRow("80 Hz") << 80 << 2;
        // 0.2 samples would round to 0, and a frame without samples could not be analysed, so 1 is
        // the floor.
        QTest::newRow("tiny rate still one frame") << 10 << 1;
    }
    void frame_length() {
        QFETCH(int, rate);
        QFETCH(int, frame);
        QCOMPARE(analysis_frame_length(rate), frame);
    }

    void read_roundtrip() {
        Signal s(44100, 2, 1000);
        // The channels carry different tones, so swapping or mixing them would break the sample
        // comparison.
        s.tone(0, 1000, 440, 12000, 0).tone(0, 1000, 880, 3000, 1);
        // The lowest 16-bit value has no positive counterpart, which makes it the one most easily
        // spoiled by a conversion.
        s.set(10, -32768);
        const SampleBuffer b = read_audio(file(s));
        QCOMPARE(b.rate, 44100);
        QCOMPARE(b.channels, 2);
        QCOMPARE(b.frames(), qint64(1000));
        QVERIFY(b.samples == s.samples);
        QCOMPARE(b.at(10, 1), std::int16_t(-32768));
    }

    void read_skips_other_chunks() {
        Signal s(16000, 1, 50);
        s.tone(0, 50, 500, 1000);
        // 50 mono samples of 2 bytes each.
        const QByteArray data(reinterpret_cast<const char*>(s.samples.data()), 100);
        // An odd-sized chunk with its pad byte, a data chunk before fmt (ignored), and an
        // extensible PCM format.
        QByteArray ext = fmt_body(0xFFFE, 1, 16000, 16);
        // 22 is the number of bytes still to follow: 2 for the valid bits, 4 for the channel mask
        // and 16 for the format identifier.
        ext.append(char(22)).append(char(0)); // cbSize
        ext.append(char(16)).append(char(0)); // valid bits
        ext.append(QByteArray(4, '\0'));      // channel mask
        ext.append(QByteArray::fromHex("0100000000001000800000aa00389b71"));
        // If the early data chunk were used, its 8 bytes would give 4 frames and not 50. If the
        // pad byte after the 3-byte LIST chunk were missed, every later chunk header would be read
        // one byte off.
        const QByteArray bytes = riff(chunk("LIST", "abc") + chunk("data", QByteArray(8, '\x7f')) +
                                      chunk("fmt ", ext) + chunk("data", data));
        const SampleBuffer b = read_audio(file(bytes));
        QCOMPARE(b.frames(), qint64(50));
        QVERIFY(b.samples == s.samples);
        // The headers-only reader has to pick the same data chunk as the full one.
        const WavShape shape = read_wav_shape(file(bytes));
        QCOMPARE(shape.rate, 16000);
        QCOMPARE(shape.channels, 1);
        QCOMPARE(shape.frames, qint64(50));
    }

    void read_failures_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Two mono 16-bit frames, so rows that use it do not fail merely for being empty.
        const QByteArray four(4, '\1');
        QTest::newRow("24-bit") << riff(chunk("fmt ", fmt_body(1, 1, 48000, 24)) +
                                        chunk("data", QByteArray(6, '\1')))
                                << "Requires uncompressed 16-bit PCM WAV; file was not converted.";
        QTest::newRow("8-bit") << riff(chunk("fmt ", fmt_body(1, 1, 8000, 8)) + chunk("data", four))
                               << "Requires uncompressed 16-bit PCM WAV; file was not converted.";
        QTest::newRow("empty data") << riff(chunk("fmt ", fmt_body(1, 1, 48000, 16)) + chunk("data", {}))
                                    << "Empty recording.";
        // A stereo 16-bit frame takes 4 bytes; 2 bytes make no whole frame and count as empty.
        QTest::newRow("less than one frame")
            << riff(chunk("fmt ", fmt_body(1, 2, 48000, 16)) + chunk("data", "ab")) << "Empty recording.";
        // The header promises 1000 bytes and 998 follow, so the recording is refused and not
        // shortened to what is there.
        QTest::newRow("data shorter than declared")
            << wav_header_bytes(1, 1, 48000, 16, 1000) + QByteArray(998, '\1') << "Incomplete WAV data.";
        // No samples follow a declared length of 4,294,967,295 bytes, so both complaints would
        // fit; the one about incomplete data takes precedence.
        QTest::newRow("length test before empty test")
            << wav_header_bytes(1, 1, 48000, 16, 0xFFFFFFFF) << "Incomplete WAV data.";
        // The length is passed because the literal contains zero bytes, where a plain conversion
        // from a C string would stop.
        QTest::newRow("not riff") << QByteArray("RIFX\0\0\0\0WAVE", 12)
                                  << "The file is not a RIFF/WAVE recording.";
        QTest::newRow("not wave") << QByteArray("RIFF\4\0\0\0AVI ", 12)
                                  << "The file is not a RIFF/WAVE recording.";
        QTest::newRow("too short for a header")
            << QByteArray("RIF") << "The file is not a RIFF/WAVE recording.";
        QTest::newRow("no fmt") << riff(chunk("data", four)) << "The WAV file has no format chunk.";
        QTest::newRow("no data") << riff(chunk("fmt ", fmt_body(1, 1, 48000, 16)))
                                 << "The WAV file has no data chunk.";
        // Three bytes remain where a chunk header needs eight.
        QTest::newRow("ends inside chunk header") << riff(chunk("fmt ", fmt_body(1, 1, 48000, 16)) + "dat")
                                                  << "The WAV file ends inside a chunk header.";
        // Eight bytes are half of the 16 that a PCM format description takes.
        QTest::newRow("short fmt") << riff(chunk("fmt ", QByteArray(8, '\1')) + chunk("data", four))
                                   << "The WAV file’s format chunk is too short.";
        QTest::newRow("float") << riff(chunk("fmt ", fmt_body(3, 1, 48000, 32)) + chunk("data", four))
                               << "Unsupported WAV encoding; only uncompressed PCM can be read.";
        QTest::newRow("rate 0") << riff(chunk("fmt ", fmt_body(1, 1, 0, 16)) + chunk("data", four))
                                << "The WAV file declares an invalid sample rate.";
        QTest::newRow("damaged rate")
            << riff(chunk("fmt ", fmt_body(1, 1, 2000000000, 16)) + chunk("data", four))
            << "The WAV file declares an invalid sample rate.";
        // Below 1,000 Hz an analysis frame is a few samples long and the per-frame levels
        // would outweigh the recording several times over.
        QTest::newRow("rate 1 Hz")
            << riff(chunk("fmt ", fmt_body(1, 1, 1, 16)) + chunk("data", four))
            << "The WAV file declares a sample rate below 1,000 Hz, too low for a speech recording.";
        // The last refused rate; read_lowest_rate covers the first accepted one, 1000 Hz.
        QTest::newRow("rate 999 Hz")
            << riff(chunk("fmt ", fmt_body(1, 1, 999, 16)) + chunk("data", four))
            << "The WAV file declares a sample rate below 1,000 Hz, too low for a speech recording.";
        QTest::newRow("no channels") << riff(chunk("fmt ", fmt_body(1, 0, 48000, 16)) + chunk("data", four))
                                     << "The WAV file declares no audio channels.";
        // left(4) keeps only the chunk's name, and the size that follows claims 2,147,483,647
        // bytes. The search for chunks must end at the end of the file, with the format chunk
        // still not found.
        QTest::newRow("chunk claims more than the file")
            << riff(chunk("junk", {}).left(4) + QByteArray("\xff\xff\xff\x7f", 4))
            << "The WAV file has no format chunk.";
    }
    // Runs each malformed file through all three entry points, which must agree on the sentence.
    // QFAIL returns from the test, so a reader that accepts the file stops the row there.
    void read_failures() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const QString path = file(bytes);
        try {
            read_audio(path);
            QFAIL("read_audio accepted a malformed file");
        } catch (const Failure& f) {
            QCOMPARE(f.text(), text);
        }
        // analyze reports the same sentence, and so does the headers-only check, which
        // weighs the declared data against the file's size without reading it.
        try {
            analyze(path);
            QFAIL("analyze accepted a malformed file");
        } catch (const Failure& f) {
            QCOMPARE(f.text(), text);
        }
        try {
            read_wav_shape(path);
            QFAIL("read_wav_shape accepted a malformed file");
        } catch (const Failure& f) {
            QCOMPARE(f.text(), text);
        }
    }

    void read_missing_and_folder() {
        // A path that does not exist and one that is a folder get the same answer.
        for (const QString& path : {dir.filePath("absent.wav"), dir.path()}) {
            try {
                read_audio(path);
                QFAIL("no failure");
            } catch (const Failure& f) {
                QCOMPARE(f.text(),
                         QString("Cannot open the recording; check that it exists and is readable."));
            }
        }
    }

    void read_lowest_rate() {
        Signal s(MIN_RATE, 1, 100);
        s.tone(0, 100, 100, 5000);
        const SampleBuffer b = read_audio(file(s));
        // The literal pins the value of MIN_RATE; comparing with the constant would let it drift
        // unnoticed.
        QCOMPARE(b.rate, 1000);
        QVERIFY(b.samples == s.samples);
    }

    void read_never_waits_on_special_files_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("character device") << "device";
    }
    void read_never_waits_on_special_files() {
        // Opening a FIFO for reading would wait for a writer that never comes.
        QFETCH(QString, kind);
        // The device row uses /dev/null, which can be opened but is not a regular file.
        QString path = "/dev/null";
        if (kind == "fifo") {
            path = dir.filePath("fifo.wav");
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        }
        const QString text = "The recording is not a regular file; it was not read.";
        try {
            read_audio(path);
            QFAIL("no failure");
        } catch (const Failure& f) {
            QCOMPARE(f.text(), text);
        }
        try {
            // analyze has to refuse the path as read_audio does; if it opened the FIFO and waited,
            // the test would hang here and not fail.
            analyze(path);
            QFAIL("no failure");
        } catch (const Failure& f) {
            QCOMPARE(f.text(), text);
        }
        // A link to one is no different.
        const QString link = dir.filePath(kind + "-link.wav");
        // The kind is part of the link's name because both rows share one folder.
        QVERIFY(QFile::link(path, link));
        QVERIFY_THROWS_EXCEPTION(Failure, read_audio(link));
    }

    // Every truncation of a valid file fails with a sentence, never a crash.
    void read_every_truncation() {
        Signal s(8000, 2, 40);
        s.tone(0, 40, 300, 5000);
        const QByteArray whole =
            riff(chunk("LIST", "odd") + chunk("fmt ", fmt_body(1, 2, 8000, 16)) +
                 chunk("data", QByteArray(reinterpret_cast<const char*>(s.samples.data()), 160)));
        // n runs from the empty file to one byte short of the whole. The cuts therefore fall
        // inside every header, inside the pad byte's chunk and inside the samples.
        for (int n = 0; n < whole.size(); ++n) {
            const QString path = file(whole.left(n));
            QVERIFY_THROWS_EXCEPTION(Failure, read_audio(path));
        }
        // The uncut file has to read, otherwise the failures above could come from a bad fixture
        // and not from the cuts.
        QCOMPARE(read_audio(file(whole)).frames(), qint64(40));
    }

    // Damaged headers and samples either read as a recording or fail with a sentence;
    // whatever reads also analyses. Run under the sanitizers this catches stray reads.
    void damaged_files_never_crash() {
        Signal s(8000, 2, 400);
        s.noise(300, 4).tone(100, 300, 1000, 9000);
        const QByteArray whole =
            riff(chunk("LIST", "odd") + chunk("fmt ", fmt_body(1, 2, 8000, 16)) +
                 chunk("data", QByteArray(reinterpret_cast<const char*>(s.samples.data()), 1600)));
        // A fixed seed gives the same 1500 damaged files on every run, so a failing round can be
        // repeated.
        std::uint32_t state = 12345;
        auto next = [&state] { return state = state * 1664525u + 1013904223u; };
        int read = 0;
        for (int round = 0; round < 1500; ++round) {
            QByteArray bytes = whole;
            // One to four of the first 64 bytes are overwritten. Those are the 56 bytes of headers
            // and the LIST chunk, followed by the first two stereo frames.
            const int changes = 1 + int(next() % 4);
            for (int c = 0; c < changes; ++c)
                bytes[int(next() % 64)] = char(next() >> 24);
            // One name is reused for all rounds, so the folder does not fill up with 1500 files.
            const QString path = write_file(dir.filePath("damaged.wav"), bytes);
            try {
                const SampleBuffer b = read_audio(path);
                QVERIFY(b.rate > 0 && b.channels > 0 && b.frames() > 0);
                // Samples take 2 bytes each, so the buffer can never stand for more bytes than the
                // file has, whatever a damaged header claims.
                QVERIFY(qint64(b.samples.size()) * 2 <= bytes.size());
                const Analysis a = analyze(path);
                // Holds with or without a detected sentence: the range is never empty and stays
                // inside the recording.
                QVERIFY(0 <= a.start && a.start < a.end && a.end <= b.frames());
                // Reached only after every check in the round has passed.
                ++read;
            } catch (const Failure& f) {
                // A refusal is as good a result as a reading, provided it has a sentence to show.
                QVERIFY(!f.text().isEmpty());
            }
        }
        QVERIFY(read > 0); // the mutations left some files readable
    }

    void peak_of_ranges() {
        Signal s(100, 2, 5);
        // Two channels interleaved: the frames are (1, -2), (300, 4), (-32768, 5), (6, 7) and
        // (32767, 0).
        s.samples = {1, -2, 300, 4, -32768, 5, 6, 7, 32767, 0};
        SampleBuffer b{100, 2, s.samples};
        // The magnitude of -32768 does not fit in 16 bits, so the peak has to be a wider integer.
        QCOMPARE(peak_of(b), 32768);
        // The end is exclusive: frames 0 and 1 give 300, and frame 2 with its -32768 is left out.
        QCOMPARE(peak_of(b, 0, 2), 300);
        QCOMPARE(peak_of(b, 3, 4), 7);
        // An empty range, a reversed one and an empty buffer all give 0 and not an error.
        QCOMPARE(peak_of(b, 3, 3), 0);
        QCOMPARE(peak_of(b, 4, 2), 0);
        QCOMPARE(peak_of(SampleBuffer{}), 0);
    }

    void selection_fits_data() {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<bool>("fits");
        // The recording has 5 frames and the end is exclusive, so 5 is the largest end that fits.
        QTest::newRow("whole recording") << qint64(0) << qint64(5) << true;
        QTest::newRow("one frame") << qint64(4) << qint64(5) << true;
        QTest::newRow("empty") << qint64(2) << qint64(2) << false;
        QTest::newRow("reversed") << qint64(3) << qint64(2) << false;
        QTest::newRow("before the start") << qint64(-1) << qint64(2) << false;
        QTest::newRow("past the end") << qint64(1) << qint64(6) << false;
    }
    void selection_fits() {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(bool, fits);
        // The test has the same name as the library function and would hide it, hence the
        // namespace.
        QCOMPARE(pelmora::selection_fits(Selection{start, end}, 5), fits);
    }

    // A selection replaces the detected sentence: bounds, the peak inside it only, and
    // the manual note; confirmation alone drops the review reasons.
    void with_selection_data() {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("selected") << false;
        QTest::newRow("selected and confirmed") << true;
    }
    void with_selection() {
        QFETCH(bool, confirmed);
        SampleBuffer b{100, 2, {1, -2, 300, 4, -32768, 5, 6, 7, 32767, 0}};
        const Analysis a = AnalysisBuilder("1.wav")
                               .format(100, 2)
                               .seconds(0.05)
                               .sentence(4, 5)
                               .peak(32767)
                               .file_peak(32768)
                               .detected(false)
                               .note("No reliable sentence detected.")
                               .review({"Activity touches a recording edge; speech may be cut off."});
        const Analysis chosen = pelmora::with_selection(a, b, Selection{1, 4}, confirmed);
        Analysis expected = a;
        expected.start = 1;
        expected.end = 4;
        expected.peak = 32768;
        expected.detected = true;
        // A confirmed selection reads as confirmed, as it does when confirmed in this sitting.
        expected.note = confirmed ? "Selection confirmed by user." : "Manually selected sentence.";
        if (confirmed) expected.review.clear();
        QCOMPARE(chosen, expected);
        QCOMPARE(pelmora::with_selection(a, b, Selection{0, 2}).peak, 300);
    }

    // A selection outlives detection: it is put back, with its confirmation, while it
    // fits the audio; otherwise the detection stands, confirmed or not.
    void detect_with_selection_data() {
        QTest::addColumn<bool>("has_selection");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("kept");
        QTest::newRow("no selection") << false << qint64(0) << qint64(0) << false << false;
        QTest::newRow("no selection, confirmed") << false << qint64(0) << qint64(0) << true << false;
        QTest::newRow("fits") << true << qint64(105 * F48) << qint64(125 * F48) << false << true;
        QTest::newRow("fits, confirmed") << true << qint64(105 * F48) << qint64(125 * F48) << true << true;
        QTest::newRow("past the end") << true << qint64(105 * F48) << qint64(125 * F48 + 1) << false << false;
        QTest::newRow("past the end, confirmed")
            << true << qint64(105 * F48) << qint64(125 * F48 + 1) << true << false;
        QTest::newRow("before the start, confirmed") << true << qint64(-1) << qint64(F48) << true << false;
        QTest::newRow("empty, confirmed") << true << qint64(110 * F48) << qint64(110 * F48) << true << false;
    }
    void detect_with_selection() {
        QFETCH(bool, has_selection);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(bool, confirmed);
        QFETCH(bool, kept);
        // The sentence starts at the recording's first frame, so detection asks for review.
        const SampleBuffer buffer = buffer_of(blocks48(125, {{0, 40}}));
        const DetectionSettings tight{DEFAULT_SENSITIVITY, 0};
        const std::optional<Selection> selection =
            has_selection ? std::optional<Selection>(Selection{start, end}) : std::nullopt;
        const Analysis a = pelmora::detect_with_selection(buffer, "1.wav", tight, selection, confirmed);
        QCOMPARE(a.name, QString("1.wav"));
        QCOMPARE(a.duration, 2.5);
        QCOMPARE(a.file_peak, 8000);
        if (!kept) {
            QCOMPARE(a, detect(buffer, "1.wav", tight));
            QCOMPARE(a.start, qint64(0)); // the settings reached detection: no margin
            QCOMPARE(a.end, qint64(40 * F48));
            QCOMPARE(a.review, QStringList{EDGE});
            return;
        }
        QCOMPARE(a.start, start);
        QCOMPARE(a.end, end);
        QCOMPARE(a.peak, 0); // measured inside the selection, which lies in the silence
        QVERIFY(a.detected);
        QCOMPARE(a.note, confirmed ? QString("Selection confirmed by user.")
                                   : QString("Manually selected sentence."));
        QCOMPARE(a.review, confirmed ? QStringList{} : QStringList{EDGE});
    }

    void margin_checked_before_reading() {
        // The file does not exist, so getting the margin's message and not the one about opening
        // shows which check comes first.
        for (int margin : {301, -301}) {
            try {
                analyze(dir.filePath("does-not-exist.wav"), {3.0, margin});
                QFAIL("no failure");
            } catch (const Failure& f) {
                QCOMPARE(f.text(), QString("Sentence margin must be between -300 and +300 ms."));
            }
        }
    }

    void too_short_to_detect() {
        // Two analysis frames can never hold a sustained frame, however loud.
        Signal s(48000, 1, 2 * F48);
        s.tone(0, 2 * F48, 1000, 20000);
        const Analysis a = analyze(file(s));
        QVERIFY(!a.detected);
        QCOMPARE(a.start, qint64(0));
        // Without a sentence the range is the whole recording, and so the two peaks are equal.
        QCOMPARE(a.end, qint64(2 * F48));
        QCOMPARE(a.peak, a.file_peak);
        QVERIFY(a.review.isEmpty());
        QCOMPARE(a.note, QString("No reliable sentence detected; copied unchanged. Please check."));
    }

    void silence_is_not_detected() {
        Signal s(16000, 1, 16000);
        s.noise(20);
        const Analysis a = analyze(file(s));
        QVERIFY(!a.detected);
        // file has already advanced the counter, so this recording has the number before it. The
        // name comes without its folder.
        QCOMPARE(a.name, QString("f%1.wav").arg(counter - 1));
        QCOMPARE(a.duration, 1.0);
        QCOMPARE(a.end, qint64(16000));
    }

    void clean_sentence() {
        // 0.5 s silence, 1.5 s tone, 0.5 s silence: frames 25..99 are the sentence.
        // Detection's own edges, without a margin.
        const Signal s = blocks48(125, {{25, 100}});
        const QString path = file(s);
        const Analysis a = analyze(path, {DEFAULT_SENSITIVITY, 0});
        QVERIFY(a.detected);
        QCOMPARE(a.rate, R48);
        QCOMPARE(a.channels, 1);
        QCOMPARE(a.duration, 2.5);
        QCOMPARE(a.start, qint64(25 * F48));
        QCOMPARE(a.end, qint64(100 * F48));
        QCOMPARE(a.peak, 8000);
        QCOMPARE(a.file_peak, 8000);
        QCOMPARE(a.noise_rms, 0.0);
        QCOMPARE(a.review, QStringList{});
        QCOMPARE(a.note, QString());
        QCOMPARE(a.start_seconds(), 0.5);
        // By default there is no margin, and digital silence gives the word-safe
        // refinement nothing to take in.
        QCOMPARE(analyze(path), a);
    }

    void refinement_widens_then_margin_applies_data() {
        QTest::addColumn<bool>("refine");
        QTest::addColumn<int>("margin");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        // The tone fills frames 25..99; 100 ms of it at 3/80 of its level (28 dB down)
        // lies on either side, its band RMS (212) below the low threshold (271), so
        // detection stops at frames 25 and 100 exactly. The refinement takes the quiet
        // parts in, 10 ms windows at a time, plus 10 ms (480 frames).
        const qint64 in = 25 * F48, out = 100 * F48, refined = 4800 + 480;
        QTest::newRow("off, margin 0: the bare detection") << false << 0 << in << out;
        QTest::newRow("off, margin +25") << false << 25 << in - 1200 << out + 1200;
        QTest::newRow("on, margin 0") << true << 0 << in - refined << out + refined;
        QTest::newRow("on, margin +25 adds to the widened bounds")
            << true << 25 << in - refined - 1200 << out + refined + 1200;
        QTest::newRow("on, margin -25 trims the widened bounds")
            << true << -25 << in - refined + 1200 << out + refined - 1200;
    }
    void refinement_widens_then_margin_applies() {
        QFETCH(bool, refine);
        QFETCH(int, margin);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        Signal s = blocks48(125, {{25, 100}});
        s.tone(20 * F48, 25 * F48, 1000.0, 300).tone(100 * F48, 105 * F48, 1000.0, 300);
        DetectionSettings settings{3.0, margin};
        settings.refine = refine;
        const Analysis a = analyze(file(s), settings);
        QCOMPARE(a.start, start);
        QCOMPARE(a.end, end);
        QCOMPARE(a.peak, peak_of(buffer_of(s), start, end));
    }

    void speech_in_room_tone() {
        Signal s(44100, 2, 44100 * 3);
        s.noise(40, 3).speech(s.at(0.8), s.at(2.2), 14000);
        const Analysis a = analyze(file(s), {DEFAULT_SENSITIVITY, 0});
        QVERIFY(a.detected);
        // The allowed 0.04 s is two analysis frames; with noise around the speech the edges need
        // not fall on an exact frame.
        QVERIFY2(qAbs(a.start_seconds() - 0.8) <= 0.04, qPrintable(QString::number(a.start_seconds())));
        QVERIFY2(qAbs(a.end_seconds() - 2.2) <= 0.04, qPrintable(QString::number(a.end_seconds())));
        QVERIFY(a.noise_rms > 10 && a.noise_rms < 40);
        QCOMPARE(a.review, QStringList{});
    }

    void refinement_reads_only_its_excerpts() {
        // A reader that streams its recording hands over two bounded excerpts instead of
        // the whole buffer: the widened bounds must be the same.
        Signal s(44100, 2, 44100 * 3);
        s.room_noise(Signal::Colour::Pink, 30, 5).speech(s.at(0.9), s.at(2.0), 9000);
        const SampleBuffer b = buffer_of(s);
        const qint64 N = b.frames(), s0 = s.at(1.0), e0 = s.at(1.9);
        std::vector<double> raw(std::size_t(N / 882 + 1), 30.0), band(raw.size(), 20.0);
        raw[60] = 6000.0;
        const SampleExcerpt whole{0, b.samples};
        auto copy = [&](std::pair<qint64, qint64> r) {
            return std::vector<std::int16_t>(b.samples.begin() + r.first * 2,
                                             b.samples.begin() + r.second * 2);
        };
        const auto in_range = refine_in_excerpt(s0, N, 44100), out_range = refine_out_excerpt(e0, N, 44100);
        QCOMPARE(in_range, std::make_pair(s0 - 29106, s0 + 1323));
        QCOMPARE(out_range, std::make_pair(e0 - 1323, e0 + 29106));
        const std::vector<std::int16_t> in = copy(in_range), out = copy(out_range);
        const auto from_whole = refine_bounds({raw, band, s0, e0, N, 44100, 2, whole, whole});
        const auto from_excerpts =
            refine_bounds({raw, band, s0, e0, N, 44100, 2, {in_range.first, in}, {out_range.first, out}});
        QCOMPARE(from_excerpts, from_whole);
        QVERIFY(from_whole.first < s0 && from_whole.second > e0); // the speech goes on past both
    }

    void margins_data() {
        QTest::addColumn<int>("margin");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        // 25 ms is 1200 samples. A positive margin moves both edges outwards, a negative one
        // inwards.
        QTest::newRow("+25 ms") << 25 << qint64(25 * F48 - 1200) << qint64(100 * F48 + 1200);
        QTest::newRow("-25 ms") << -25 << qint64(25 * F48 + 1200) << qint64(100 * F48 - 1200);
        // 300 ms is 14,400 samples. The sentence starts at sample 9600 and ends 6720 before the
        // recording does, so both edges stop at its limits.
        QTest::newRow("+300 clipped at both ends") << 300 << qint64(0) << qint64(112 * F48);
    }
    void margins() {
        QFETCH(int, margin);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        // The third row uses a sentence close to both edges.
        const Signal s = margin == 300 ? blocks48(112, {{10, 105}}) : blocks48(125, {{25, 100}});
        const Analysis a = analyze(file(s), {3.0, margin});
        QCOMPARE(a.start, start);
        QCOMPARE(a.end, end);
        QVERIFY(!a.review.contains(NEG_MARGIN));
    }

    void margin_rounds_half_to_even() {
        // 44.1 kHz: 25 ms is 1,102.5 frames -> 1,102; 75 ms is 3,307.5 -> 3,308.
        Signal s(44100, 1, 882 * 125);
        s.tone(882 * 25, 882 * 100, 1000, 8000);
        const QString path = file(s);
        // Rounding halves up would give 1103 here, and cutting off the fraction would give 3307 in
        // the next line; only half to even satisfies both.
        QCOMPARE(analyze(path, {3.0, 25}).start, qint64(882 * 25 - 1102));
        QCOMPARE(analyze(path, {3.0, 75}).end, qint64(882 * 100 + 3308));
    }

    void negative_margin_is_limited() {
        // A 5-frame region at 80 Hz is 10 samples; -300 ms asks for 24 per side.
        const Signal s = nyquist80(120, {{50, 55}});
        const Analysis a = detect(buffer_of(s), "short.wav", {3.0, -300});
        // Frame length 2 and region length 10 leave 2 samples. The other 8 are trimmed evenly, 4
        // from each side, so samples 100 to 110 become 104 to 106.
        QCOMPARE(a.end - a.start, qint64(2)); // min(F, L) remains
        QCOMPARE(a.start, qint64(100 + 4));
        QVERIFY(a.review.contains(NEG_MARGIN));
        // The full trim fits in a long region: no reason.
        const Analysis b = detect(buffer_of(nyquist80(120, {{20, 100}})), "long.wav", {3.0, -300});
        // The region runs from sample 40 to 200, and taking 24 from each side leaves 112 samples.
        QCOMPARE(b.start, qint64(40 + 24));
        QCOMPARE(b.end, qint64(200 - 24));
        QVERIFY(!b.review.contains(NEG_MARGIN));
    }

    void grouping_threshold_data() {
        QTest::addColumn<qint64>("second_block");
        QTest::addColumn<bool>("excluded");
        // First block frames 10..59 (dominant, 1.25 s), second block 5 frames. A gap of
        // 26 frame steps is exactly 0.65 s and keeps one group; 27 splits and excludes.
        QTest::newRow("gap exactly 0.65 s") << qint64(59 + 26) << false;
        QTest::newRow("gap 0.675 s") << qint64(59 + 27) << true;
    }
    void grouping_threshold() {
        QFETCH(qint64, second_block);
        QFETCH(bool, excluded);
        const Signal s = nyquist80(140, {{10, 60}, {second_block, second_block + 5}});
        const Analysis a = detect(buffer_of(s), "groups.wav", {3.0, 0});
        QVERIFY(a.detected);
        QCOMPARE(a.start, qint64(20));
        // One group ends with the second block, at 2 * (85 + 5) = 180. When the block is excluded,
        // the end stays at 2 * 60 = 120.
        QCOMPARE(a.end, excluded ? qint64(120) : qint64(2 * (second_block + 5)));
        QCOMPARE(a.review.contains(ISOLATED), excluded);
    }

    void reasons_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("review");

        QTest::addColumn<int>("margin");

        // Only two frames, 40 ms, come before the tone.
        QTest::newRow("edge touch") << wav_bytes(blocks48(100, {{2, 60}})) << QStringList{EDGE} << 0;
        QTest::newRow("edge touch at the end")
            << wav_bytes(blocks48(100, {{30, 97}})) << QStringList{EDGE} << 0;
        // 21 silent frames keep the background level at 0; the margin widens the rest.
        QTest::newRow("little silence")
            << wav_bytes(blocks48(100, {{11, 90}})) << QStringList{LITTLE_SILENCE} << 300;
        // 15 frames are 0.3 s.
        QTest::newRow("very short region") << wav_bytes(blocks48(100, {{40, 55}})) << QStringList{SHORT} << 0;
        // From frame 59 to frame 110 is 1.02 s, more than the 0.65 s that joins groups. Both
        // blocks are 0.8 s long, so neither is dropped as an isolated sound.
        QTest::newRow("separated regions kept")
            << wav_bytes(blocks48(200, {{20, 60}, {110, 150}})) << QStringList{SEPARATED} << 0;

        // A loud hum below the speech band: loud in raw level, never strong in the band.
        Signal opening = blocks48(150, {{50, 120}});
        // 100 Hz is below the 200 Hz where the speech band begins. Three frames last 0.06 s, just
        // enough for an opening sound.
        opening.tone(10 * F48, 13 * F48, 100, 12000);
        QTest::newRow("opening sound") << wav_bytes(opening) << QStringList{OPENING} << 0;
        Signal two_frames = blocks48(150, {{50, 120}});
        // One frame fewer, 0.04 s, so no reason is expected.
        two_frames.tone(10 * F48, 12 * F48, 100, 12000);
        QTest::newRow("two loud frames are not an opening sound")
            << wav_bytes(two_frames) << QStringList{} << 0;
        Signal closing = blocks48(150, {{30, 100}});
        closing.tone(130 * F48, 134 * F48, 100, 12000);
        QTest::newRow("closing sound") << wav_bytes(closing) << QStringList{CLOSING} << 0;

        // Frame 119 to 160 is 0.82 s, which splits the groups, and 10 frames against 60 make the
        // second the lesser sound.
        Signal isolated = blocks48(200, {{60, 120}, {160, 170}});
        // The excluded sound after the sentence is also loud enough to count as a closing sound.
        QTest::newRow("isolated sound") << wav_bytes(isolated) << QStringList{ISOLATED, CLOSING} << 0;

        // Speech barely above a loud steady noise.
        Signal close(48000, 1, 48000 * 3);
        close.noise(3000, 5).tone(s_at(1.0), s_at(2.0), 1000, 3900);
        QTest::newRow("levels close") << wav_bytes(close) << QStringList{CLOSE_LEVELS} << 0;
    }
    void reasons() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, review);
        QFETCH(int, margin);
        const Analysis a = analyze(file(bytes), {3.0, margin});
        QVERIFY(a.detected);
        QCOMPARE(a.review, review);
        // The note is the reasons joined by spaces, and empty when there are none.
        QCOMPARE(a.note, review.join(' '));
    }

    void eleven_kilohertz_needs_four_loud_frames() {
        // F = 220: three frames are 0.0599 s, below the 0.06 s of an opening sound.
        for (int loud : {3, 4}) {
            Signal s(11025, 1, 220 * 150);
            s.tone(220 * 50, 220 * 120, 1000, 8000);
            // 50 Hz stays below the speech band, so the sound counts by its level alone. Four
            // frames are 880 samples, about 0.08 s, and pass the limit.
            s.tone(220 * 10, 220 * (10 + loud), 50, 12000);
            const Analysis a = analyze(file(s));
            QCOMPARE(a.review.contains(OPENING), loud == 4);
        }
    }

    void stereo_uses_loudest_channel() {
        Signal s(48000, 2, 125 * F48);
        // The left channel stays silent. Averaging the channels would halve the level, and the
        // peak below would not be 9000.
        s.tone(25 * F48, 100 * F48, 1000, 9000, 1); // right channel only
        const Analysis a = analyze(file(s), {DEFAULT_SENSITIVITY, 0});
        QVERIFY(a.detected);
        QCOMPARE(a.start, qint64(25 * F48));
        QCOMPARE(a.end, qint64(100 * F48));
        QCOMPARE(a.channels, 2);
        QCOMPARE(a.peak, 9000);
    }

    void same_file_same_record_across_threads() {
        Signal s(22050, 1, 22050 * 3);
        s.noise(30, 9).speech(s.at(0.6), s.at(2.3), 9000);
        const QString path = file(s);
        // Computed once on this thread before the others start, as the reference for all of them.
        const Analysis expected = analyze(path);
        std::vector<std::future<Analysis>> runs;
        // launch::async is needed: under the default policy the calls may be put off and run one
        // after another on this thread. The path is captured by value, so each task has its own
        // copy.
        for (int i = 0; i < 8; ++i)
            runs.push_back(std::async(std::launch::async, [path] { return analyze(path); }));
        for (auto& r : runs)
            QCOMPARE(r.get(), expected);
    }

    // The streamed analysis reads the file in blocks and takes the sentence peak from the
    // framing pass plus a re-read of the partial analysis frames at the sentence's edges; it
    // must give the record of detection on the whole recording. A full-scale spike goes on
    // the first or last sample of the analysis frame that IN or OUT cuts, where the window
    // is 0 so that detection does not move: one side of the cut must count, the other not.
    void streamed_equals_whole_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("margin");
        QTest::addColumn<QString>("edge"); // "in", "out" or "" for no spike
        QTest::addColumn<bool>("last");    // the cut frame's last sample, else its first
        QTest::addColumn<int>("spike");
        QTest::newRow("44.1k mono, inside at IN") << 44100 << 1 << 4.0 << 25 << "in" << true << -32768;
        QTest::newRow("44.1k mono, outside at IN") << 44100 << 1 << 4.0 << 25 << "in" << false << 30000;
        QTest::newRow("48k stereo, inside at OUT") << 48000 << 2 << 7.3 << -50 << "out" << false << -32768;
        QTest::newRow("48k stereo, outside at OUT") << 48000 << 2 << 7.3 << -50 << "out" << true << 31000;
        QTest::newRow("22.05k three channels, no spike") << 22050 << 3 << 3.01 << 0 << "" << false << 0;
        QTest::newRow("11.025k, odd margin, inside at IN") << 11025 << 1 << 2.5 << 7 << "in" << true << 32767;
        QTest::newRow("16k, wide margin, inside at OUT")
            << 16000 << 2 << 5.0 << 290 << "out" << false << -32000;
        QTest::newRow("8k mono, trimmed, outside at IN")
            << 8000 << 1 << 3.3 << -110 << "in" << false << 25000;
    }

    void streamed_equals_whole() {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(double, seconds);
        QFETCH(int, margin);
        QFETCH(QString, edge);
        QFETCH(bool, last);
        QFETCH(int, spike);
        // The spike below is meant to sit at detection's own edge; whole words would widen the
        // bounds around it, so the edge case is checked on detection alone, and the streamed
        // refinement against the whole buffer's at the end.
        const DetectionSettings settings{3.0, margin, false};
        Signal s(rate, channels, qint64(seconds * rate) + 7); // N not a whole number of frames
        s.noise(30, 3).speech(s.at(seconds * 0.2), s.at(seconds * 0.8), 8000, 11);
        const Analysis before = detect(buffer_of(s), "x.wav", settings);
        QVERIFY(before.detected);
        const qint64 F = analysis_frame_length(rate);
        bool counts = false;
        if (!edge.isEmpty()) {
            const qint64 cut = edge == "in" ? before.start : before.end;
            QVERIFY2(cut % F != 0, "the edge must cut an analysis frame");
            const qint64 at = (edge == "in" ? cut : cut - 1) / F * F + (last ? F - 1 : 0);
            counts = before.start <= at && at < before.end;
            QCOMPARE(counts, (edge == "in") == last);
            s.set(at, std::int16_t(spike));
        }
        const Analysis whole = detect(buffer_of(s), "x.wav", settings);
        // The spike must not have moved the sentence, or it is not where it is meant to be.
        QCOMPARE(whole.start, before.start);
        QCOMPARE(whole.end, before.end);
        if (!edge.isEmpty()) QCOMPARE(whole.peak == std::abs(spike), counts);
        const QString path = write_wav(dir.filePath("x.wav"), s);
        QCOMPARE(analyze(path, settings), whole);
        const DetectionSettings refined{3.0, margin, true};
        QCOMPARE(analyze(path, refined), detect(buffer_of(s), "x.wav", refined));
    }

    void streamed_equals_whole_without_sentence() {
        Signal s(48000, 2, 48000 * 3 + 5);
        s.noise(25, 4).set(1000, -32768);
        const Analysis whole = detect(buffer_of(s), "y.wav");
        QVERIFY(!whole.detected);
        QCOMPARE(whole.file_peak, 32768);
        QCOMPARE(analyze(write_wav(dir.filePath("y.wav"), s)), whole);
    }

    // Levels of one analysis frame depend only on its own samples, so how the pass is fed
    // (whole, frame by frame, in uneven blocks of whole frames) must not change a level.
    void frame_pass_blocks_data() {
        QTest::addColumn<qint64>("block"); // analysis frames per feed; 0 for all at once
        QTest::newRow("one frame") << qint64(1);
        QTest::newRow("three frames") << qint64(3);
        QTest::newRow("all at once") << qint64(0);
    }

    void frame_pass_blocks() {
        QFETCH(qint64, block);
        Signal s(44100, 2, 44100 + 123);
        s.noise(50, 8).speech(2000, 40000, 9000, 5).set(44100 + 122, -32768);
        const SampleBuffer b = buffer_of(s);
        const qint64 N = b.frames();
        FramePass whole(b.rate, b.channels, N);
        whole.feed(b.samples.data(), N);
        const FrameLevels expected = whole.take();
        FramePass parts(b.rate, b.channels, N);
        const qint64 step = block == 0 ? N : block * parts.frame_length();
        for (qint64 first = 0; first < N; first += step)
            parts.feed(b.samples.data() + first * b.channels, std::min(step, N - first));
        const FrameLevels got = parts.take();
        QCOMPARE(got.raw, expected.raw);
        QCOMPARE(got.band, expected.band);
        QCOMPARE(got.peak, expected.peak);
        QCOMPARE(int(got.peak.back()), 32768);
        QCOMPARE(qint64(got.raw.size()), (N + 881) / 882);
    }

    void stream_reads_and_fails_like_read_wav() {
        Signal s(16000, 2, 1000);
        s.noise(1000, 2);
        const QString path = write_wav(dir.filePath("z.wav"), s);
        WavStream stream(path);
        QCOMPARE(stream.frames(), qint64(1000));
        const std::vector<std::int16_t> part = stream.excerpt(-5, 3);
        QCOMPARE(part, std::vector<std::int16_t>(s.samples.begin(), s.samples.begin() + 6));
        QCOMPARE(stream.excerpt(998, 2000), std::vector<std::int16_t>(s.samples.end() - 4, s.samples.end()));
        QVERIFY(stream.excerpt(10, 10).empty());
        // The file shrinks after opening: the read that misses data says so.
        QVERIFY(QFile::resize(path, 44 + 400));
        std::vector<std::int16_t> out(2000);
        try {
            stream.read(0, 1000, out.data());
            QFAIL("a short read went unnoticed");
        } catch (const Failure& f) {
            QCOMPARE(f.text(), QString("Incomplete WAV data."));
        }
        QVERIFY_THROWS_EXCEPTION(Failure, analyze(path));
    }

  private:
    // Sample position at 48 kHz for a test that builds its signal directly; fractions are cut off.
    static qint64 s_at(double seconds) { return qint64(seconds * 48000); }
};

QTEST_GUILESS_MAIN(TestAudioCore)
#include "tst_audio_core.moc"
