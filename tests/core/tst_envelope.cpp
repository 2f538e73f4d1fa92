/*
 * Checks the min/max pyramid that Envelope::build makes from a recording, and the Viewport
 * arithmetic that limits a visible range and maps frames to x positions and back. Pyramid tests
 * build a synthetic Signal, wrap it as a shared SampleBuffer and compare the resulting levels and
 * peak with fixed tables or with a slow, direct reference computed from the same buffer. Viewport
 * tests need no recording and work on plain numbers. Where a function has a partner ending in
 * _data, Qt Test runs that partner first and then the test once per row, so QFETCH names and types
 * must match the declared columns.
 */
#include "core/envelope.h"
#include "wav_fixture.h"

#include <QtTest>

#include <memory>
#include <vector>

using namespace pelmora;

namespace {

// Copies the signal into a const buffer held by shared_ptr, the form Envelope::build is given
// here. A test that keeps the pointer can read the very samples the envelope was built from.
std::shared_ptr<const SampleBuffer> shared_of(const test::Signal& s) {
    return std::make_shared<const SampleBuffer>(test::buffer_of(s));
}

// The pyramid by its definition, level by level: per-frame extremes across channels,
// then pairs of the level below, an odd last element paired with itself.
std::vector<std::vector<int>> reference_levels(const SampleBuffer& b, bool largest) {
    // Level 0 has one entry per frame, with channels already merged. Values are held as int, so
    // the comparisons do not depend on the 16-bit sample type.
    std::vector<int> level;
    for (qint64 f = 0; f < b.frames(); ++f) {
        // Starting from channel 0 rather than zero matters when the signs agree: for samples -5
        // and -3 the maximum must be -3, not 0. It also means the buffer needs at least one
        // channel.
        int v = b.at(f, 0);
        for (int c = 1; c < b.channels; ++c)
            v = largest ? std::max<int>(v, b.at(f, c)) : std::min<int>(v, b.at(f, c));
        level.push_back(v);
    }
    std::vector<std::vector<int>> levels{level};
    // Halving stops at two entries, so five frames give sizes 5, 3, 2, and a single frame keeps
    // its one-entry level.
    while (levels.back().size() > 2) {
        // A copy, because the padding below must not lengthen the level already stored in the
        // result.
        std::vector<int> below = levels.back();
        if (below.size() % 2) below.push_back(below.back());
        std::vector<int> next;
        for (std::size_t i = 0; i < below.size(); i += 2)
            next.push_back(largest ? std::max(below[i], below[i + 1]) : std::min(below[i], below[i + 1]));
        levels.push_back(next);
    }
    return levels;
}

} // namespace

class TestEnvelope : public QObject {
    Q_OBJECT

  private slots:
    void level_sizes_data() {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::newRow("one frame") << qint64(1) << QList<qint64>{1};
        QTest::newRow("two frames") << qint64(2) << QList<qint64>{2};
        QTest::newRow("three frames") << qint64(3) << QList<qint64>{3, 2};
        QTest::newRow("five frames") << qint64(5) << QList<qint64>{5, 3, 2};
        QTest::newRow("two hundred") << qint64(200) << QList<qint64>{200, 100, 50, 25, 13, 7, 4, 2};
        QTest::newRow("power of two") << qint64(256) << QList<qint64>{256, 128, 64, 32, 16, 8, 4, 2};
        // One frame past a power of two carries an odd entry through each halving: 257 is padded
        // to 258 and gives 129, then 65, and so on to 3 and 2, one level more than 256 frames
        // need.
        QTest::newRow("just above") << qint64(257) << QList<qint64>{257, 129, 65, 33, 17, 9, 5, 3, 2};
    }
    // Compares only the shape. The level count is checked first because a failed QCOMPARE leaves
    // the function, which keeps sizes[k] within range in the loop.
    void level_sizes() {
        QFETCH(qint64, frames);
        QFETCH(QList<qint64>, sizes);
        const Envelope e = Envelope::build(shared_of(test::Signal(8000, 1, frames)));
        QCOMPARE(e.minimum.size(), int(sizes.size()));
        QCOMPARE(e.maximum.size(), int(sizes.size()));
        for (int k = 0; k < e.minimum.size(); ++k) {
            QCOMPARE(e.minimum[k].size(), sizes[k]);
            QCOMPARE(e.maximum[k].size(), sizes[k]);
        }
    }

