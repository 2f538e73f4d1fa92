/*
 * Tests the replacement of the audio before or after a sentence with quiet room tone taken from
 * another recording. Synthetic signals stand in for real takes, so expected frame numbers can be
 * worked out by hand. The first test class feeds in-memory buffers to the quiet-range search, the
 * audio identity and the applying of edits; the second writes WAV files to a temporary folder and
 * runs the whole donor search there. An edit is tied to the digest of the recording it was made
 * for, so a target must be in its final state before an edit is built from it. Random choices in
 * the search are mostly driven by fixed seeds, which keeps failures repeatable.
 */
#include "analysis_builder.h"
#include "core/random_source.h"
#include "core/silence.h"
#include "wav_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cmath>
#include <map>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The target recording "t.wav": room tone of RMS 10 unless a test says otherwise.
const AnalysisBuilder TARGET = AnalysisBuilder("t.wav").noise(10);

// Builds an edit that is valid for `target`, so that a test can then spoil exactly one thing. The
// left side covers [0, a.start), the right side [a.end, target.frames()). The donor range starts
// at 1000 and is as long as the section, because applying an edit rejects a length that disagrees
// with it. The default fill of 3 makes replaced audio easy to tell from the values the tests put
// in the target.
SilenceEdit edit_for(Side side, const Analysis& a, const SampleBuffer& target, qint64 section_frames,
                     int channels = 1, std::int16_t fill = 3) {
    // `section_frames` counts frames, so a stereo section needs twice as many samples: 16000
    // frames become 32000 values.
    SampleBuffer section{a.rate, channels,
                         std::vector<std::int16_t>(std::size_t(section_frames * channels), fill)};
    const qint64 start = side == Side::Left ? 0 : a.end;
    const qint64 end = side == Side::Left ? a.start : target.frames();
    return SilenceEdit(side, start, end, std::make_shared<const SampleBuffer>(std::move(section)),
                       audio_digest(target), "/donors/12.wav", 1000, 1000 + section_frames, a.rate);
}

// Runs `f` and returns the text of the Failure it throws, or a null string when it throws nothing,
// so a missing failure shows up as a text mismatch. Exceptions not derived from Failure pass
// through to the caller.
QString failure_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Failure& e) {
        return e.text();
    }
    return {};
}

// A take of `seconds` at `rate`: a bed of room noise of this RMS (0 white, 1 pink,
// 2 brown), speech from 1.0 to 2.5 s.
Signal room_take(int rate, int colour, double rms, unsigned seed, double seconds) {
    Signal s(rate, 1, qint64(seconds * rate));
    // Uniform noise between -A and A has an RMS of A / √3, hence the factor: an RMS of 58 needs an
    // amplitude of about 101. The coloured beds take the RMS directly and are left out at 0, which
    // leaves digital silence around the speech.
    if (colour == 0)
        s.noise(rms * std::sqrt(3.0), seed); // uniform: RMS is a third of the square
    else if (rms > 0)
        s.room_noise(colour == 1 ? Signal::Colour::Pink : Signal::Colour::Brown, rms, seed);
    return s.speech(s.at(1.0), s.at(2.5), 8000, seed);
}

// `s` with sound `kind` at 3.6 s of its tail: 0 a click (3 ms), 1 a knock (15 ms of a
// decaying 200 Hz thump), 2 a breath (350 ms of noise at 4 times the room), 3 a cough
// (250 ms of loud noise). Its frames go into `sound`.
Signal with_sound(Signal s, int kind, std::pair<qint64, qint64>& sound) {
    // The speech of room_take ends at 2.5 s and quiet ranges keep 100 ms away from it, so a sound
    // at 3.6 s leaves about one second of clean room before it. The signal comes in by value and
    // is returned changed.
    const qint64 at = s.at(3.6);
    // `kind` indexes this array directly and must be 0 to 3. At 16 kHz the lengths are 48, 240,
    // 5600 and 4000 frames.
    const qint64 length = s.at(std::array{0.003, 0.015, 0.35, 0.25}[std::size_t(kind)]);
    if (kind == 0)
        for (qint64 f = at; f < at + length; ++f)
            s.set(f, std::int16_t(f % 2 ? 6000 : -6000));
    // The thump is added to the bed instead of replacing it, and its sine starts at zero, so there
    // is no step at the onset. The envelope falls by a factor e every 4 ms: after 15 ms about 94
    // of the 4000 are left. Indexing `samples` by frame holds only for mono signals, which is what
    // room_take makes.
    if (kind == 1)
        for (qint64 f = at; f < at + length; ++f)
            s.samples[std::size_t(f)] = std::int16_t(std::lround(
                s.samples[std::size_t(f)] + 4000 * std::exp(-double(f - at) / (0.004 * s.rate)) *
                                                std::sin(2 * M_PI * 200 * double(f - at) / s.rate)));
    // The breath is scaled to the bed actually present, measured over 3.0 to 3.5 s, after the
    // speech and before the sound. The sum of squares over the frame count is the mean square; √3
    // turns the RMS into a uniform amplitude. A room of RMS 58 gives an amplitude of about 404,
    // which is an RMS of 233.
    if (kind == 2) {
        double room = 0;
        for (qint64 f = s.at(3.0); f < s.at(3.5); ++f)
            room += double(s.samples[std::size_t(f)]) * s.samples[std::size_t(f)];
        s.noise(4 * std::sqrt(3.0 * room / double(s.at(0.5))), 77, at, at + length);
    }
    if (kind == 3) s.noise(3000, 78, at, at + length);
    // Half-open range, so a donor section that ends exactly at `at` or starts exactly at `at +
    // length` does not touch the sound.
    sound = {at, at + length};
    return s;
}

