/*
 * Exercises audio conversion from end to end on real files: it synthesises tones, writes them
 * through libsndfile in many formats, converts them and reads the copies back to compare samples,
 * counts and messages. Single files go through a helper that opens the destination folder and
 * calls convert_file, while whole folders follow plan_conversion, then open_convert_folder, then
 * convert_folder with a callback for each result. Failures are expected as exceptions whose text
 * is checked, or as strings in a folder's results. Qt Test drives the slots and feeds the
 * table-driven ones from their matching _data slots. The slots share no state, and those that
 * touch files build them in a temporary folder of their own.
 */
#include "core/audio_core.h"
#include "core/convert.h"
#include "core/files.h"
#include "core/wav_io.h"

#include "sound_fixture.h"

#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

constexpr int RATE = 48000;
constexpr int CHANNELS = 2;
constexpr qint64 FRAMES = 40000; // more than two blocks, and not a whole number of them

// How a row's copy must relate to its source.
enum class Expect {
    Exact,    // every 16-bit value as the source decodes it
    Dithered, // within the ±1 LSB triangular dither of the source, on average exact
    Decoded,  // a lossy stream: the same length and level, give or take the codec
};

// Converts one file alone into `dest` and returns the result.
Converted convert_one(const QString& source, const QString& dest, const ConvertOptions& options = {}) {
    // mkpath also creates missing parents and accepts a folder that already exists. It runs before
    // the handle is constructed, so the folder is there to be opened.
    QDir().mkpath(dest);
    const FolderHandle folder(dest, false);
    // completeBaseName drops only the last suffix, so take.flac becomes take.wav and a.b.flac
    // would become a.b.wav.
    return convert_file(source, folder, QFileInfo(source).completeBaseName() + ".wav", options);
}

// Root mean square over all samples, with the channels mixed together. An empty vector gives 0/0,
// a NaN, which makes the level comparison in the lossy branch fail rather than pass.
double rms(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v)
        sum += x * x;
    return std::sqrt(sum / double(v.size()));
}

} // namespace

class TestConvert : public QObject {
    Q_OBJECT

