#include "core/noise.h"
#include "core/numeric.h"
#include "wav_fixture.h"

#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <random>

using namespace pelmora;
using namespace pelmora::test;

namespace {

std::vector<std::int32_t> magnitudes(const Signal& s) {
    std::vector<std::int32_t> m(s.samples.size());
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = std::abs(std::int32_t(s.samples[i]));
    return m;
}

// Room tone whose magnitude never exceeds 20.
Signal room_tone(int rate, qint64 frames, int channels = 1) {
    Signal s(rate, channels, frames);
    s.noise(20, 3);
    return s;
}

void burst(Signal& s, qint64 from, qint64 length, std::int16_t value) {
    for (qint64 f = from; f < from + length; ++f)
        s.set(f, (f % 2) ? value : std::int16_t(-value));
}

int largest(const Signal& s) {
    int m = 0;
    for (auto v : s.samples)
        m = std::max(m, std::abs(int(v)));
    return m;
}

// The metering read plainly, one frame and one sorted window at a time, as a check on
// the incremental windows, skipped quiet blocks and block slices of the real one.
struct Plain {
    int peak = 0;
    int clicks = 0;
    std::vector<std::int32_t> kept;
};

Plain plain_rejection(std::vector<std::int32_t> e, qint64 rate) {
    const qint64 L = qint64(e.size());
    Plain out{*std::max_element(e.begin(), e.end()), 0, e};
    const qint64 C = std::max<qint64>(1, (rate * 5 + 999) / 1000);
    if (L < 4 * C) return out;
    const qint64 H = std::max<qint64>(C, qint64(round_half_even(double(rate) * 5 / 100)));
    const qint64 S = std::max<qint64>(1, qint64(round_half_even(double(rate) / 100)));
    const qint64 Z = (rate * CLICK_MAX_MS + 999) / 1000 + S / 2;
    std::vector<double> att, rel;
    for (qint64 c = 0; c < L; c += S) {
        std::vector<double> v;
        for (qint64 n = std::max<qint64>(0, c - Z - H); n < std::max<qint64>(0, c - Z); ++n)
            v.push_back(e[n]);
        for (qint64 n = std::min(L, c + Z); n < std::min(L, c + Z + H); ++n)
            v.push_back(e[n]);
        if (v.empty()) v.assign(e.begin(), e.end());
        const double b = percentile(v, 90);
        att.push_back(std::max(3 * b, b + 40));
        rel.push_back(std::max(1.5 * b, b + 20));
    }
    const auto at = [&](const std::vector<double>& lv, qint64 n) {
        const qint64 k = n / S;
        if (k + 1 >= qint64(lv.size())) return lv.back();
        return (lv[k + 1] - lv[k]) / double(S) * double(n - k * S) + lv[k];
    };
    std::vector<std::pair<qint64, qint64>> groups;
    for (qint64 n = 0; n < L;) {
        if (!(e[n] > at(rel, n))) {
            ++n;
            continue;
        }
        const qint64 s0 = n;
        while (n < L && e[n] > at(rel, n))
            ++n;
        if (!groups.empty() && s0 - groups.back().second <= C)
            groups.back().second = n;
        else
            groups.push_back({s0, n});
    }
    for (const auto& [b, t] : groups) {
        bool high = false;
        double F = 1e300;
        for (qint64 n = b; n < t; ++n) {
            high = high || e[n] > at(att, n);
            F = std::min(F, at(att, n));
        }
        bool quiet = b >= C && t + C <= L;
        for (qint64 n = b - C; quiet && n < b; ++n)
            quiet = e[n] <= F;
        for (qint64 n = t; quiet && n < t + C; ++n)
            quiet = e[n] <= F;
        if (high && (t - b) * 1000 < rate * CLICK_MAX_MS && quiet) {
            ++out.clicks;
            for (qint64 n = b; n < t; ++n)
                out.kept[n] = -1;
        }
    }
    out.peak = *std::max_element(out.kept.begin(), out.kept.end());
    return out;
}

OutsideMetrics plain_metrics(const SampleBuffer& b, qint64 start, qint64 end, int rate) {
    OutsideMetrics m;
    qint64 sum = 0, count = 0, excursion = 0, frames = 0;
    const qint64 B = std::max<qint64>(1, qint64(round_half_even(double(rate) / 100)));
    for (const auto& [first, last] : {std::pair{qint64(0), start}, std::pair{end, b.frames()}}) {
        if (first >= last) continue;
        std::vector<std::int32_t> e;
        for (qint64 f = first; f < last; ++f) {
            std::int32_t loudest = 0;
            for (int c = 0; c < b.channels; ++c) {
                loudest = std::max(loudest, std::abs(std::int32_t(b.at(f, c))));
                sum += std::abs(std::int32_t(b.at(f, c)));
                ++count;
            }
            e.push_back(loudest);
        }
        const Plain p = plain_rejection(e, rate);
        m.raw_peak = std::max(m.raw_peak.value_or(0), *std::max_element(e.begin(), e.end()));
        m.peak = std::max(m.peak.value_or(0), p.peak);
        m.ignored_clicks += p.clicks;
        for (qint64 s0 = 0; s0 < qint64(e.size()); s0 += B) {
            std::int32_t P = -1;
            qint64 K = 0;
            for (qint64 n = s0; n < std::min<qint64>(qint64(e.size()), s0 + B); ++n) {
                P = std::max(P, p.kept[n]);
                K += p.kept[n] >= 0;
            }
            excursion += P * K;
            frames += K;
        }
    }
    m.mean_absolute = double(sum) / double(count);
    m.average = frames > 0 ? double(excursion) / double(frames) : *m.mean_absolute;
    return m;
}

} // namespace

