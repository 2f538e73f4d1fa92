#include "core/spectrum.h"
#include "wav_fixture.h"

#include <QtTest>

#include <cmath>
#include <complex>

using namespace pelmora;

namespace {

using Rgb = std::array<std::uint8_t, 3>;

Rgb pixel(const SpectrumPixels& p, int x, int y) {
    const std::uint8_t* px = p.pixel(x, y);
    return {px[0], px[1], px[2]};
}

QString text(const Rgb& c) {
    return QStringLiteral("(%1, %2, %3)").arg(c[0]).arg(c[1]).arg(c[2]);
}

// Level in dB of bin k of column j, straight from the definition: a plain DFT of the
// symmetric-Hann-windowed frames centred on j·hop (zeros outside the recording), the
// loudest channel, normalised to 16-bit full scale, floored at 1e-7.
double reference_level(const SampleBuffer& b, const SpectrumLayout& l, int j, int k) {
    const int m = l.window;
    double window_sum = 0.0;
    for (int n = 0; n < m; ++n)
        window_sum += 0.5 - 0.5 * std::cos(2.0 * M_PI * n / (m - 1));
    double loudest = 0.0;
    for (int c = 0; c < b.channels; ++c) {
        std::complex<double> sum = 0.0;
        for (int n = 0; n < m; ++n) {
            const qint64 f = qint64(j) * l.hop - m / 2 + n;
            if (f < 0 || f >= b.frames()) continue;
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * n / (m - 1));
            sum += double(b.at(f, c)) * w * std::polar(1.0, -2.0 * M_PI * double((qint64(k) * n) % m) / m);
        }
        loudest = std::max(loudest, std::abs(sum));
    }
    return 20.0 * std::log10(std::max(loudest * 2.0 / window_sum / 32768.0, 1e-7));
}

} // namespace

class TestSpectrum : public QObject {
    Q_OBJECT