  private slots:
    // One table of sources, each converted and compared with what it holds.
    void converts_samples_data() {
        // The columns are matched by position to the << values below and by name and type to the
        // QFETCH calls in converts_samples, so a change here needs the same change in both places.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<int>("expect");
        QTest::addColumn<QString>("from");
        const int exact = int(Expect::Exact), dithered = int(Expect::Dithered),
                  decoded = int(Expect::Decoded);
        QTest::newRow("16-bit WAV") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << "wav" << 0.9 << exact
                                    << "WAV, 16-bit, 48,000 Hz, 2 channels";
        QTest::newRow("16-bit FLAC") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << "flac" << 0.9 << exact
                                     << "FLAC, 16-bit, 48,000 Hz, 2 channels";
        QTest::newRow("16-bit AIFF") << (SF_FORMAT_AIFF | SF_FORMAT_PCM_16) << "aiff" << 0.9 << exact
                                     << "AIFF, 16-bit, 48,000 Hz, 2 channels";
        // The suffix is wav but the expected description says RF64, so the format has to come from
        // the file's header and not from its name.
        QTest::newRow("16-bit RF64") << (SF_FORMAT_RF64 | SF_FORMAT_PCM_16) << "wav" << 0.9 << exact
                                     << "RF64, 16-bit, 48,000 Hz, 2 channels";
        QTest::newRow("8-bit WAV") << (SF_FORMAT_WAV | SF_FORMAT_PCM_U8) << "wav" << 0.9 << exact
                                   << "WAV, 8-bit, 48,000 Hz, 2 channels";
        // The companded formats count as exact because their 8-bit codes expand to values that fit
        // in 16 bits. Encoding the tone does lose detail, so the copy is compared with the decoded
        // source and not with the tone.
        QTest::newRow("µ-law WAV") << (SF_FORMAT_WAV | SF_FORMAT_ULAW) << "wav" << 0.9 << exact
                                   << "WAV, µ-law, 48,000 Hz, 2 channels";
        QTest::newRow("A-law WAV") << (SF_FORMAT_WAV | SF_FORMAT_ALAW) << "wav" << 0.9 << exact
                                   << "WAV, A-law, 48,000 Hz, 2 channels";
        QTest::newRow("24-bit WAV") << (SF_FORMAT_WAV | SF_FORMAT_PCM_24) << "wav" << 0.9 << dithered
                                    << "WAV, 24-bit, 48,000 Hz, 2 channels";
        // Upper-case suffixes, here and in the 24-bit FLAC row, check that the source is still
        // accepted, that its name is reported unchanged and that the copy's suffix is lower-case
        // wav. The extensible header is described as plain WAV.
        QTest::newRow("24-bit extensible WAV") << (SF_FORMAT_WAVEX | SF_FORMAT_PCM_24) << "WAV" << 0.9
                                               << dithered << "WAV, 24-bit, 48,000 Hz, 2 channels";
        QTest::newRow("24-bit FLAC") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_24) << "FLAC" << 0.9 << dithered
                                     << "FLAC, 24-bit, 48,000 Hz, 2 channels";
        QTest::newRow("32-bit WAV") << (SF_FORMAT_WAV | SF_FORMAT_PCM_32) << "wav" << 0.9 << dithered
                                    << "WAV, 32-bit, 48,000 Hz, 2 channels";
        QTest::newRow("float WAV") << (SF_FORMAT_WAV | SF_FORMAT_FLOAT) << "wav" << 0.9 << dithered
                                   << "WAV, 32-bit float, 48,000 Hz, 2 channels";
        QTest::newRow("double W64") << (SF_FORMAT_W64 | SF_FORMAT_DOUBLE) << "w64" << 0.9 << dithered
                                    << "W64, 64-bit float, 48,000 Hz, 2 channels";
        // The only row that clips. A peak of 1.4 is about 45,875 in 16-bit units, well past
        // 32,767, and a float file can hold it.
        QTest::newRow("float over full scale") << (SF_FORMAT_WAV | SF_FORMAT_FLOAT) << "wav" << 1.4
                                               << dithered << "WAV, 32-bit float, 48,000 Hz, 2 channels";
        QTest::newRow("MP3") << (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) << "mp3" << 0.5 << decoded
                             << "MP3, 48,000 Hz, 2 channels";
        QTest::newRow("Ogg Vorbis") << (SF_FORMAT_OGG | SF_FORMAT_VORBIS) << "ogg" << 0.5 << decoded
                                    << "Ogg Vorbis, 48,000 Hz, 2 channels";
    }
    void converts_samples() {
        QFETCH(int, format);
        QFETCH(QString, suffix);
        QFETCH(double, amplitude);
        QFETCH(int, expect);
        QFETCH(QString, from);
        QTemporaryDir dir;
        const QString source = dir.filePath("take." + suffix);
        // 997 and 48,000 have no common factor, so the tone's sampling pattern repeats only after
        // 48,000 frames. Within these 40,000 frames no stretch is an exact repeat, and a lost,
        // doubled or swapped block shows up as wrong samples.
        const std::vector<double> tone = sine_frames(FRAMES, CHANNELS, 997.0, RATE, amplitude);
        // Only for these two encodings can the test pick 16-bit values that survive writing
        // unchanged, which allows the stricter check against `written` further down.
        const bool narrow = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ||
                            (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8;
        std::vector<short> written;
        if (narrow) {
            // Values the format holds exactly: 16-bit, or multiples of 256 for 8-bit.
            const int step = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 ? 256 : 1;
            // For 8-bit, a sample of 0.9 gives 0.9 × 32767 / 256 = 115.2, rounded to 115 and
            // scaled back to 29,440. The amplitude has to stay below full scale: 1.0 would round
            // to 128 × 256 = 32,768, which a short cannot hold.
            for (double x : tone)
                written.push_back(short(std::lround(x * 32767.0 / step) * step));
            write_sound_16(source, format, RATE, CHANNELS, written);
        } else {
            write_sound(source, format, RATE, CHANNELS, tone);
        }

        // The copy needs a folder of its own because a source named take.wav gives a copy of the
        // same name.
        const Converted c = convert_one(source, dir.filePath("copies"));
        QCOMPARE(c.name, "take." + suffix);
        QCOMPARE(c.output, dir.filePath("copies/take.wav"));
        QCOMPARE(c.from, from);
        QVERIFY(!c.kept);
        // The copy is what the rest of the program reads: canonical 16-bit PCM.
        const SampleBuffer copy = read_audio(c.output);
        QCOMPARE(copy.rate, RATE);
        QCOMPARE(copy.channels, CHANNELS);
        // A canonical WAV header takes 44 bytes: 12 for RIFF, 24 for the fmt chunk and 8 for the
        // data chunk's header. With 2 bytes a sample, 40,000 stereo frames make 160,044 bytes, and
        // one extra chunk would break the equality.
        QCOMPARE(QFileInfo(c.output).size(), 44 + qint64(copy.samples.size()) * 2);
        QCOMPARE(c.frames, qint64(copy.samples.size()) / CHANNELS);

        if (expect == int(Expect::Exact)) {
            const std::vector<short> decoded = read_sound_16(source);
            // This checks the fixture itself: if the source did not hold the intended values, a
            // matching copy would prove little.
            if (narrow) QCOMPARE(decoded, written);
            // std::equal with three iterators does not compare lengths, so the copy's sample count
            // is checked separately first.
            QCOMPARE(qint64(copy.samples.size()), FRAMES * CHANNELS);
            QVERIFY(std::equal(decoded.begin(), decoded.end(), copy.samples.begin()));
            QCOMPARE(c.clipped, qint64(0));
        } else if (expect == int(Expect::Dithered)) {
            const std::vector<double> held = read_sound(source);
            QCOMPARE(copy.samples.size(), held.size());
            // Sums the signed error, so that a constant offset builds up while the dither cancels
            // out. Triangular noise plus rounding has a standard deviation of about 0.5 LSB, so
            // the mean of 80,000 samples should stray by only about 0.002. The 0.02 limit below
            // leaves ample room for chance yet catches a bias such as truncating instead of
            // rounding.
            double sum = 0;
            qint64 beyond = 0;
            for (std::size_t i = 0; i < held.size(); ++i) {
                const double v = held[i] * 32768.0;
                // The limits are tested on the source value before any dither, and the 16-bit
                // range reaches one step further down than up. The converter must decide clipping
                // the same way for its count to match.
                if (v > 32767.0 || v < -32768.0) {
                    // From the edge at 32,767, one step of dither can reach down to 32,766; from
                    // -32,768 it can reach up to -32,767.
                    ++beyond;
                    // Clipped to the edge, then dithered like every other sample.
                    QVERIFY(copy.samples[i] >= 32766 || copy.samples[i] <= -32767);
                    // Clipped samples stay out of the mean. At the 1.4 peak the error is about
                    // 13,108 LSB, which would drown the hundredths being measured.
                    continue;
                }
                const double error = copy.samples[i] - v;
                // Rounding after noise of -1 to +1 LSB: never more than 1.5 away.
                if (std::abs(error) > 1.5)
                    QFAIL(qPrintable(QString("sample %1 is %2 off").arg(i).arg(error)));
                sum += error;
            }
            // The count is of single samples, not frames: a frame that clips in both channels adds
            // two.
            QCOMPARE(c.clipped, beyond);
            // Ties clipping to the row's amplitude, so the 1.4 row must really clip and the 0.9
            // rows, which peak near 29,491, must not.
            QCOMPARE(beyond > 0, amplitude > 1.0);
            // No bias: the mean error of 80,000 samples stays far below a tenth of an LSB.
            QVERIFY2(std::abs(sum / double(held.size() - std::size_t(beyond))) < 0.02,
                     qPrintable(QString::number(sum / double(held.size()))));
            // Seeded by the content: converting again gives the same bytes.
            const Converted again = convert_one(source, dir.filePath("again"));
            // Whole files are compared, header included, so a dither seeded from the clock or the
            // path would show as a difference.
            QFile a(c.output), b(again.output);
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            QCOMPARE(a.readAll(), b.readAll());
        } else {
            // The codec's delay and padding add or take a few thousand frames at most.
            QVERIFY2(std::abs(c.frames - FRAMES) < 4000, qPrintable(QString::number(c.frames)));
            // Scaled to a full scale of 1.0, the same unit as the tone, so that the two levels can
            // be divided.
            std::vector<double> level;
            for (std::int16_t s : copy.samples)
                level.push_back(s / 32768.0);
            // 1 dB allows a ratio from about 0.89 to 1.12. Silent padding lowers the level a
            // little: 4,000 silent frames added to 40,000 cost about 0.4 dB, still inside the
            // limit.
            QVERIFY2(std::abs(20 * std::log10(rms(level) / rms(tone))) < 1.0,
                     qPrintable(QString::number(rms(level))));
        }
    }

    // --rate and --mono come before the dither: a 16-bit source is then no longer exact.
    void changes_rate_and_channels() {
        QTemporaryDir dir;
        const QString source = dir.filePath("take.flac");
        // Exactly one second of sound, so at 16,000 Hz the copy should have 16,000 frames. The
        // check below allows two either way for rounding at the ends.
        write_sound(source, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 2,
                    sine_frames(44100, 2, 440.0, 44100, 0.5));
        const Converted c = convert_one(source, dir.filePath("out"), {16000, true});
        const SampleBuffer copy = read_audio(c.output);
        QCOMPARE(copy.rate, 16000);
        QCOMPARE(copy.channels, 1);
        QCOMPARE(c.rate, 16000);
        QCOMPARE(c.channels, 1);
        QVERIFY2(std::abs(c.frames - 16000) <= 2, qPrintable(QString::number(c.frames)));
        // The mean of two channels 0.7 rad apart has amplitude 0.5 × cos(0.35).
        const double expected = 0.5 * std::cos(0.35) * 32768.0;
        // The expected peak is about 15,391. Taking just one channel would give 16,384, some 6%
        // too high, so the 1% tolerance tells a true mean from a dropped channel. The range leaves
        // out the first and last thousand frames, where a resampling filter meets the edges of the
        // sound.
        QVERIFY2(std::abs(peak_of(copy, 1000, 15000) - expected) < 0.01 * expected,
                 qPrintable(QString::number(peak_of(copy, 1000, 15000))));
    }

    // Gives the source folder under four spellings: its plain path, with a trailing dot, through a
    // symbolic link and by way of its parent. Comparing the path strings would catch only the
    // first, so the check has to recognise the folder itself.
    void refuses_a_destination_that_is_the_source() {
        QTemporaryDir dir;
        write_sound(dir.filePath("a.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, RATE, 1,
                    sine_frames(100, 1, 1, RATE, 0.1));
        // The link sits beside the temporary folder, not in it, so the listing at the end still
        // finds a.flac alone.
        QVERIFY(QFile::link(dir.path(), dir.filePath("../" + QFileInfo(dir.path()).fileName() + "-link")));
        const QString link = dir.path() + "-link";
        for (const QString& dest :
             {dir.path(), dir.path() + "/.", link, dir.filePath("../" + QFileInfo(dir.path()).fileName())}) {
            try {
                plan_conversion(dir.path(), dest);
                QFAIL(qPrintable("accepted " + dest));
            } catch (const Failure& f) {
                QVERIFY2(f.text().startsWith("The copies cannot go into the source folder"),
                         qPrintable(f.text()));
            }
        }
        // Removes the link and not the folder it points to. QTemporaryDir deletes only its own
        // folder, so the link needs this separate step.
        QFile::remove(link);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a.flac"});
    }

    // A file already in DEST stays; names that would collide fail, both of them; only the
    // rest is converted, and nothing is left over from a stopped or failed file.
    void keeps_existing_copies_and_refuses_clashes() {
        QTemporaryDir dir;
        const QString src = dir.filePath("src"), dest = dir.filePath("dest");
        QDir().mkpath(src);
        QDir().mkpath(dest);
        const auto tone = sine_frames(2000, 1, 300, RATE, 0.3);
        // The four recordings cover three outcomes: 1.flac is free to convert, 2.WAV maps to a
        // name already in the destination, and a.wav and a.flac both map to a.wav.
        write_sound(src + "/1.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, RATE, 1, tone);
        write_sound(src + "/2.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, RATE, 1, tone);
        write_sound(src + "/a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, RATE, 1, tone);
        write_sound(src + "/a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, RATE, 1, tone);
        // Opening for writing creates an empty file. It must yield no result row, and the folder
        // made next must be counted only as a skipped subfolder.
        QFile(src + "/notes.txt").open(QIODevice::WriteOnly);
        QDir().mkpath(src + "/older");
        QFile existing(dest + "/2.wav");
        QVERIFY(existing.open(QIODevice::WriteOnly));
        // These bytes are not audio, so the file has to be kept because of its name, and any
        // rewrite would show in the comparison below.
        existing.write("not touched");
        existing.close();

        const ConvertPlan plan = plan_conversion(src, dest);
        QCOMPARE(plan.skipped.subfolders, 1);
        const auto folder = open_convert_folder(plan);
        StopFlag never;
        QStringList rows;
        // Each result holds either an error string or a Converted, and i is its index in
        // plan.items. The callback appends without a lock and the rows are compared in order, so
        // the calls must come one at a time and in the plan's order.
        convert_folder(plan, *folder, {}, 3, never, [&](qsizetype i, ConvertResult&& r) {
            const QString name = QFileInfo(plan.items[std::size_t(i)].path).fileName();
            if (const QString* error = std::get_if<QString>(&r))
                rows.append(name + ": " + *error);
            else
                rows.append(name + (std::get<Converted>(r).kept ? ": kept" : ": converted"));
        });
        QCOMPARE(rows, (QStringList{"1.flac: converted", "2.WAV: kept",
                                    "a.flac: a.flac and a.wav would both become a.wav; rename one of them.",
                                    "a.wav: a.flac and a.wav would both become a.wav; rename one of them."}));
        QFile kept(dest + "/2.wav");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("not touched"));
        // Hidden entries are listed too, so a partial file under a dot name would be caught. The
        // absence of a.wav shows that neither clashing source won.
        QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"1.wav", "2.wav"}));
        // The source folder holds what it held.
        QCOMPARE(QDir(src).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"1.flac", "2.WAV", "a.flac", "a.wav", "notes.txt", "older"}));

        // A stop before a file leaves it out whole.
        StopFlag stop;
        stop.set();
        // The flag is set before the call, so the stop has to be noticed without any further
        // signal. It arrives as Cancelled, a different type from the Failure that the bad-input
        // tests catch. The name is new to the folder, so finding it afterwards could only mean
        // that this call left it.
        QVERIFY_THROWS_EXCEPTION(Cancelled, convert_file(src + "/1.flac", *folder, "stopped.wav", {}, &stop));
        QVERIFY(!QFileInfo::exists(dest + "/stopped.wav"));
    }

    // Bad input gets a sentence and leaves nothing behind.
    void bad_input_gets_a_sentence_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sentence");
        // The first column also selects how the file is built in the test below, and the second is
        // only the start of the expected message, since some messages go on with details.
        QTest::newRow("truncated FLAC") << "cut.flac"
                                        << "The file ends after";
        QTest::newRow("not audio") << "text.wav"
                                   << "The file could not be read as audio: ";
        QTest::newRow("FIFO") << "pipe.wav"
                              << "The recording is not a regular file; it was not read.";
        QTest::newRow("unreadable") << "locked.flac"
                                    << "Cannot open the recording";
        QTest::newRow("empty") << "empty.wav"
                               << "Empty recording.";
    }
    // Builds the named kind of bad file, then expects a Failure that starts with the row's
    // sentence and an output folder with nothing in it.
    void bad_input_gets_a_sentence() {
        QFETCH(QString, name);
        QFETCH(QString, sentence);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (name == "cut.flac") {
            write_sound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, RATE, 2,
                        sine_frames(RATE * 2, 2, 440, RATE, 0.5));
            // A FLAC header at the front states the full length, so after the cut the file still
            // opens but promises more frames than it holds. encodeName turns the Qt string into
            // the bytes that the POSIX call needs.
            QVERIFY(::truncate(QFile::encodeName(path).constData(), QFileInfo(path).size() / 2) == 0);
        } else if (name == "text.wav") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("These are notes about the session, not a recording.\n");
        } else if (name == "pipe.wav") {
            // Opening a FIFO for reading normally waits until something opens it for writing.
            // Nothing does here, so a converter that simply opened the path would hang instead of
            // failing.
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
        } else if (name == "locked.flac") {
            if (::geteuid() == 0) QSKIP("root reads every file");
            write_sound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, RATE, 1, sine_frames(100, 1, 1, RATE, 0.1));
            // Takes away all permissions, so opening fails even for the owner. The temporary
            // folder can still be cleaned up, because deleting a file depends on the folder's
            // permissions.
            QFile::setPermissions(path, QFileDevice::Permissions());
        } else {
            // No samples at all: a valid header followed by no sound, which must be refused and
            // not turned into an empty copy.
            write_sound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, RATE, 1, {});
        }
        try {
            convert_one(path, dir.filePath("out"));
            QFAIL("converted");
        } catch (const Failure& f) {
            QVERIFY2(f.text().startsWith(sentence), qPrintable(f.text()));
            // Holds also where the message ends in a reason of varying text, as in the "not audio"
            // row, so what the user reads is still a complete sentence.
            QVERIFY(f.text().endsWith('.'));
        }
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Puts a regular file where a parent folder would have to be, so creating the destination
    // fails with the system's "Not a directory", and that reason must reach the message.
    void a_destination_that_cannot_be_made_says_why() {
        QTemporaryDir dir;
        write_sound(dir.filePath("a.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, RATE, 1,
                    sine_frames(100, 1, 1, RATE, 0.1));
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Planning stands outside the try block and has to succeed: the impossible path may be
        // reported only when the folder is opened.
        const ConvertPlan plan = plan_conversion(dir.path(), dir.filePath("file/copies"));
        try {
            open_convert_folder(plan);
            QFAIL("made");
        } catch (const Failure& f) {
            QVERIFY2(f.text().startsWith("Cannot create the folder") && f.text().contains("Not a directory"),
                     qPrintable(f.text()));
        }
    }

    // What the app says about a folder it cannot read directly.
    void names_what_needs_converting_data() {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QString>("notice");
        // The word "recordings" appears only with the first group; later groups give just a number
        // and a verb that agrees with it.
        QTest::newRow("two kinds")
            << QStringList{"24-bit WAV", "FLAC"} << QList<int>{12, 3}
            << "12 recordings are 24-bit WAV and 3 are FLAC; Pelmora works on 16-bit PCM WAV.";
        QTest::newRow("one") << QStringList{"MP3"} << QList<int>{1}
                             << "1 recording is MP3; Pelmora works on 16-bit PCM WAV.";
        // Covers the comma before the last "and" being left out, the thousands separator in 1,200,
        // and "is" for a single file after plural groups.
        QTest::newRow("three")
            << QStringList{"32-bit float WAV", "FLAC", "RF64 WAV"} << QList<int>{1200, 2, 1}
            << "1,200 recordings are 32-bit float WAV, 2 are FLAC and 1 is RF64 WAV; Pelmora "
               "works on 16-bit PCM WAV.";
    }
    void names_what_needs_converting() {
        QFETCH(QStringList, kinds);
        QFETCH(QList<int>, counts);
        QFETCH(QString, notice);
        std::vector<std::pair<QString, int>> pairs;
        // The two lists run in parallel, so a row must give as many counts as kinds.
        for (qsizetype i = 0; i < kinds.size(); ++i)
            pairs.emplace_back(kinds[i], counts[i]);
        QCOMPARE(convertible_notice(pairs), notice);
    }

    // WAV files are described by bit depth and container, while the FLAC file, also 16-bit, is
    // just "FLAC". It is counted although it is not in the refused list, and 4.wav, which is plain
    // 16-bit and not in the list either, is left out. The comparison also fixes the order, with
    // the largest count first.
    void counts_kinds_from_headers_and_suffixes() {
        QTemporaryDir dir;
        const auto tone = sine_frames(100, 1, 300, RATE, 0.3);
        write_sound(dir.filePath("1.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, RATE, 1, tone);
        write_sound(dir.filePath("2.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, RATE, 1, tone);
        write_sound(dir.filePath("3.wav"), SF_FORMAT_RF64 | SF_FORMAT_PCM_16, RATE, 1, tone);
        write_sound(dir.filePath("4.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 1, tone);
        write_sound(dir.filePath("b.FLAC"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, RATE, 1, tone);
        const QStringList refused{dir.filePath("1.wav"), dir.filePath("2.wav"), dir.filePath("3.wav")};
        const auto kinds = convertible_kinds(dir.path(), refused);
        QCOMPARE(kinds, (std::vector<std::pair<QString, int>>{
                            {"24-bit WAV", 2}, {"16-bit RF64 WAV", 1}, {"FLAC", 1}}));
        // The reader's own sentence for RF64 says what it is and what to do.
        try {
            // read_audio refuses RF64 even with 16-bit samples, whereas convert_file accepts it,
            // as the RF64 row of the sample table shows. The message therefore has to point to
            // making copies.
            read_audio(dir.filePath("3.wav"));
            QFAIL("read");
        } catch (const Failure& f) {
            QVERIFY2(f.text().startsWith("The file is an RF64 WAV") && f.text().contains("16-bit copies"),
                     qPrintable(f.text()));
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include has to come
// after the class because Q_OBJECT is used in a source file and the generated code needs the full
// definition.
QTEST_GUILESS_MAIN(TestConvert)
#include "tst_convert.moc"