    // Every element of every level, whether read from the recording or stored, against
    // the pairwise definition; lengths around the stored levels' block of 64 frames.
    void levels_follow_the_pairing_rule_data() {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("channels");
        for (const qint64 n : {1, 2, 3, 63, 64, 65, 127, 129, 1000, 4097, 20001})
            for (const int c : {1, 2, 3})
                QTest::addRow("%lld frames, %d channels", n, c) << n << c;
    }
    // Builds the envelope once, then checks minimum and maximum separately against the reference.
    // Both sizes are compared before any indexing, and the first wrong element ends the row with
    // its level and position.
    void levels_follow_the_pairing_rule() {
        QFETCH(qint64, frames);
        QFETCH(int, channels);
        test::Signal s(8000, channels, frames);
        // The second argument differs for each row, since channels stay below 7: 63 frames with 2
        // channels give 443. A row gets the same value on every run.
        s.noise(30000, unsigned(frames * 7 + channels));
        const auto b = shared_of(s);
        const Envelope e = Envelope::build(b);
        for (const bool largest : {false, true}) {
            const auto expected = reference_levels(*b, largest);
            const EnvelopeLevels& got = largest ? e.maximum : e.minimum;
            QCOMPARE(got.size(), int(expected.size()));
            for (int k = 0; k < got.size(); ++k) {
                const EnvelopeLevel level = got[k];
                QCOMPARE(level.size(), qint64(expected[std::size_t(k)].size()));
                for (qint64 i = 0; i < level.size(); ++i)
                    if (level[i] != expected[std::size_t(k)][std::size_t(i)])
                        QFAIL(qPrintable(QStringLiteral("%1 level %2 element %3: %4, expected %5")
                                             .arg(largest ? "maximum" : "minimum")
                                             .arg(k)
                                             .arg(i)
                                             .arg(level[i])
                                             .arg(expected[std::size_t(k)][std::size_t(i)])));
            }
        }
    }

    void peak_data() {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("peak");
        QTest::newRow("silent") << 5000 << 0 << 0;
        QTest::newRow("positive") << 5000 << 1234 << 1234;
        // The magnitude 32768 does not fit in a signed 16-bit integer, so the peak has to be
        // computed and held in a wider type.
        QTest::newRow("negative full scale counts as 32768") << 5000 << -32768 << 32768;
        QTest::newRow("short recording") << 2 << -32768 << 32768;
        QTest::newRow("unstored levels only") << 40 << 32767 << 32767;
    }
    void peak() {
        QFETCH(int, frames);
        QFETCH(int, value);
        QFETCH(int, peak);
        // Quiet noise with one sample of `value` on the second channel of the last frame.
        test::Signal s(8000, 2, frames);
        // Skipped for the silent row, where even quiet noise would raise the expected peak of 0.
        if (value != 0) s.noise(20, 3);
        s.samples.back() = std::int16_t(value);
        QCOMPARE(Envelope::build(shared_of(s)).peak, peak);
    }

    // A null recording is valid input: the result has no levels at all, not one empty level, and
    // its peak is 0.
    void no_recording_has_no_levels() {
        const Envelope e = Envelope::build(nullptr);
        QVERIFY(e.minimum.empty());
        QVERIFY(e.maximum.empty());
        QCOMPARE(e.peak, 0);
    }

