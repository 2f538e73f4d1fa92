// Words whose true extent is known, detected at the default settings: the whole word
// must lie inside [IN, OUT) with little quiet kept beside it, and an exported copy must
// change its level evenly over all of it. A quiet ending left outside the sentence keeps
// its old level on export (a step inside the word) or is replaced by room tone, which is
// what a listener hears as a clipped word. A word's audible part is every 10 ms of the
// word alone within 26 dB of its loudest 10 ms.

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

enum class Shape { Decay, StopRelease, WeakFricative, Nasal };
enum class Room { Quiet, Pink, Brown };

struct Word {
    Signal signal{RATE, 1, 3 * RATE};
    qint64 first = 0;        // first frame of the word as made
    qint64 end = 0;          // frame after its last (the decay's end 40 dB down)
    qint64 heard_first = 0;  // first frame of its audible part
    qint64 heard_end = 0;    // frame after it
    qint64 click_before = 0; // a click 700 ms before the word
    qint64 click_after = 0;  // and one 700 ms after it
};

// The word alone, added into `s`: a voiced vowel at `peak` (harmonics of 180 Hz) from
// 1.0 s to 1.4 s whose level then falls 40 dB over 150 ms, as a vowel's decay does.
// StopRelease adds a 40 ms burst of noise 80 ms after the steady voicing ends (a final
// /p/ or /t/); WeakFricative puts 120 ms of faint noise just before the voicing (an /f/);
// Nasal ends the vowel in 150 ms of murmur at 120 Hz with a weak second harmonic, almost
// all of it below 300 Hz (a final /n/ or /m/), instead of the decay.
void add_word(Signal& s, Shape shape, double peak) {
    const qint64 on = s.at(1.0), steady_end = s.at(1.4), voiced_end = s.at(1.55);
    for (qint64 f = on; f < voiced_end; ++f) {
        const double t = double(f) / RATE;
        const double attack = std::min(1.0, double(f - on) / (0.01 * RATE));
        double v;
        if (shape == Shape::Nasal && f >= steady_end) {
            const double fade = std::min(1.0, double(voiced_end - f) / (0.02 * RATE));
            v = fade * (0.25 * std::sin(2 * PI * 120 * t) + 0.03 * std::sin(2 * PI * 240 * t));
        } else {
            // 40 dB over the 150 ms decay: amplitude × 10^(-2 x), x from 0 to 1.
            const double decay =
                f < steady_end ? 1.0
                               : std::pow(10.0, -2.0 * double(f - steady_end) / (voiced_end - steady_end));
            v = decay * (0.6 * std::sin(2 * PI * 180 * t) + 0.3 * std::sin(2 * PI * 360 * t) +
                         0.1 * std::sin(2 * PI * 540 * t));
        }
        s.samples[std::size_t(f)] = std::int16_t(std::lround(s.samples[std::size_t(f)] + peak * attack * v));
    }
    if (shape == Shape::StopRelease) s.noise(peak / 8, 21, steady_end + s.at(0.08), steady_end + s.at(0.12));
    if (shape == Shape::WeakFricative) s.noise(peak / 25, 33, on - s.at(0.12), on);
}

// [first, end) of the 10 ms windows within 26 dB of the loudest one.
std::pair<qint64, qint64> audible(const Signal& s) {
    const qint64 w = RATE / 100;
    std::vector<double> power;
    for (qint64 from = 0; from + w <= s.frames(); from += w) {
        double sum = 0.0;
        for (qint64 f = from; f < from + w; ++f)
            sum += double(s.samples[std::size_t(f)]) * s.samples[std::size_t(f)];
        power.push_back(sum / double(w));
    }
    const double floor = *std::max_element(power.begin(), power.end()) * std::pow(10.0, -2.6);
    qint64 first = -1, end = -1;
    for (std::size_t i = 0; i < power.size(); ++i)
        if (power[i] >= floor) {
            if (first < 0) first = qint64(i) * w;
            end = qint64(i + 1) * w;
        }
    return {first, end};
}