// A donor whose sentence is a tone over [from, to) seconds, in digital silence.
Signal tone_donor(int rate, double seconds, double from, double to, int channels = 1) {
    Signal s(rate, channels, qint64(seconds * rate));
    s.tone(s.at(from), s.at(to), 1000, 8000);
    return s;
}

} // namespace

// Covers the parts that need no folder: each test builds its buffers and analysis in memory, so
// the analysis can be set to exact values instead of depending on sentence detection.
class TestSilence : public QObject {
    Q_OBJECT
  private slots:
    void description_data() {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("44.1k") << qint64(22050) << qint64(88200) << 44100
                               << "12.wav · 0.500–2.000s · 1.50s continuous";
        // 11220 frames are 51 frames of 220, the shortest whole-frame run that lasts a second at
        // this rate. 11220 / 11025 is 1.0177, shown as 1.018 for a position and 1.02 for the
        // length, so both roundings are exercised.
        QTest::newRow("shortest at 11,025 Hz")
            << qint64(0) << qint64(11220) << 11025 << "12.wav · 0.000–1.018s · 1.02s continuous";
    }
    void description() {
        QFETCH(qint64, first);
        QFETCH(qint64, end);
        QFETCH(int, rate);
        QFETCH(QString, text);
        // The clip holds only the section, end - first samples, while the positions in the text
        // refer to the donor file. The text also keeps just the file name of the donor's path.
        SampleBuffer clip{rate, 1, std::vector<std::int16_t>(std::size_t(end - first))};
        const SilenceEdit e(Side::Left, 0, 10, std::make_shared<const SampleBuffer>(clip), "d", "/x/y/12.wav",
                            first, end, rate);
        QCOMPARE(e.description(), text);
    }