    void viewport_limits_data() {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("span");
        QTest::addColumn<double>("clamped_left");
        QTest::addColumn<double>("clamped_span");
        QTest::newRow("inside") << qint64(1000) << 100.0 << 200.0 << 100.0 << 200.0;
        // The 32-frame minimum applies only while the recording is that long; the 20-frame row
        // below expects the whole recording instead.
        QTest::newRow("span below 32 frames") << qint64(1000) << 100.0 << 5.0 << 100.0 << 32.0;
        QTest::newRow("span beyond the recording") << qint64(1000) << 100.0 << 5000.0 << 0.0 << 1000.0;
        QTest::newRow("before the start") << qint64(1000) << -50.0 << 200.0 << 0.0 << 200.0;
        // The span is kept and the left edge moves: 900 + 200 would end at 1100, so left becomes
        // 1000 - 200 = 800.
        QTest::newRow("past the end") << qint64(1000) << 900.0 << 200.0 << 800.0 << 200.0;
        QTest::newRow("short recording shows whole") << qint64(20) << 3.0 << 4.0 << 0.0 << 20.0;
        QTest::newRow("fractional left kept") << qint64(1000) << 10.25 << 64.5 << 10.25 << 64.5;
        QTest::newRow("empty recording is one frame") << qint64(0) << 0.0 << 0.0 << 0.0 << 1.0;
        // NaN and infinity must not leak into the result; this request falls back to the whole
        // recording.
        QTest::newRow("non-finite request") << qint64(1000) << qQNaN() << qInf() << 0.0 << 1000.0;
    }
    void viewport_limits() {
        QFETCH(qint64, frames);
        QFETCH(double, left);
        QFETCH(double, span);
        QFETCH(double, clamped_left);
        QFETCH(double, clamped_span);
        const Viewport v = Viewport{left, span}.clamped(frames);
        QCOMPARE(v.left, clamped_left);
        QCOMPARE(v.span, clamped_span);
    }

    // frame_for(x_for(f)) gives back f for every whole frame, at any zoom and offset.
    void coordinate_round_trip_data() {
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("span");
        QTest::addColumn<double>("plot_width");
        QTest::newRow("32 frames over 1000 px") << 100.0 << 32.0 << 1000.0;
        QTest::newRow("fractional left") << 1234.37 << 777.5 << 998.0;
        // Roughly 1900 frames share each pixel here, so the round trip works only if x keeps its
        // fraction.
        QTest::newRow("more frames than pixels") << 0.0 << 48000.0 * 60 << 1498.0;
        QTest::newRow("one-pixel plot") << 5.0 << 50.0 << 1.0;
    }
    void coordinate_round_trip() {
        QFETCH(double, left);
        QFETCH(double, span);
        QFETCH(double, plot_width);
        const Viewport v{left, span};
        // Ten frames beyond either edge are included, so the mapping must also hold outside the
        // visible range.
        const qint64 first = qint64(left) - 10;
        const qint64 last = qint64(left + span) + 10;
        // Limits long ranges to about 5000 probes: the 2,880,000-frame row steps by 576. The lower
        // bound of 1 keeps the loop advancing when the division gives 0, as with the 52-frame
        // range of the first row.
        const qint64 step = std::max<qint64>(1, (last - first) / 5000);
        for (qint64 f = first; f <= last; f += step)
            if (v.frame_for(v.x_for(double(f), 18.0, plot_width), 18.0, plot_width) != f)
                QFAIL(qPrintable(QStringLiteral("frame %1 does not come back").arg(f)));
    }

    void frame_for_rounds_half_to_even_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<qint64>("frame");
        // left 0, 10 frames over a 10 px plot at x = 18: one frame per pixel.
        QTest::newRow("2.5 -> 2") << 20.5 << qint64(2);
        // Paired with the row above, this tells half-to-even from other rules: rounding halves up
        // would turn 2.5 into 3, and truncation would turn 3.5 into 3.
        QTest::newRow("3.5 -> 4") << 21.5 << qint64(4);
        QTest::newRow("3.4 -> 3") << 21.4 << qint64(3);
        // (8 - 18) pixels at one frame per pixel is -10; keeping the result within the recording
        // is left to the caller.
        QTest::newRow("left of the plot is not clamped") << 8.0 << qint64(-10);
    }
    void frame_for_rounds_half_to_even() {
        QFETCH(double, x);
        QFETCH(qint64, frame);
        QCOMPARE(Viewport({0.0, 10.0}).frame_for(x, 18.0, 10.0), frame);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it
// supplies the meta-object code for a Q_OBJECT class defined in a source file.
QTEST_GUILESS_MAIN(TestEnvelope)
#include "tst_envelope.moc"
