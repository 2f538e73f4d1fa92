/*
 * Checks sample-rate conversion and 16-bit dithering against values worked out independently.
 * Tones are generated at the source rate, fed to a Resampler in blocks, flushed with finish, and
 * compared with the same tone generated directly at the target rate. The dither tests rest on the
 * seed: equal seeds must give equal noise, while one object's noise and clip count run on from
 * call to call.
 */
#include "core/resample.h"
#include "core/types.h"

#include <QTest>

#include <cmath>
#include <numbers>
#include <vector>

using namespace pelmora;

namespace {

// Samples are interleaved, on the 16-bit scale. Channel c is shifted by c radians, so output with
// its channels mixed up would fail the comparison.
std::vector<float> sine(double hz, double rate, qint64 frames, int channels, double amplitude) {
    std::vector<float> out(std::size_t(frames * channels));
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[std::size_t(i * channels + c)] =
                float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate + c));
    return out;
}

// block counts frames, not samples, and must be above zero or the loop never advances. The last
// call takes what remains: 22050 frames in blocks of 997 make 22 full blocks and one of 116.
// finish may only follow the last block.
std::vector<float> resample(const std::vector<float>& in, double from, double to, int channels,
                            std::size_t block) {
    Resampler r(from, to, channels);
    std::vector<float> out;
    const std::size_t frames = in.size() / std::size_t(channels);
    for (std::size_t at = 0; at < frames; at += block)
        r.process(in.data() + at * std::size_t(channels), std::min(block, frames - at), out);
    r.finish(out);
    return out;
}

} // namespace

class TestResample : public QObject {
    Q_OBJECT

  private slots:
    void a_tone_keeps_its_shape_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("block");
        QTest::newRow("48k to 16k mono, one block") << 48000.0 << 16000.0 << 1 << 0;
        QTest::newRow("44.1k to 22.05k stereo, small blocks") << 44100.0 << 22050.0 << 2 << 997;
        QTest::newRow("8k to 48k mono, odd blocks") << 8000.0 << 48000.0 << 1 << 333;
        QTest::newRow("48k to 44.1k stereo") << 48000.0 << 44100.0 << 2 << 4096;
    }
    void a_tone_keeps_its_shape() {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, channels);
        QFETCH(int, block);
        const qint64 frames = qint64(from * 0.5);
        const auto in = sine(1000.0, from, frames, channels, 20000.0);
        const auto out =
            resample(in, from, to, channels, block > 0 ? std::size_t(block) : std::size_t(frames));

        // The whole signal comes out, the filter's delay absorbed.
        const qint64 made = qint64(out.size()) / channels;
        QVERIFY2(std::abs(made - Resampler::output_frames(frames, from, to)) <= 1,
                 qPrintable(QString::number(made)));

        // Away from the ends, where the filter sees silence beyond the signal, the output is the
        // same tone at the new rate, far below 16-bit resolution in error.
        const auto want = sine(1000.0, to, made, channels, 20000.0);
        double signal = 0, error = 0;
        // Only the middle 80% is compared: 8000 output frames give 800 to 7199.
        for (qint64 i = made / 10; i < made * 9 / 10; ++i)
            for (int c = 0; c < channels; ++c) {
                const double w = want[std::size_t(i * channels + c)];
                const double d = out[std::size_t(i * channels + c)] - w;
                signal += w * w;
                error += d * d;
            }
        // Both sums are powers, so 100 dB puts the error 100,000 times below the tone in
        // amplitude, about 0.2 of a 16-bit step here.
        QVERIFY2(10 * std::log10(signal / error) > 100,
                 qPrintable(QString::number(10 * std::log10(signal / error))));
    }

    void streaming_in_blocks_equals_one_call() {
        const auto in = sine(440.0, 44100, 30000, 2, 12000.0);
        // The vectors must match exactly, not nearly. 30000 frames in blocks of 1234 are 24 full
        // calls and one of 384, so block borders may leave no trace.
        QCOMPARE(resample(in, 44100, 16000, 2, 1234), resample(in, 44100, 16000, 2, 30000));
    }

    void impossible_rates_are_refused() {
        QVERIFY_THROWS_EXCEPTION(Failure, [] { Resampler r(0, 16000, 1); }());
        QVERIFY_THROWS_EXCEPTION(Failure, [] { Resampler r(16000, 16000, 0); }());
    }

    void dither_is_repeatable_small_and_unbiased() {
        Tpdf16 a(42), b(42), c(43);
        double sum = 0;
        bool differs = false;
        const int n = 200000;
        for (int i = 0; i < n; ++i) {
            // Plain rounding would give 100 every time, a mean off by 0.25; only working dither
            // brings the mean within 0.01.
            const double v = 100.25;
            const qint16 x = a.quantize(v);
            QCOMPARE(x, b.quantize(v));
            // Once a difference is found the short circuit stops drawing from c, which is all the
            // check needs.
            differs = differs || x != c.quantize(v);
            // ±1 LSB of triangular noise moves a value at most to a neighbouring integer.
            QVERIFY(x >= 99 && x <= 101);
            sum += x;
        }
        QVERIFY(differs);
        QVERIFY2(std::abs(sum / n - 100.25) < 0.01, qPrintable(QString::number(sum / n)));
        QCOMPARE(a.clipped(), 0);
    }

    // The block form: the same kind of noise after the scale, repeatable, and clipping counted.
    void dither_in_blocks() {
        std::vector<float> values(50000);
        // The ramp runs from -19999.75 to 19980.25 in steps of 20. Halved, each value lies 0.125
        // above an integer, so rounding without noise would show up as a mean error of -0.125.
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = float(i % 2000) * 20.0f - 20000.0f + 0.25f;
        values[7] = 40000.0f;
        std::vector<qint16> a(values.size()), b(values.size());
        Tpdf16 first(9), second(9);
        first.quantize(values.data(), values.size(), 0.5, a.data());
        second.quantize(values.data(), values.size(), 0.5, b.data());
        QCOMPARE(a, b);
        QCOMPARE(first.clipped(), 0); // 40,000 × 0.5 fits
        double sum = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double want = double(values[i]) * 0.5;
            // One step of noise plus half a step of rounding.
            QVERIFY(std::abs(a[i] - want) <= 1.5);
            sum += a[i] - want;
        }
        QVERIFY2(std::abs(sum / double(values.size())) < 0.01, qPrintable(QString::number(sum)));
        Tpdf16 loud(9);
        // Doubled, the ramp itself passes full scale at both ends, so more than the single value
        // at index 7 is counted.
        loud.quantize(values.data(), values.size(), 2.0, a.data());
        QCOMPARE(a[7], qint16(32767));
        QVERIFY(loud.clipped() > 1);
    }

    void values_beyond_full_scale_are_clipped_and_counted() {
        Tpdf16 d(7);
        QCOMPARE(d.quantize(40000.0), qint16(32767));
        QCOMPARE(d.quantize(-50000.0), qint16(-32768));
        QCOMPARE(d.clipped(), 2);
        // Full scale itself is not a clip, even where dither would step past it.
        for (int i = 0; i < 100; ++i) {
            // A 24-bit peak of 0x7FFFFF is 32767.996 in 16-bit units: full scale, not beyond it.
            QVERIFY(d.quantize(32767.996) >= 32766);
            QVERIFY(d.quantize(32767.0) >= 32766);
            QVERIFY(d.quantize(-32768.0) <= -32767);
        }
        QCOMPARE(d.clipped(), 2);
    }
};

QTEST_GUILESS_MAIN(TestResample)
#include "tst_resample.moc"