    void digest_is_the_data_chunk_hash() {
        Signal s(8000, 2, 300);
        // The lowest 16-bit value is included because it has no positive counterpart; any scaling
        // or negating on the way to the hash would show.
        s.noise(20000, 5).set(7, -32768);
        const QByteArray file = wav_bytes(s);
        // The fixture's samples start after a 44-byte header. Hashing the remainder ties the
        // digest to the little-endian sample bytes as they lie in the file, so neither the header
        // nor the memory layout can leak into it.
        const QByteArray expected =
            QCryptographicHash::hash(file.mid(44), QCryptographicHash::Sha256).toHex();
        QCOMPARE(audio_digest(buffer_of(s)), QString::fromLatin1(expected));
        // A buffer without samples is accepted too and still gives a full hex digest.
        QCOMPARE(audio_digest(SampleBuffer{}),
                 QString("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    // The identity is kept with the buffer once worked out: equal samples in another
    // buffer give the same one; an edited copy of a buffer whose identity is already
    // known gets a new one, also when the edit keeps the length; moving keeps the samples
    // and so the identity.
    void identity_follows_the_samples_data() {
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("flip"); // bits changed in that sample
        QTest::newRow("unchanged") << -1 << 0 << 0;
        QTest::newRow("lowest bit of the first sample") << 0 << 0 << 1;
        // Frame 299 of channel 1 is index 299 * 2 + 1 = 599, the last of the 600 samples, so a
        // hash that stops short of the end would miss the change.
        QTest::newRow("sign of the last frame's second channel") << 299 << 1 << 0x8000;
        QTest::newRow("one frame of silence more") << 300 << 0 << 0;
    }
    void identity_follows_the_samples() {
        QFETCH(int, frame);
        QFETCH(int, channel);
        QFETCH(int, flip);
        Signal s(8000, 2, 300);
        s.noise(20000, 5);
        const SampleBuffer original = buffer_of(s);
        // The identity has to be asked for before the copy below is made. Only then does the copy
        // start from a buffer that already knows its identity, which is the case where a stale
        // value could survive an edit.
        const QByteArray known = original.identity();
        QCOMPARE(known.size(), 32);
        // The identity is the raw 32-byte form, audio_digest the same value as 64 hex digits.
        QCOMPARE(QString::fromLatin1(known.toHex()), audio_digest(original));
        QCOMPARE(buffer_of(s).identity(), known); // a separate buffer of the same samples

        SampleBuffer edited = original;
        // 300 is one past the last frame and means growing by two zero samples, one stereo frame.
        // The frame -1 reaches neither branch and leaves the copy as it is.
        if (frame >= 300)
            edited.samples.resize(edited.samples.size() + 2);
        else if (frame >= 0)
            edited.samples[std::size_t(frame * 2 + channel)] ^= std::int16_t(flip);
        const bool same = frame < 0;
        QCOMPARE(edited.identity() == known, same);
        // Working out the copy's identity must not disturb the one kept with the buffer it was
        // copied from.
        QCOMPARE(original.identity(), known);

        // The comparison is with `known` and not with `edited`, which has been moved from and may
        // no longer be read for its samples.
        SampleBuffer moved = std::move(edited);
        QCOMPARE(moved.identity() == known, same);
    }

    void edits_map_keeps_first_order() {
        const Analysis a = TARGET.format(48000).frames(144000).sentence(48000, 96000);
        const SampleBuffer target{48000, 1, std::vector<std::int16_t>(144000)};
        EditsMap m;
        m.set(Side::Right, edit_for(Side::Right, a, target, 48000));
        m.set(Side::Left, edit_for(Side::Left, a, target, 48000));
        // Setting a side that is already present replaces its edit in place: Right keeps the first
        // position but now holds 50000 frames instead of 48000.
        m.set(Side::Right, edit_for(Side::Right, a, target, 50000));
        QCOMPARE(m.entries()[0].first, Side::Right);
        QCOMPARE(m.entries()[0].second.samples().frames(), qint64(50000));
        m.remove(Side::Right);
        QCOMPARE(m.size(), std::size_t(1));
        QVERIFY(m.find(Side::Left));
        QVERIFY(!m.find(Side::Right));
    }

    // Quiet runs: 50 frames of 882 at 44.1 kHz (one second) qualify, 49 do not; nothing
    // within 100 ms of the sentence is used.
    void quiet_run_length_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("run");
        QTest::addColumn<bool>("qualifies");
        QTest::newRow("44.1k 50") << 44100 << 50 << true;
        QTest::newRow("44.1k 49") << 44100 << 49 << false;
        QTest::newRow("11.025k 51") << 11025 << 51 << true;
        QTest::newRow("11.025k 50") << 11025 << 50 << false;
    }
    void quiet_run_length() {
        QFETCH(int, rate);
        QFETCH(int, run);
        QFETCH(bool, qualifies);
        // F is the 20 ms analysis frame and G the 100 ms kept clear of the sentence, both rounded
        // down: at 11,025 Hz 220.5 becomes 220 and 1102.5 becomes 1102. Because of the shorter
        // frame, 50 frames are only 11000 samples there, less than a second, and 51 are needed.
        const int F = rate == 44100 ? 882 : 220;
        const qint64 G = rate == 44100 ? 4410 : 1102;
        const qint64 N = qint64(7) * rate;
        Signal s = tone_donor(rate, 7.0, 4.0, 5.0);
        // Clicks at the first sample of frames 0 and run + 1 fence a quiet run of `run` frames:
        // above the peak limit of 100, too small to lift their neighbours' 100 ms mean.
        s.set(0, 200).set(qint64(run + 1) * F, 200);
        const Analysis a = TARGET.format(rate).frames(N).sentence(4 * rate, 5 * rate).noise(0.0);
        const auto ranges = quiet_ranges(buffer_of(s), a);

        std::vector<std::pair<qint64, qint64>> expected;
        if (qualifies) expected.emplace_back(F, qint64(run + 1) * F);
        // At 44.1 kHz the sentence starts at 176400; less 4410 that is 171990, exactly 195 frames.
        // At 11,025 Hz 44100 - 1102 = 42998 is cut down to 195 * 220 = 42900.
        const qint64 before_end = (4 * rate - G) / F * F; // whole frames only
        const qint64 next = qint64(run + 2) * F;
        // The stretch between the second click and the sentence is a candidate as well. The
        // threshold is a second in frames, rounded up: (44100 + 881) / 882 = 50 and (11025 + 219)
        // / 220 = 51.
        if ((before_end - next) / F >= (rate + F - 1) / F) expected.emplace_back(next, before_end);
        // Behind the sentence the frames are counted from the end of the 100 ms gap, not from the
        // start of the file, so this range need not begin at a multiple of F.
        const qint64 after = 5 * rate + G;
        expected.emplace_back(after, after + (N - after) / F * F);
        QCOMPARE(ranges, expected);
        QVERIFY(expected.front().second <= 4 * rate - G);
    }

    void quiet_limits_data() {
        QTest::addColumn<double>("noise");
        QTest::addColumn<int>("level"); // square wave of this amplitude (RMS = peak = level)
        QTest::addColumn<int>("spike"); // one sample of this size in every frame
        QTest::addColumn<bool>("quiet");
        // The RMS limit follows twice the noise, 20 for a noise of 10, but stays between 8 and
        // 330. The rows sit in pairs on either side of a limit and vary either the square wave or
        // the spike, leaving the other at 0.
        QTest::newRow("noise 10: RMS 20 is quiet") << 10.0 << 20 << 0 << true;
        QTest::newRow("noise 10: RMS 21 is not") << 10.0 << 21 << 0 << false;
        QTest::newRow("noise 10: peak 100 is quiet") << 10.0 << 0 << 100 << true;
        QTest::newRow("noise 10: peak 101 is not") << 10.0 << 0 << 101 << false;
        QTest::newRow("noise 200: RMS capped at 330") << 200.0 << 330 << 0 << true;
        // The step is 332 and not 331 because the spike loop also runs with a spike of 0 and
        // zeroes one of every 160 samples. That scales the RMS by √(159/160): 331 would come out
        // at 329.96 and still pass, 332 gives 330.96.
        QTest::newRow("noise 200: RMS 332") << 200.0 << 332 << 0 << false;
        QTest::newRow("noise 400: peak capped at 2,000") << 400.0 << 0 << 2000 << true;
        QTest::newRow("noise 400: peak 2,001") << 400.0 << 0 << 2001 << false;
        QTest::newRow("noise 3: RMS floored at 8") << 3.0 << 8 << 0 << true;
        QTest::newRow("noise 3: RMS 9") << 3.0 << 9 << 0 << false;
    }
    void quiet_limits() {
        QFETCH(double, noise);
        QFETCH(int, level);
        QFETCH(int, spike);
        QFETCH(bool, quiet);
        const int rate = 8000, F = 160;
        Signal s(rate, 1, 3 * rate);
        for (qint64 f = 0; f < 2 * rate; ++f)
            s.set(f, std::int16_t((f % 2) ? level : -level));
        // Must run after the square wave, whose samples it overwrites. A spike alone hardly moves
        // the RMS: 100 in one of 160 samples gives 7.9, well below the limit of 20, so only the
        // peak limit decides.
        for (qint64 f = F / 2; f < 2 * rate; f += F)
            s.set(f, std::int16_t(spike));
        // The sentence starts 800 frames, 100 ms, after the filled part, so the usable area is
        // exactly the two seconds written above. It runs to the end of the file, so no silent tail
        // can supply a range and hide a wrong limit.
        const Analysis a =
            TARGET.format(rate).frames(3 * rate).sentence(2 * rate + 800, 3 * rate).noise(noise);
        const auto ranges = quiet_ranges(buffer_of(s), a);
        QCOMPARE(!ranges.empty(), quiet);
    }

    void not_detected_donor_offers_nothing() {
        const Signal s(16000, 1, 16000 * 4);
        Analysis a = TARGET.format(16000).frames(64000).sentence(0, 64000);
        a.detected = false;
        QVERIFY(quiet_ranges(buffer_of(s), a).empty());
    }

    void mapping_examples() {
        const int rate = 44100;
        const Analysis a = TARGET.format(rate).frames(220500).sentence(44100, 176400);
        // Room is 7, the sentence 9 and the new section 3, so one sample is enough to tell which
        // part a frame of the result came from.
        SampleBuffer target{rate, 1, std::vector<std::int16_t>(220500, 7)};
        for (qint64 f = 44100; f < 176400; ++f)
            target.samples[std::size_t(f)] = 9;
        const auto input = std::make_shared<const SampleBuffer>(target);

        EditsMap left;
        left.set(Side::Left, edit_for(Side::Left, a, target, 66150));
        // A left edit shifts the sentence by the change in length of the region before it: 44100
        // frames become 66150, so the end moves from 176400 to 198450. With the untouched 44100
        // frames behind it the total is 242550, or 5.5 s.
        const Analysis mapped = preview_analysis(a, left);
        QCOMPARE(mapped.start, qint64(66150));
        QCOMPARE(mapped.end, qint64(198450));
        QCOMPARE(mapped.duration, 5.5);
        QCOMPARE(mapped.start_seconds(), 1.5);
        QCOMPARE(mapped.peak, a.peak);
        const SharedSamples out = apply_silence(input, a, left);
        QCOMPARE(out->frames(), qint64(242550));
        QCOMPARE(out->at(0, 0), std::int16_t(3));
        QCOMPARE(out->at(66150, 0), std::int16_t(9));
        // The frame at the mapped end is the first one after the sentence, so it still carries the
        // room value of the untouched right side.
        QCOMPARE(out->at(198450, 0), std::int16_t(7));
        QCOMPARE(target.samples[0], std::int16_t(7)); // input untouched

        EditsMap right;
        right.set(Side::Right, edit_for(Side::Right, a, target, 50000));
        // A right edit leaves both sentence boundaries alone and changes only the duration: 176400
        // + 50000 frames.
        const Analysis r = preview_analysis(a, right);
        QCOMPARE(r.start, a.start);
        QCOMPARE(r.end, a.end);
        QCOMPARE(r.duration, double(176400 + 50000) / rate);

        EditsMap both = left;
        both.set(Side::Right, edit_for(Side::Right, a, target, 50000));
        const SharedSamples b = apply_silence(input, a, both);
        QCOMPARE(b->frames(), qint64(66150 + 132300 + 50000));
        // With both sides replaced no room sample may remain; a single 7 would mean that a region
        // was cut one frame off.
        QCOMPARE(std::count(b->samples.begin(), b->samples.end(), std::int16_t(7)), 0L);

        EditsMap none;
        // Pointer equality: with no edits the input buffer itself is handed back, without a copy.
        QCOMPARE(apply_silence(input, a, none).get(), input.get());
        QCOMPARE(preview_analysis(a, none), a);
    }

    void apply_failures_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const QString changed =
            "Recording or sentence boundaries changed. Reset silence and choose it again.";
        const QString donor =
            "Donor must be one complete, continuous section of at least 1 second with matching channels.";
        QTest::newRow("one sample changed") << 0 << changed;
        QTest::newRow("IN moved by one frame") << 1 << changed;
        QTest::newRow("other rate") << 2 << changed;
        QTest::newRow("side filed under the other key") << 3 << "Invalid silence region.";
        QTest::newRow("unknown key") << 4 << "Invalid silence region.";
        QTest::newRow("shorter than a second") << 5 << donor;
        QTest::newRow("other channel count") << 6 << donor;
        QTest::newRow("length disagrees with donor range") << 7 << donor;
    }
    void apply_failures() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        const int rate = 16000;
        Analysis a = TARGET.format(rate).frames(48000).sentence(16000, 32000);
        SampleBuffer target{rate, 1, std::vector<std::int16_t>(48000, 5)};
        // The edit is made before the switch, so it records the digest and boundaries of the
        // unspoiled recording. Cases 0 to 2 then change the recording or analysis under it, 3 and
        // 4 only the key, and 5 to 7 put in a bad section.
        SilenceEdit e = edit_for(Side::Left, a, target, 16000);
        Side key = Side::Left;
        switch (kind) {
        case 0:
            // This sample lies behind the sentence, outside the left region being replaced: the
            // digest covers the whole recording, not just the part that the edit touches.
            target.samples[40000] += 1;
            break;
        case 1:
            a.start += 1;
            break;
        case 2:
            a.rate = 8000;
            break;
        case 3:
            key = Side::Right;
            break;
        case 4:
            key = Side(2); // no side has this value
            break;
        case 5:
            e = edit_for(Side::Left, a, target, 15999);
            break;
        case 6:
            e = edit_for(Side::Left, a, target, 16000, 2);
            break;
        case 7:
            // The section keeps its 16000 frames while the donor range claims 16001, so the
            // section could not be the complete stretch it says it is.
            e = SilenceEdit(Side::Left, 0, a.start, e.shared_samples(), e.source_digest(), e.donor(), 0,
                            16001, rate);
            break;
        }
        EditsMap m;
        // Storing an edit does not check it, not even that the key agrees with its side; the
        // checks come when it is applied.
        m.set(key, e);
        QCOMPARE(failure_of([&] { apply_silence(std::make_shared<const SampleBuffer>(target), a, m); }),
                 text);
        // Mapping validates nothing.
        QCOMPARE(preview_analysis(a, m).start, key == Side::Left ? e.samples().frames() : a.start);
    }
};