class TestNoise : public QObject {
    Q_OBJECT

  private slots:
    // Excursions in room tone: which are ignored as clicks and which stay.
    void click_rejection_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<QList<qint64>>("starts"); // bursts of `length` frames of 5,000
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("ignored");
        QTest::addColumn<qint64>("dropped"); // frames left out: whole groups, gaps included

        const qint64 second2 = 88200; // 2 s at 44,100 Hz
        // 1 ms in the middle of 2 s.
        QTest::newRow("isolated click")
            << 44100 << second2 << QList<qint64>{44100} << qint64(44) << 1 << qint64(44);
        QTest::newRow("100 ms burst")
            << 44100 << second2 << QList<qint64>{44100} << qint64(4410) << 0 << qint64(0);
        // 80 ms at 8,000 Hz is 640 frames: one frame less is a click, exactly 80 ms is not.
        QTest::newRow("79.9 ms") << 8000 << qint64(16000) << QList<qint64>{8000} << qint64(639) << 1
                                 << qint64(639);
        QTest::newRow("80 ms") << 8000 << qint64(16000) << QList<qint64>{8000} << qint64(640) << 0
                               << qint64(0);
        // The flank is 221 frames at 44,100 Hz: a click needs that much quiet inside the part.
        QTest::newRow("in the first 5 ms")
            << 44100 << second2 << QList<qint64>{100} << qint64(44) << 0 << qint64(0);
        QTest::newRow("full flank before")
            << 44100 << second2 << QList<qint64>{221} << qint64(44) << 1 << qint64(44);
        QTest::newRow("in the last 5 ms")
            << 44100 << second2 << QList<qint64>{second2 - 44 - 220} << qint64(44) << 0 << qint64(0);
        QTest::newRow("full flank after")
            << 44100 << second2 << QList<qint64>{second2 - 44 - 221} << qint64(44) << 1 << qint64(44);
        // 3 ms apart (132 frames, within one flank): one group from the first click's
        // start to the second's end, one click.
        QTest::newRow("two clicks 3 ms apart")
            << 44100 << second2 << QList<qint64>{44100, 44276} << qint64(44) << 1 << qint64(220);
        // 10 ms apart (441 frames, more than a flank): two clicks.
        QTest::newRow("two clicks 10 ms apart")
            << 44100 << second2 << QList<qint64>{44100, 44585} << qint64(44) << 2 << qint64(88);
        // Ticks 4 ms apart make one excursion group: under 80 ms it is one click, over
        // 80 ms it is repeated activity and stays.
        QList<qint64> rattle;
        for (int i = 0; i < 19; ++i)
            rattle.append(44100 + i * 176);
        QTest::newRow("rattle of 72.8 ms")
            << 44100 << second2 << rattle << qint64(44) << 1 << qint64(18 * 176 + 44);
        rattle.append(44100 + 19 * 176);
        rattle.append(44100 + 20 * 176);
        QTest::newRow("rattle of 80.8 ms") << 44100 << second2 << rattle << qint64(44) << 0 << qint64(0);
        // Parts shorter than four flanks (884 frames at 44,100 Hz) are never cleaned.
        QTest::newRow("part of 883 frames")
            << 44100 << qint64(883) << QList<qint64>{420} << qint64(44) << 0 << qint64(0);
        QTest::newRow("part of 884 frames")
            << 44100 << qint64(884) << QList<qint64>{420} << qint64(44) << 1 << qint64(44);
    }
    void click_rejection() {
        QFETCH(int, rate);
        QFETCH(qint64, frames);
        QFETCH(QList<qint64>, starts);
        QFETCH(qint64, length);
        QFETCH(int, ignored);
        QFETCH(qint64, dropped);

        Signal quiet = room_tone(rate, frames);
        Signal s = quiet;
        for (qint64 from : starts)
            burst(s, from, length, 5000);

        const SilencePeak r = silence_peak(magnitudes(s), 1, rate);
        QCOMPARE(r.ignored_clicks, ignored);
        QCOMPARE(qint64(r.envelope.size()), frames);
        qint64 left_out = 0;
        for (auto v : r.envelope)
            left_out += v < 0;
        QCOMPARE(left_out, dropped);
        if (ignored > 0) {
            // The peak is the room tone's where the clicks are not.
            Signal rest = quiet;
            if (dropped == starts.size() * length)
                for (qint64 from : starts)
                    burst(rest, from, length, 0);
            else
                burst(rest, starts.first(), starts.last() + length - starts.first(), 0);
            QCOMPARE(r.peak, largest(rest));
        } else {
            QCOMPARE(r.peak, 5000);
        }
    }

    // The loudest channel decides frame by frame, and a click on one channel of a
    // stereo part is one click.
    void stereo_click_on_one_channel() {
        Signal s = room_tone(48000, 96000, 2);
        for (qint64 f = 48000; f < 48048; ++f)
            s.samples[std::size_t(f * 2 + 1)] = 7000;
        const SilencePeak r = silence_peak(magnitudes(s), 2, 48000);
        QCOMPARE(r.ignored_clicks, 1);
        QCOMPARE(r.envelope[48000], -1);
        QVERIFY(r.peak <= 20);
    }

    // Both sides must be clearly quiet: a flank frame above the click's lowest attack
    // level keeps it, even when that frame is not loud enough to be active itself.
    void noisy_flank_keeps_click_data() {
        QTest::addColumn<int>("flank_value"); // one frame 150 frames before the click; 0: none
        QTest::addColumn<bool>("click_ignored");
        QTest::addColumn<bool>("flank_frame_dropped");
        QTest::newRow("quiet flanks") << 0 << true << false;
        // Below the release level there (about 550): not active, but above the click's
        // lowest attack level (58), so the side is not clearly quiet.
        QTest::newRow("flank above the attack level") << 300 << false << false;
        // Above the release level: active, and within a flank of the click, so it joins
        // the click's group, whose own flanks are quiet.
        QTest::newRow("active frame joins the click") << 700 << true << true;
    }
    void noisy_flank_keeps_click() {
        QFETCH(int, flank_value);
        QFETCH(bool, click_ignored);
        QFETCH(bool, flank_frame_dropped);
        // At 44,100 Hz centres are 441 frames apart, the guard is 3,748 frames and the two
        // baseline windows hold 4,410 frames. A loud 10 ms stretch one guard after centre
        // c1 is 10 % of c1's windows and absent from those of the next centre c2: the
        // release level falls linearly from about 1,500 at c1 to 38 at c2, and the click
        // right after c2 has attack levels of 58.
        const int rate = 44100;
        const qint64 c1 = 441 * 100, c2 = c1 + 441;
        Signal s = room_tone(rate, 441 * 400);
        burst(s, c1 + 3748, 441, 10000);
        burst(s, c2 + 20, 44, 20000);
        if (flank_value > 0) s.set(c2 - 150, std::int16_t(flank_value));

        const SilencePeak r = silence_peak(magnitudes(s), 1, rate);
        QCOMPARE(r.envelope[std::size_t(c2 + 20)] < 0, click_ignored);
        QCOMPARE(r.envelope[std::size_t(c2 - 150)] < 0, flank_frame_dropped);
    }

    // Room tone of changing loudness with clicks, taps, bursts and digital silence, at
    // several rates and channel counts: the metering agrees with the plain reading.
    void agrees_with_plain_reading_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<unsigned>("seed");
        const int rates[] = {8000, 22050, 44100, 48000};
        for (unsigned seed = 1; seed <= 12; ++seed) {
            const int rate = rates[seed % 4];
            const int channels = 1 + int(seed % 3 == 0);
            QTest::addRow("%d Hz, %d ch, seed %u", rate, channels, seed) << rate << channels << seed;
        }
    }
    void agrees_with_plain_reading() {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(unsigned, seed);
        std::mt19937 random(seed);
        const auto uniform = [&](qint64 lo, qint64 hi) {
            return std::uniform_int_distribution<qint64>(lo, hi)(random);
        };

        Signal s(rate, channels, qint64(rate) * 3);
        // Stretches of room tone, each with its own loudness, some digitally silent.
        for (qint64 f = 0; f < s.frames();) {
            const qint64 to = std::min(s.frames(), f + uniform(rate / 50, rate / 2));
            const int level = int(uniform(0, 4)) == 0 ? 0 : int(uniform(5, 400));
            if (level > 0) s.noise(level, unsigned(uniform(1, 1000)), f, to);
            f = to;
        }
        // Excursions from a fraction of a millisecond to 120 ms, some close together.
        for (int i = int(uniform(5, 40)); i > 0; --i) {
            const qint64 at = uniform(0, s.frames() - 1);
            const qint64 length = uniform(1, rate * 120 / 1000);
            const int level = int(uniform(50, 32767));
            for (qint64 f = at; f < std::min(s.frames(), at + length); ++f)
                s.samples[std::size_t(f * channels + uniform(0, channels - 1))] =
                    std::int16_t(uniform(0, 1) ? level : -level);
        }
        const SampleBuffer b = buffer_of(s);
        const qint64 start = uniform(0, b.frames() - 2), end = uniform(start + 1, b.frames());

        const OutsideMetrics got = outside_metrics(b, start, end, rate);
        if (!got.peak) {
            QCOMPARE(end - start, b.frames());
            return;
        }
        const OutsideMetrics want = plain_metrics(b, start, end, rate);
        QCOMPARE(got.ignored_clicks, want.ignored_clicks);
        QCOMPARE(*got.peak, *want.peak);
        QCOMPARE(*got.raw_peak, *want.raw_peak);
        QCOMPARE(*got.average, *want.average);
        QCOMPARE(*got.mean_absolute, *want.mean_absolute);
    }

    void invalid_bounds_data() {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::newRow("start = end") << qint64(100) << qint64(100);
        QTest::newRow("start > end") << qint64(200) << qint64(100);
        QTest::newRow("negative start") << qint64(-1) << qint64(100);
        QTest::newRow("end past the buffer") << qint64(0) << qint64(1001);
    }
    void invalid_bounds() {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        const SampleBuffer b = buffer_of(room_tone(8000, 1000));
        try {
            outside_metrics(b, start, end, 8000);
            QFAIL("no failure");
        } catch (const Failure& f) {
            QCOMPARE(f.text(), QString("Invalid sentence boundaries."));
        }
    }

    void sentence_covers_everything() {
        const SampleBuffer b = buffer_of(room_tone(8000, 1000));
        const OutsideMetrics m = outside_metrics(b, 0, 1000, 8000);
        QVERIFY(!m.peak && !m.average && !m.mean_absolute && !m.raw_peak);
        QCOMPARE(m.ignored_clicks, 0);
    }

    // 80 frames alternating 0 and 4, 80 frames of 6, 40 of 10 at 8,000 Hz: each frame
    // counts with its 10 ms slice's height.
    void average_is_slice_height() {
        Signal s(8000, 1, 201);
        for (int f = 0; f < 80; ++f)
            s.set(f, std::int16_t(f % 2 ? 4 : 0));
        for (int f = 80; f < 160; ++f)
            s.set(f, 6);
        for (int f = 160; f < 200; ++f)
            s.set(f, -10);
        s.set(200, 30000); // the sentence
        const OutsideMetrics m = outside_metrics(buffer_of(s), 200, 201, 8000);
        QCOMPARE(m.ignored_clicks, 0);
        QCOMPARE(*m.average, 6.0);
        QCOMPARE(*m.mean_absolute, 5.2);
        QCOMPARE(*m.peak, 10);
        QCOMPARE(*m.raw_peak, 10);
    }

    // 10 ms at 22,050 Hz is 220.5 frames, which rounds to 220: a slightly louder frame
    // 220 starts the second slice instead of ending the first.
    void slice_length_rounds_half_to_even() {
        Signal s(22050, 1, 441);
        for (int f = 0; f < 440; ++f)
            s.set(f, 10);
        s.set(220, 12);
        s.set(440, 20000);
        const OutsideMetrics m = outside_metrics(buffer_of(s), 440, 441, 22050);
        QCOMPARE(*m.average, 11.0);
    }

    // An ignored click neither counts in AVG nor raises its slice.
    void click_left_out_of_average() {
        Signal s(8000, 1, 16001);
        for (int f = 0; f < 16000; ++f)
            s.set(f, 10);
        s.set(8000, 5000);
        s.set(16000, 20000);
        const OutsideMetrics judged = outside_metrics(buffer_of(s), 16000, 16001, 8000);
        QCOMPARE(judged.ignored_clicks, 1);
        QCOMPARE(*judged.raw_peak, 5000);
        QCOMPARE(*judged.peak, 10);
        QCOMPARE(*judged.average, 10.0);
        QCOMPARE(*judged.mean_absolute, (10.0 * 15999 + 5000) / 16000);

        // Without a rate nothing is judged.
        const OutsideMetrics plain = outside_metrics(buffer_of(s), 16000, 16001);
        QCOMPARE(plain.ignored_clicks, 0);
        QCOMPARE(*plain.peak, 5000);
        QCOMPARE(*plain.average, *plain.mean_absolute);
    }

    // The parts are metered separately and combined: a click against the sentence has
    // no flank on that side and stays; the other part's click is ignored.
    void parts_metered_separately() {
        Signal s = room_tone(44100, 88200 * 2);
        const qint64 start = 88200, end = 88200 + 4410;
        s.tone(start, end, 440, 12000);
        burst(s, start - 44, 44, 3000);     // touches IN
        burst(s, end + 44100, 44, 4000);    // mid-way through the right part
        s.set(end + 60000, -32768);         // full scale counts as 32,768
        burst(s, end + 60000 + 1, 43, 100); // ... and makes one click with the frames after it
        const OutsideMetrics m = outside_metrics(buffer_of(s), start, end, 44100);
        QCOMPARE(*m.raw_peak, 32768);
        QCOMPARE(m.ignored_clicks, 2);
        QCOMPARE(*m.peak, 3000);
    }
};

QTEST_GUILESS_MAIN(TestNoise)
#include "tst_noise.moc"