  private slots:
    void layout_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("hop");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        // Window lengths for the common rates (one second each).
        const int rates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
        const int windows[] = {512, 512, 1024, 1024, 2048, 2048, 2048, 4096, 4096};
        for (int i = 0; i < 9; ++i)
            QTest::addRow("%d Hz", rates[i]) << rates[i] << qint64(rates[i]) << windows[i] << windows[i] / 8
                                             << 1 + rates[i] / (windows[i] / 8) << windows[i] / 2 + 1;
        QTest::newRow("one frame") << 16000 << qint64(1) << 1024 << 128 << 1 << 513;
        QTest::newRow("16 kHz, 10 s") << 16000 << qint64(160000) << 1024 << 128 << 1251 << 513;
        QTest::newRow("48 kHz, 200 s: the hop grows")
            << 48000 << qint64(9600000) << 4096 << 1200 << 8001 << 2049;
        QTest::newRow("48 kHz, 60 min") << 48000 << qint64(172800000) << 4096 << 21600 << 8001 << 2049;
        QTest::newRow("very low rate: shortest window") << 1000 << qint64(1000) << 128 << 16 << 63 << 65;
        QTest::newRow("very high rate: longest window")
            << 192000 << qint64(192000) << 4096 << 512 << 376 << 2049;
    }
    void layout() {
        QFETCH(int, rate);
        QFETCH(qint64, frames);
        QFETCH(int, window);
        QFETCH(int, hop);
        QFETCH(int, columns);
        QFETCH(int, rows);
        const SpectrumLayout l = spectrum_layout(frames, rate);
        QCOMPARE(l.window, window);
        QCOMPARE(l.hop, hop);
        QCOMPARE(l.columns, columns);
        QCOMPARE(l.rows, rows);
    }

    void palette_data() {
        QTest::addColumn<float>("level");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::newRow("floor, -140 dB") << -140.0f << 0 << 0 << 0;
        QTest::newRow("-110 dB is black") << -110.0f << 0 << 0 << 0;
        // The stops sit every 95/8 dB from -110 dB.
        const int stops[9][3] = {{0, 0, 0},     {10, 5, 20},  {37, 10, 62},   {87, 12, 111},  {157, 7, 87},
                                 {224, 23, 34}, {255, 96, 7}, {255, 216, 61}, {255, 250, 202}};
        for (int k = 1; k < 9; ++k)
            QTest::addRow("stop %d", k)
                << float(-110.0 + 11.875 * k) << stops[k][0] << stops[k][1] << stops[k][2];
        QTest::newRow("-62.5 dB, position 0.5") << -62.5f << 157 << 7 << 87;
        // Halfway between stops 0 and 1: (5, 2.5, 10) truncates, never rounds.
        QTest::newRow("truncated, not rounded") << float(-110.0 + 95.0 / 16) << 5 << 2 << 10;
        // Position 0.9375, halfway between stops 7 and 8: (255, 233, 131.5).
        QTest::newRow("between the last stops") << float(-110.0 + 95.0 * 15 / 16) << 255 << 233 << 131;
        QTest::newRow("-15 dB is the last stop") << -15.0f << 255 << 250 << 202;
        QTest::newRow("above full scale") << 6.0f << 255 << 250 << 202;
    }
    void palette() {
        QFETCH(float, level);
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        QCOMPARE(text(heat_color(level)), text(Rgb{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)}));
    }

    void image_size_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("one frame") << 16000 << qint64(1) << 1 << 1 << 513;
        QTest::newRow("16 kHz, 10 s") << 16000 << qint64(160000) << 1 << 1251 << 513;
        QTest::newRow("stereo 8 kHz, odd width") << 8000 << qint64(8001) << 2 << 126 << 257;
    }
    void image_size() {
        QFETCH(int, rate);
        QFETCH(qint64, frames);
        QFETCH(int, channels);
        QFETCH(int, width);
        QFETCH(int, height);
        test::Signal s(rate, channels, frames);
        s.noise(1000, 5);
        const SpectrumPixels p = spectrum_pixels(buffer_of(s), rate);
        QCOMPARE(p.width, width);
        QCOMPARE(p.height, height);
        QVERIFY(p.stride >= 3 * width);
        QCOMPARE(p.stride % 4, 0);
        QCOMPARE(p.rgb.size(), std::size_t(p.stride) * std::size_t(height));
    }

    void silence_is_black() {
        const SpectrumPixels p = spectrum_pixels(buffer_of(test::Signal(16000, 2, 20000)), 16000);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (pixel(p, x, y) != Rgb{0, 0, 0})
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
    }

    // Every cell against a plain DFT of the definition (a stereo recording of tones and
    // noise, the channels different): window, centring, zero extension at both ends,
    // loudest channel, normalisation, orientation and palette. Cells whose level lies
    // right on a colour step may differ by one.
    void cells_follow_the_definition() {
        test::Signal s(8000, 2, 3000);
        s.noise(300, 11).tone(0, 3000, 1000, 20000, 0).tone(500, 2500, 2500, 3000, 1);
        const SampleBuffer b = buffer_of(s);
        const SpectrumPixels p = spectrum_pixels(b, 8000);
        const SpectrumLayout& l = p.layout;
        QCOMPARE(p.width, 47);
        int off_by_one = 0;
        for (int j = 0; j < p.width; ++j)
            for (int k = 0; k < l.rows; ++k) {
                const Rgb want = heat_color(float(reference_level(b, l, j, k)));
                const Rgb got = pixel(p, j, l.rows - 1 - k);
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(int(got[std::size_t(c)]) - int(want[std::size_t(c)]));
                    if (d > 1)
                        QFAIL(qPrintable(QStringLiteral("column %1 bin %2: %3, expected %4")
                                             .arg(j)
                                             .arg(k)
                                             .arg(text(got), text(want))));
                    off_by_one += d;
                }
            }
        QVERIFY2(off_by_one < p.width * l.rows / 100, qPrintable(QString::number(off_by_one)));
    }

    // A full-scale sine on a bin reads about 0 dB, in that bin's row counted from the
    // bottom; far from it the rows stay dark.
    void full_scale_tone_reads_zero_db() {
        test::Signal s(16000, 1, 16000);
        s.tone(0, 16000, 1000.0, 32767); // bin 64 of 1024 at 16 kHz
        const SpectrumPixels p = spectrum_pixels(buffer_of(s), 16000);
        const int row = p.height - 1 - 64;
        QCOMPARE(text(pixel(p, 60, row)), text(Rgb{255, 250, 202}));
        QCOMPARE(text(pixel(p, 60, p.height - 1 - 300)), text(Rgb{0, 0, 0}));
        QCOMPARE(text(pixel(p, 60, 0)), text(Rgb{0, 0, 0}));
    }

    // Column j is centred on frame j·hop: a click shows only in the columns whose window
    // reaches it (128·j − 512 ≤ 5000 < 128·j + 512, so j = 36 … 43; in column 43 it
    // falls 8 frames into the window, where the window is too small to lift it above
    // -110 dB).
    void columns_are_centred_on_their_frame() {
        test::Signal s(16000, 1, 16000);
        s.set(5000, 30000);
        const SpectrumPixels p = spectrum_pixels(buffer_of(s), 16000);
        const int mid_row = p.height / 2;
        for (int j = 30; j <= 50; ++j) {
            const bool lit = pixel(p, j, mid_row) != Rgb{0, 0, 0};
            QVERIFY2(lit == (j >= 36 && j <= 42), qPrintable(QStringLiteral("column %1").arg(j)));
        }
    }

    // The wide instructions must give the very bytes of the portable ones: every level
    // from silence to full scale (tones at amplitudes a few dB apart, their window
    // leakage filling the levels between), mono and stereo, and widths that end a group
    // on a whole block of eight columns, one past it, or between.
    void wide_code_matches_portable_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<qint64>("frames");
        QTest::addRow("48 kHz mono") << 48000 << 1 << qint64(48000 * 3);
        QTest::addRow("44.1 kHz stereo") << 44100 << 2 << qint64(44100 * 2 + 17);
        QTest::addRow("8 kHz, 47 columns") << 8000 << 1 << qint64(64 * 46 + 5);
        QTest::addRow("8 kHz, 136 columns") << 8000 << 2 << qint64(64 * 135);
        QTest::addRow("8 kHz, 137 columns") << 8000 << 1 << qint64(64 * 136 + 63);
        QTest::addRow("8 kHz, 257 columns") << 8000 << 1 << qint64(64 * 256);
        QTest::addRow("16 kHz, three channels") << 16000 << 3 << qint64(16000 + 3);
        QTest::addRow("one frame") << 16000 << 1 << qint64(1);
        QTest::addRow("one stereo frame") << 16000 << 2 << qint64(1);
    }
    void wide_code_matches_portable() {
        if (!spectrum_has_wide_code()) QSKIP("This processor has no AVX2: only the portable code runs here.");
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(qint64, frames);
        test::Signal s(rate, channels, frames);
        s.noise(3, 5);
        const qint64 part = std::max<qint64>(1, frames / 24);
        for (int i = 0; i < 24; ++i) {
            const double amplitude = 32767.0 * std::pow(10.0, -i * 4.5 / 20.0);
            s.tone(i * part, std::min(frames, (i + 1) * part + part / 2), 150.0 + 97.0 * i, amplitude,
                   i % channels);
        }
        if (frames > 1) s.set(frames / 2, 32767);
        const SampleBuffer b = buffer_of(s);
        const SpectrumPixels wide = spectrum_pixels(b, rate, SpectrumCode::Fastest);
        const SpectrumPixels portable = spectrum_pixels(b, rate, SpectrumCode::Portable);
        QCOMPARE(wide.width, portable.width);
        QCOMPARE(wide.stride, portable.stride);
        for (int y = 0; y < wide.height; ++y)
            for (int x = 0; x < wide.width; ++x)
                if (pixel(wide, x, y) != pixel(portable, x, y))
                    QFAIL(qPrintable(QStringLiteral("x %1, y %2: %3, portable %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(text(pixel(wide, x, y)), text(pixel(portable, x, y)))));
        QVERIFY(std::equal(wide.rgb.data(), wide.rgb.data() + wide.rgb.size(), portable.rgb.data()));
    }

    // Groups made side by side meet at their boundaries; each group's last pixels must
    // survive the next group's work and the other way round, with either code, and
    // more threads than groups still make the image whole. Laid out as PNG scanlines,
    // with a row's pixels one byte in and no padding, the same pixels come out and each
    // row's leading byte is zero (filter None).
    void thread_counts_give_the_same_bytes_data() {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("scanlines");
        QTest::addRow("2 threads, wide") << 2 << int(SpectrumCode::Fastest) << false;
        QTest::addRow("3 threads, wide") << 3 << int(SpectrumCode::Fastest) << false;
        QTest::addRow("3 threads, portable") << 3 << int(SpectrumCode::Portable) << false;
        QTest::addRow("a thread per group, wide") << 6 << int(SpectrumCode::Fastest) << false;
        QTest::addRow("more threads than groups, portable") << 9 << int(SpectrumCode::Portable) << false;
        QTest::addRow("automatic, wide") << 0 << int(SpectrumCode::Fastest) << false;
        QTest::addRow("scanlines, 3 threads, wide") << 3 << int(SpectrumCode::Fastest) << true;
        QTest::addRow("scanlines, 2 threads, portable") << 2 << int(SpectrumCode::Portable) << true;
    }
    void thread_counts_give_the_same_bytes() {
        QFETCH(int, threads);
        QFETCH(int, code);
        QFETCH(bool, scanlines);
        // 8 kHz: 64-frame hops, so 678 columns, five whole groups of 128 and a part one.
        test::Signal s(8000, 1, 64 * 677 + 10);
        s.noise(50, 7).speech(2000, 40000, 12000, 4);
        const SampleBuffer b = buffer_of(s);
        const SpectrumPixels one = spectrum_pixels(b, 8000, SpectrumCode(code), 1);
        const SpectrumPixels many =
            spectrum_pixels(b, 8000, SpectrumCode(code), threads,
                            scanlines ? SpectrumRows::PngScanlines : SpectrumRows::Aligned);
        QCOMPARE(one.width, 678);
        QCOMPARE(many.width, one.width);
        for (int y = 0; y < one.height; ++y)
            for (int x = 0; x < one.width; ++x)
                if (pixel(many, x, y) != pixel(one, x, y))
                    QFAIL(qPrintable(QStringLiteral("x %1, y %2: %3, one thread %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(text(pixel(many, x, y)), text(pixel(one, x, y)))));
        if (scanlines) {
            QCOMPARE(many.stride, qsizetype(3 * 678 + 1));
            QCOMPARE(many.rgb.size(), std::size_t(many.stride) * std::size_t(many.height));
            for (int y = 0; y < many.height; ++y)
                QCOMPARE(int(many.rgb[std::size_t(y) * std::size_t(many.stride)]), 0);
        } else {
            QCOMPARE(many.stride, one.stride);
            QVERIFY(std::equal(one.rgb.data(), one.rgb.data() + one.rgb.size(), many.rgb.data()));
        }
    }

    void silent_channel_changes_nothing() {
        test::Signal mono(16000, 1, 12000);
        mono.speech(1000, 11000, 9000, 3).noise(40, 2);
        test::Signal stereo(16000, 2, 12000);
        for (qint64 f = 0; f < 12000; ++f)
            stereo.samples[std::size_t(2 * f + 1)] = mono.samples[std::size_t(f)];
        const SpectrumPixels a = spectrum_pixels(buffer_of(mono), 16000);
        const SpectrumPixels b = spectrum_pixels(buffer_of(stereo), 16000);
        QCOMPARE(a.width, b.width);
        QCOMPARE(a.height, b.height);
        QVERIFY(std::equal(a.rgb.data(), a.rgb.data() + a.rgb.size(), b.rgb.data()));
    }
};

QTEST_GUILESS_MAIN(TestSpectrum)
#include "tst_spectrum.moc"