Word word(Shape shape, Room room, double peak) {
    Signal alone(RATE, 1, 3 * RATE);
    add_word(alone, shape, peak);
    Word w;
    std::tie(w.heard_first, w.heard_end) = audible(alone);
    w.first = shape == Shape::WeakFricative ? alone.at(0.88) : alone.at(1.0);
    w.end = alone.at(1.55);
    Signal& s = w.signal;
    if (room == Room::Quiet) s.noise(25, 9);
    if (room == Room::Pink) s.room_noise(Signal::Colour::Pink, 25, 9);
    if (room == Room::Brown) s.room_noise(Signal::Colour::Brown, 25, 9);
    add_word(s, shape, peak);
    // A mouth click: 3 ms at half the word's peak, alternating in sign.
    w.click_before = w.first - s.at(0.7);
    w.click_after = w.end + s.at(0.7);
    for (const qint64 at : {w.click_before, w.click_after})
        for (qint64 f = at; f < at + s.at(0.003); ++f)
            s.set(f, std::int16_t((f % 2 ? 1 : -1) * peak / 2));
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
        QTest::addColumn<int>("room");
        QTest::addColumn<double>("peak");
        QTest::addColumn<QString>("status");
        const struct {
            const char* name;
            Shape shape;
        } shapes[] = {{"vowel decay", Shape::Decay},
                      {"stop release after the voicing", Shape::StopRelease},
                      {"weak fricative before the voicing", Shape::WeakFricative},
                      {"nasal ending", Shape::Nasal}};
        const struct {
            const char* name;
            Room room;
        } rooms[] = {{"quiet room", Room::Quiet}, {"pink noise", Room::Pink}, {"brown noise", Room::Brown}};
        for (const auto& s : shapes)
            for (const auto& r : rooms) {
                QTest::addRow("%s, %s, reduced", s.name, r.name)
                    << int(s.shape) << int(r.room) << 30000.0 << QString("Reduced");
                QTest::addRow("%s, %s, boosted", s.name, r.name)
                    << int(s.shape) << int(r.room) << 2600.0 << QString("Boosted");
            }
    }

    void whole_word_kept() {
        QFETCH(int, shape);
        QFETCH(int, room);
        QFETCH(double, peak);
        QFETCH(QString, status);
        const Word w = word(Shape(shape), Room(room), peak);
        const QString path =
            write_wav(dir.filePath(QString("%1-%2-%3.wav").arg(shape).arg(room).arg(int(peak))), w.signal);

        // Each word is one whose quiet part detection's own thresholds leave outside.
        DetectionSettings bare{DEFAULT_SENSITIVITY, 0};
        bare.refine = false;
        const Analysis tight = analyze(path, bare);
        QVERIFY(tight.start > w.first || tight.end < w.end);

        const Analysis a = analyze(path);
        QVERIFY(a.detected);
        auto ms = [](qint64 frames) { return QString::number(frames * 1000 / RATE); };
        // All that is heard of the word is inside, and none of the rest of it more than
        // 50 ms outside...
        QVERIFY2(a.start <= w.heard_first && a.end >= w.heard_end,
                 qPrintable(QString("[%1, %2) ms leaves out some of the word's audible [%3, %4) ms")
                                .arg(ms(a.start), ms(a.end), ms(w.heard_first), ms(w.heard_end))));
        QVERIFY2(w.first - a.start > -RATE / 20 && a.end - w.end > -RATE / 20,
                 qPrintable(QString("[%1, %2) ms cuts the word [%3, %4) ms")
                                .arg(ms(a.start), ms(a.end), ms(w.first), ms(w.end))));
        // ... little of the room is kept beside it, and never a click 700 ms away.
        QVERIFY2(w.first - a.start < RATE * 60 / 1000,
                 qPrintable(QString("%1 ms kept before the word").arg(ms(w.first - a.start))));
        QVERIFY2(a.end - w.end < RATE * 60 / 1000,
                 qPrintable(QString("%1 ms kept after the word").arg(ms(a.end - w.end))));
        QVERIFY(a.start > w.click_before);
        QVERIFY(a.end <= w.click_after);

        // The copy's level changes by one factor over all that is heard of the word: every
        // 10 ms of it has the record's gain, within what 16-bit rounding allows.
        QDir().mkpath(dir.filePath("output"));
        const QString copy = dir.filePath("output/" + QFileInfo(path).fileName());
        SeededRandom random(3);
        const ExportRecord r = process(path, copy, a, nullptr, {&random, {}});
        QCOMPARE(r.status, status);
        const SampleBuffer in = read_audio(path), out = read_audio(copy);
        const qint64 n = RATE / 100;
        // A boost rises and falls over 15 ms at the sentence's edges, by design, so that
        // the edit never clicks; a word that starts on IN has its first 15 ms in the rise.
        const qint64 ramp = r.gain > 1.0 ? RATE * 15 / 1000 : 0;
        for (qint64 f = w.heard_first; f + n <= w.heard_end; f += n) {
            if (f < a.start + ramp || f + n > a.end - ramp) continue;
            const double level = rms(in, f, n);
            if (level < 40) continue; // only room tone here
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
