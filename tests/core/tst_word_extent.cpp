// Words whose true extent is known, detected at the default settings: the whole word
// must lie inside [IN, OUT), and an exported copy must change its level evenly over all
// of it. A quiet ending left outside the sentence keeps its old level on export (a step
// inside the word) or is replaced by room tone, which is what a listener hears as a
// clipped word.

#include "core/audio_core.h"
#include "core/export_process.h"
#include "core/random_source.h"
#include "core/review.h"
#include "wav_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace pelmora;
using namespace pelmora::test;

namespace {

constexpr int RATE = 16000;
constexpr double PI = 3.14159265358979323846;

enum class Shape { Decay, StopRelease, WeakFricative };

struct Word {
    Signal signal;
    qint64 first = 0; // first frame of the word
    qint64 end = 0;   // frame after its last
};

// Room tone, then a voiced vowel at `peak` (a few harmonics of 180 Hz) from 0.8 s to
// 1.2 s whose level then falls 40 dB over 150 ms, as a vowel's decay does.
// StopRelease adds a 40 ms burst of noise 80 ms after the steady voicing ends, as the
// vowel fades (a final /p/ or /t/); WeakFricative puts 120 ms of faint noise just before the voicing (an
// /f/).
Word word(Shape shape, double peak) {
    Word w{Signal(RATE, 1, 2 * RATE + RATE / 2), 0, 0};
    Signal& s = w.signal;
    s.noise(25, 9);
    const qint64 on = s.at(0.8), steady_end = s.at(1.2), voiced_end = s.at(1.35);
    w.first = on;
    w.end = voiced_end;
    for (qint64 f = on; f < voiced_end; ++f) {
        const double t = double(f) / RATE;
        // 40 dB over the 150 ms decay: amplitude × 10^(-2 x), x from 0 to 1.
        const double decay =
            f < steady_end ? 1.0 : std::pow(10.0, -2.0 * double(f - steady_end) / (voiced_end - steady_end));
        const double attack = std::min(1.0, double(f - on) / (0.01 * RATE));
        const double v = 0.6 * std::sin(2 * PI * 180 * t) + 0.3 * std::sin(2 * PI * 360 * t) +
                         0.1 * std::sin(2 * PI * 540 * t);
        s.samples[std::size_t(f)] =
            std::int16_t(std::lround(s.samples[std::size_t(f)] + peak * attack * decay * v));
    }
    if (shape == Shape::StopRelease) {
        const qint64 from = steady_end + s.at(0.08), to = from + s.at(0.04);
        s.noise(peak / 8, 21, from, to);
        w.end = std::max(w.end, to);
    }
    if (shape == Shape::WeakFricative) {
        const qint64 from = on - s.at(0.12);
        s.noise(peak / 25, 33, from, on);
        w.first = from;
    }
    return w;
}

// RMS of frames [from, from + n) of channel 0.
double rms(const SampleBuffer& b, qint64 from, qint64 n) {
    double sum = 0.0;
    for (qint64 f = from; f < from + n; ++f)
        sum += double(b.at(f, 0)) * double(b.at(f, 0));
    return std::sqrt(sum / double(n));
}

} // namespace

class TestWordExtent : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

  private slots:
    void whole_word_kept_data() {
        QTest::addColumn<int>("shape");
        QTest::addColumn<double>("peak");
        QTest::addColumn<QString>("status");
        const struct {
            const char* name;
            Shape shape;
        } shapes[] = {{"vowel decay", Shape::Decay},
                      {"stop release after the voicing", Shape::StopRelease},
                      {"weak fricative before the voicing", Shape::WeakFricative}};
        for (const auto& s : shapes) {
            QTest::addRow("%s, reduced", s.name) << int(s.shape) << 30000.0 << QString("Reduced");
            QTest::addRow("%s, boosted", s.name) << int(s.shape) << 2600.0 << QString("Boosted");
        }
    }

    void whole_word_kept() {
        QFETCH(int, shape);
        QFETCH(double, peak);
        QFETCH(QString, status);
        const Word w = word(Shape(shape), peak);
        const QString path =
            write_wav(dir.filePath(QString("%1-%2.wav").arg(shape).arg(int(peak))), w.signal);

        // Each word is one whose quiet part detection's own thresholds leave outside.
        const Analysis tight = analyze(path, {DEFAULT_SENSITIVITY, 0});
        QVERIFY(tight.start > w.first || tight.end < w.end);

        const Analysis a = analyze(path);
        QVERIFY(a.detected);
        QVERIFY2(a.start <= w.first,
                 qPrintable(QString("IN %1 after the word's start %2").arg(a.start).arg(w.first)));
        QVERIFY2(a.end >= w.end,
                 qPrintable(QString("OUT %1 before the word's end %2").arg(a.end).arg(w.end)));

        // The copy's level changes by one factor over the whole word: every 10 ms of it
        // has the record's gain, within what 16-bit rounding allows.
        QDir().mkpath(dir.filePath("output"));
        const QString copy = dir.filePath("output/" + QFileInfo(path).fileName());
        SeededRandom random(3);
        const ExportRecord r = process(path, copy, a, nullptr, {&random, {}});
        QCOMPARE(r.status, status);
        const SampleBuffer in = read_audio(path), out = read_audio(copy);
        const qint64 n = RATE / 100;
        for (qint64 f = w.first; f + n <= w.end; f += n) {
            const double level = rms(in, f, n);
            if (level < 40) continue; // only room tone or the last of the decay here
            const double ratio = rms(out, f, n) / level;
            QVERIFY2(std::abs(ratio / r.gain - 1.0) < 0.03,
                     qPrintable(QString("gain %1 at %2 ms, %3 for the sentence")
                                    .arg(ratio)
                                    .arg(f * 1000 / RATE)
                                    .arg(r.gain)));
        }
    }
};

QTEST_GUILESS_MAIN(TestWordExtent)
#include "tst_word_extent.moc"