// The donor search over a real folder.
class TestDonorSearch : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString target;
    Analysis target_analysis;

    // The search reports donors by canonical path, which differs from the plain one where the
    // temporary folder is reached through a symbolic link.
    QString donor_path(const QString& name) { return QFileInfo(dir.filePath(name)).canonicalFilePath(); }

    // Shorthand for a search from the left side with a fixed seed, so a test that needs another
    // pick passes another seed instead of relying on chance. `previous` is the edit the new one
    // must differ from.
    SilenceEdit search(Side side = Side::Left, const std::optional<SilenceEdit>& previous = std::nullopt,
                       quint64 seed = 1) {
        SeededRandom random(seed);
        return choose_silence(target, target_analysis, side, previous, nullptr, {}, {3.0, 0}, &random);
    }

  private slots:
    // Qt Test calls this before each test function. The folder is shared by the whole class, so
    // files and subfolders of the previous test have to go: a leftover recording would be one more
    // donor.
    void init() {
        QVERIFY(dir.isValid());
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            QFileInfo(dir.filePath(f)).isDir() ? void(QDir(dir.filePath(f)).removeRecursively())
                                               : void(QFile::remove(dir.filePath(f)));
        // Digital silence around the sentence, like the donors below: every section matches
        // this room's level (the level tests have their own folders).
        Signal t(16000, 1, 16000 * 3);
        t.tone(16000, 32000, 1000, 8000);
        target = write_wav(dir.filePath("1.wav"), t);
        target_analysis = analyze(target);
    }

    void only_target_in_folder() {
        int calls = 0;
        const QString text = failure_of([&] {
            choose_silence(target, target_analysis, Side::Left, std::nullopt, nullptr,
                           [&](int, int) { ++calls; });
        });
        QCOMPARE(
            text,
            QString("No continuous quiet section of at least 1 second was found in another recording with "
                    "matching sample rate and channels. No changes were made."));
        // The target lies in the folder itself but is no donor for itself, so there is nothing to
        // examine and progress is never reported.
        QCOMPARE(calls, 0);
    }

    void finds_a_section() {
        // Donor 2: a sentence at 2..3 s, digital silence around it. Only the range before
        // the sentence lasts a second: [0, 2 s - 100 ms).
        write_wav(dir.filePath("2.wav"), tone_donor(16000, 3.2, 2.0, 3.0));
        std::vector<std::pair<int, int>> calls;
        SeededRandom random(3);
        const SilenceEdit e = choose_silence(
            target, target_analysis, Side::Right, std::nullopt, nullptr,
            [&](int i, int n) { calls.emplace_back(i, n); }, {3.0, 0}, &random);
        QCOMPARE(e.side(), Side::Right);
        QCOMPARE(e.start(), target_analysis.end);
        QCOMPARE(e.end(), qint64(48000));
        QCOMPARE(e.donor(), donor_path("2.wav"));
        QCOMPARE(e.donor_start(), qint64(0));
        QCOMPARE(e.donor_end(), qint64(30400)); // 1.9 s in whole 20 ms frames
        QCOMPARE(e.samples().frames(), qint64(30400));
        QCOMPARE(e.rate(), 16000);
        QCOMPARE(e.source_digest(), audio_digest(read_audio(target)));
        // One candidate gives one progress call, counted from 1; the target is not part of the
        // total.
        QCOMPARE(calls, (std::vector<std::pair<int, int>>{{1, 1}}));
        QCOMPARE(e.description(), QString("2.wav · 0.000–1.900s · 1.90s continuous"));
    }

    // The target as the caller already holds it is what the edit is made for: the file
    // is not read again (here it is gone), and the edit applies to that buffer.
    void uses_the_target_as_held() {
        write_wav(dir.filePath("2.wav"), tone_donor(16000, 3.2, 2.0, 3.0));
        const auto held = std::make_shared<const SampleBuffer>(read_audio(target));
        QVERIFY(QFile::remove(target));
        SeededRandom random(3);
        const SilenceEdit e = choose_silence(target, target_analysis, Side::Right, std::nullopt, nullptr, {},
                                             {3.0, 0}, &random, held);
        QCOMPARE(e.donor(), donor_path("2.wav"));
        QCOMPARE(e.source_digest(), audio_digest(*held));
        EditsMap edits;
        edits.set(Side::Right, e);
        // The right region starts at the sentence end, so the result is everything up to there
        // plus the 30400 frames of the donor's section.
        QCOMPARE(apply_silence(held, target_analysis, edits)->frames(), target_analysis.end + 30400);
    }

    void mismatched_donors_are_skipped() {
        write_wav(dir.filePath("2.wav"), tone_donor(48000, 4, 2.5, 3.5));    // other rate
        write_wav(dir.filePath("3.wav"), tone_donor(16000, 4, 2.5, 3.5, 2)); // stereo
        Signal flat(16000, 1, 16000 * 4);
        write_wav(dir.filePath("4.wav"), flat); // no sentence
        write_file(dir.filePath("5.wav"), "garbage");
        QDir(dir.path()).mkdir("sub");
        write_wav(dir.filePath("sub/6.wav"), tone_donor(16000, 4, 2.5, 3.5));
        // None of the five may supply a section, and the unreadable one must not abort the search
        // either. The recording in `sub` would match in every other way, which shows that
        // subfolders are not searched.
        QVERIFY(failure_of([&] { search(); }).startsWith("No continuous quiet section"));
        // The same sound directly in the folder is found, also with its extension in capitals.
        write_wav(dir.filePath("TAKE.WAV"), tone_donor(16000, 4, 2.5, 3.5));
        QCOMPARE(search().donor(), donor_path("TAKE.WAV"));
    }

    void previous_donor_goes_last() {
        // Donor 2 has two ranges (before and after its sentence), donor 3 one.
        write_wav(dir.filePath("2.wav"), tone_donor(16000, 5, 2.0, 3.0));
        const SilenceEdit first = search(Side::Left, std::nullopt, 1);
        QCOMPARE(first.donor(), donor_path("2.wav"));
        // The other range of the same donor, never the same one again.
        const SilenceEdit second = search(Side::Left, first, 2);
        QCOMPARE(second.donor(), first.donor());
        QVERIFY(second.donor_start() != first.donor_start());
        // Only the section passed as `previous` is ruled out, not all earlier ones. Donor 2 has
        // [0, 30400) and another range of 1.9 s from 49600, so the search alternates between the
        // two.
        const SilenceEdit third = search(Side::Left, second, 5);
        QCOMPARE(third.donor_start(), first.donor_start());

        write_wav(dir.filePath("3.wav"), tone_donor(16000, 3.2, 2.0, 3.0));
        // Donor 2 still has its other range to offer, yet donor 3 must win with each seed: another
        // recording comes before a second section from the same one.
        for (quint64 seed = 1; seed <= 6; ++seed)
            QCOMPARE(search(Side::Left, first, seed).donor(), donor_path("3.wav"));
    }

    void previous_section_was_the_only_one() {
        write_wav(dir.filePath("2.wav"), tone_donor(16000, 3.2, 2.0, 3.0));
        const SilenceEdit first = search();
        QCOMPARE(
            failure_of([&] { search(Side::Left, first); }),
            QString(
                "No different continuous quiet section of at least 1 second was found in another recording "
                "with matching sample rate and channels. No changes were made."));
    }

    void argument_failures() {
        // A usable donor is present throughout, so the failures below come from the arguments and
        // not from an empty folder.
        write_wav(dir.filePath("2.wav"), tone_donor(16000, 3.2, 2.0, 3.0));
        QCOMPARE(failure_of([&] { search(Side(2)); }), QString("Choose the left or right silence region."));
        // Names come in only through side_named, which knows two.
        QCOMPARE(side_named("middle"), std::nullopt);
        QCOMPARE(side_named("Left"), std::nullopt);
        for (Side side : {Side::Left, Side::Right})
            QCOMPARE(side_named(side_name(side)), std::optional<Side>(side));
        // A sentence that starts at frame 0 leaves the empty region [0, 0) on the left; one that
        // ends at 48000, the length of the file, leaves nothing on the right.
        Analysis at_zero = target_analysis;
        at_zero.start = 0;
        QCOMPARE(failure_of([&] { choose_silence(target, at_zero, Side::Left); }),
                 QString("There is no audio outside this sentence boundary to replace."));
        Analysis to_end = target_analysis;
        to_end.end = 48000;
        QCOMPARE(failure_of([&] { choose_silence(target, to_end, Side::Right); }),
                 QString("There is no audio outside this sentence boundary to replace."));
        // The analysis must still fit the file: half a second of difference in the duration is
        // enough to refuse it.
        Analysis stale = target_analysis;
        stale.duration += 0.5;
        QCOMPARE(failure_of([&] { choose_silence(target, stale, Side::Left); }),
                 QString("Recording changed. Analyze the folder again."));
        QCOMPARE(failure_of([&] { choose_silence(dir.filePath("gone.wav"), target_analysis, Side::Left); }),
                 QString("Cannot open the recording; check that it exists and is readable."));
    }

    void cancellation() {
        write_wav(dir.filePath("2.wav"), tone_donor(16000, 3.2, 2.0, 3.0));
        StopFlag stop;
        // The flag is set before the search starts, so it has to stop ahead of the first donor,
        // and the progress count stays 0.
        stop.set();
        int calls = 0;
        QVERIFY_THROWS_EXCEPTION(Cancelled, choose_silence(target, target_analysis, Side::Left, std::nullopt,
                                                           &stop, [&](int, int) { ++calls; }));
        QCOMPARE(calls, 0);
        // The check above looks only at the exception's type; this second run catches it to
        // compare the text.
        try {
            choose_silence(target, target_analysis, Side::Left, std::nullopt, &stop);
        } catch (const Cancelled& c) {
            QCOMPARE(c.text(), QString("Silence replacement cancelled."));
        }
        // With no candidate at all, the no-section message comes instead.
        QFile::remove(dir.filePath("2.wav"));
        QVERIFY(failure_of([&] {
                    choose_silence(target, target_analysis, Side::Left, std::nullopt, &stop);
                }).startsWith("No continuous"));
    }

    void chosen_edit_applies() {
        write_wav(dir.filePath("2.wav"), tone_donor(16000, 3.2, 2.0, 3.0));
        EditsMap m;
        m.set(Side::Left, search(Side::Left));
        const auto input = std::make_shared<const SampleBuffer>(read_audio(target));
        const SharedSamples out = apply_silence(input, target_analysis, m);
        // The left region is replaced by 30400 frames, while the sentence and the tail up to 48000
        // keep their lengths. The sentence bounds come from detection, hence the sum instead of a
        // fixed number.
        QCOMPARE(out->frames(),
                 30400 + (target_analysis.end - target_analysis.start) + (48000 - target_analysis.end));
    }

    // Takes of a real room: speech from 1.0 to 2.5 s over a bed of steady noise, and 1.5 s
    // of the room after it (4.0 s; 5.5 s for a donor with a sound in its tail). Every
    // donor also has a sound in its tail at 3.6 s: a click, a knock, a breath or a cough,
    // none of which may ever be part of a section.
    void room_tone_matches_the_room_data() {
        QTest::addColumn<int>("colour"); // 0 white, 1 pink, 2 brown
        QTest::addColumn<double>("dbfs");
        QTest::addColumn<int>("rate");
        QTest::newRow("pink, -55 dBFS, 16 kHz") << 1 << -55.0 << 16000;
        QTest::newRow("brown, -55 dBFS, 16 kHz") << 2 << -55.0 << 16000;
        QTest::newRow("white, -55 dBFS, 16 kHz") << 0 << -55.0 << 16000;
        QTest::newRow("brown, -45 dBFS, 48 kHz") << 2 << -45.0 << 48000;
        QTest::newRow("pink, -65 dBFS, 8 kHz") << 1 << -65.0 << 8000;
        QTest::newRow("pink, -45 dBFS, 8 kHz") << 1 << -45.0 << 8000;
    }
    void room_tone_matches_the_room() {
        QFETCH(int, colour);
        QFETCH(double, dbfs);
        QFETCH(int, rate);
        // Converts dBFS to sample units with 32768 as full scale: -55 dBFS is an RMS of about 58,
        // -65 about 18 and -45 about 184.
        const double rms = 32768.0 * std::pow(10.0, dbfs / 20.0);
        QDir(dir.path()).mkdir("room");
        const QString folder = dir.filePath("room");
        const QString take = write_wav(folder + "/1.wav", room_take(rate, colour, rms, 1, 4.0));
        const Analysis a = analyze(take);
        std::map<QString, std::pair<qint64, qint64>> sounds; // by donor
        for (int d = 0; d < 4; ++d) {
            // Each donor gets its own seed, 2 to 5, against 1 for the take, so no bed is a copy of
            // the target's. The lookup in `sounds` creates the entry that with_sound fills;
            // references into a std::map stay valid as more donors are added.
            const QString name = QString("%1.wav").arg(d + 2);
            const QString path =
                write_wav(folder + "/" + name,
                          with_sound(room_take(rate, colour, rms, unsigned(d + 2), 5.5), d, sounds[name]));
        }
        // Checks the measured room against the level that was generated before anything is
        // compared with it; otherwise a wrong measurement could agree with an equally wrong
        // choice.
        const double room = room_level(read_audio(take), a.start, a.end);
        QVERIFY2(std::abs(20 * std::log10(room / rms)) < 1.0, qPrintable(QString::number(room)));
        for (quint64 seed = 1; seed <= 4; ++seed) {
            SeededRandom random(seed);
            // The lambda lets `e` be const although its initialiser needs a try block. A Failure
            // here ends the program with its text, since there is no edit to return and go on
            // with.
            const SilenceEdit e = [&] {
                try {
                    return choose_silence(take, a, Side::Right, std::nullopt, nullptr, {}, {}, &random);
                } catch (const Failure& f) {
                    qFatal("%s", qPrintable(f.text()));
                }
            }();
            // An offset is reported only when no room matched, so here it must be absent and its
            // sentence empty.
            QVERIFY(!e.level_offset_db());
            QCOMPARE(e.level_sentence(), QString());
            const double level = section_level(e.samples(), 0, e.samples().frames());
            QVERIFY2(std::abs(20 * std::log10(level / room)) <= ROOM_MATCH_DB,
                     qPrintable(QString::number(level)));
            // Before the speech there is only about 0.9 s left after the 100 ms gap, too short for
            // a section, so sections come from the tail that the sound divides. The section must
            // lie wholly on one side of it.
            const auto [from, to] = sounds[QFileInfo(e.donor()).fileName()];
            QVERIFY2(e.donor_end() <= from || e.donor_start() >= to,
                     qPrintable(
                         QString("%1 took [%2, %3)").arg(e.donor()).arg(e.donor_start()).arg(e.donor_end())));
        }
    }

    // Beside a take whose room is audible, a digitally silent donor never gives its
    // silence; a quieter room does, when nothing closer exists, and the edit says so.
    void closest_room_when_none_matches() {
        QDir(dir.path()).mkdir("room");
        const QString folder = dir.filePath("room");
        const QString take = write_wav(folder + "/1.wav", room_take(16000, 1, 40.0, 1, 3.0));
        const Analysis a = analyze(take);
        write_wav(folder + "/2.wav", room_take(16000, 1, 0.0, 2, 4.0)); // digital silence
        // NoDonorFound is a Failure as well, so its handler has to come first: it passes the
        // exception on for failure_of to read, while other failures end the program.
        auto search_room = [&](quint64 seed) {
            SeededRandom random(seed);
            try {
                return choose_silence(take, a, Side::Right, std::nullopt, nullptr, {}, {}, &random);
            } catch (const NoDonorFound&) {
                throw;
            } catch (const Failure& f) {
                qFatal("%s", qPrintable(f.text()));
            }
        };
        QVERIFY(failure_of([&] { search_room(1); }).startsWith("No continuous quiet section"));

        write_wav(folder + "/3.wav", room_take(16000, 1, 40.0 / 4, 3, 4.0)); // 12 dB quieter
        for (quint64 seed = 1; seed <= 4; ++seed) {
            const SilenceEdit e = search_room(seed);
            QCOMPARE(QFileInfo(e.donor()).fileName(), QString("3.wav"));
            // A quarter of the level is 20 * log10(1/4) = -12.04 dB. The offset is negative for a
            // donor quieter than the target, while the sentence gives the size without a sign and
            // says "quieter".
            QVERIFY(e.level_offset_db() && std::abs(*e.level_offset_db() + 12.0) < 1.0);
            QCOMPARE(e.level_sentence(), QString("Room tone 12 dB quieter than this recording's own"));
        }
        // A room within 6 dB wins wherever it comes in the order.
        write_wav(folder + "/4.wav", room_take(16000, 1, 40.0 * 1.5, 4, 4.0));
        for (quint64 seed = 1; seed <= 6; ++seed)
            QCOMPARE(QFileInfo(search_room(seed).donor()).fileName(), QString("4.wav"));
    }
};

// Runs both classes even when the first one fails. qExec returns 0 only on success, and combining
// the results with OR keeps a failure of either class in the exit status.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int status = 0;
    TestSilence silence;
    status |= QTest::qExec(&silence, argc, argv);
    TestDonorSearch search;
    status |= QTest::qExec(&search, argc, argv);
    return status;
}

#include "tst_silence.moc"
