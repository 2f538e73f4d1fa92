#include "sample_folder.h"

#include "wav_fixture.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace pelmora::test {

namespace {

Signal sentence(int rate, int channels, double seconds, double from, double to, double amplitude, double room,
                unsigned seed) {
    Signal s(rate, channels, qint64(seconds * rate));
    s.noise(room, seed).speech(s.at(from), s.at(to), amplitude, seed * 13 + 5);
    return s;
}

} // namespace

void write_sample_folder(const QString& folder, int count) {
    const int rates[] = {48000, 44100, 48000, 22050, 16000, 48000};
    for (int i = 0; i < count; ++i) {
        const unsigned seed = unsigned(i) * 7919u + 17u;
        const int rate = rates[i % 6];
        const int channels = (i % 5 == 3) ? 2 : 1;
        // Every fourth take runs on in silence for a while, as real takes often do: those
        // are the room-tone donors for the others.
        const double tail = i % 4 == 1 ? 1.6 : 0.0;
        const double length = 3.0 + 0.25 * (i % 7) + tail;
        const double from = 0.6 + 0.05 * (i % 4);
        const double to = length - tail - 0.7 - 0.05 * (i % 3);
        double amplitude = 9000 + 1200 * (i % 6);
        switch (i % 8) {
        case 2:
            amplitude = 2400;
            break; // quiet: boosted on export
        case 5:
            amplitude = 36000;
            break; // loud: reduced on export
        default:
            break;
        }
        Signal s = sentence(rate, channels, length, from, to, amplitude, 35 + 10 * (i % 3), seed);
        if (i % 11 == 7) s = Signal(rate, channels, qint64(length * rate)), s.noise(60, seed); // no sentence
        if (i % 9 == 4) s.tone(s.at(0.15), s.at(0.25), 90, 14000);                             // knock before
        if (i % 13 == 9) s.set(s.at(from + 0.4), 32767).set(s.at(from + 0.4) + 1, -32768);     // clipping
        write_wav(QDir(folder).filePath(QString::number(i + 1) + QStringLiteral(".wav")), s);
    }
}

void write_short_folder(const QString& folder, int count) {
    constexpr int RATE = 8000;
    constexpr double GOLDEN = 0.6180339887498949;
    for (int i = 0; i < count; ++i) {
        const unsigned seed = unsigned(i) * 7919u + 17u;
        // A golden-ratio walk over 0.5–5 s: any first N files already cover the range
        // evenly, so a smaller folder for a quick run is spread like the full one.
        const double spread = std::fmod(0.5 + GOLDEN * i, 1.0);
        const double length = 0.5 + 4.5 * spread;
        const double from = length * (0.12 + 0.03 * (i % 4));
        const double to = length * (0.88 - 0.03 * (i % 3));
        const double amplitude = i % 8 == 3 ? 1500 : 3000 + 1500 * (i % 7);
        Signal s(RATE, 1, qint64(length * RATE + 0.5));
        s.noise(30 + 8 * (i % 5), seed).speech(s.at(from), s.at(to), amplitude, seed * 13 + 5);
        write_wav(QDir(folder).filePath(QString::number(i + 1) + QStringLiteral(".wav")), s);
    }
}

QStringList write_flagged_folder(const QString& folder, int quiet) {
    QStringList paths;
    for (int i = 1; i <= 6; ++i) {
        Signal s(16000, 1, 24000);
        const qint64 from = (i == 2 || i == 5) ? 0 : 6400;
        s.noise(30, unsigned(i)).tone(from, 17600, 1000, i == quiet ? 600 : 6000);
        paths.append(
            QFileInfo(write_wav(QDir(folder).filePath(QString("%1.wav").arg(i)), s)).canonicalFilePath());
    }
    return paths;
}

} // namespace pelmora::test
