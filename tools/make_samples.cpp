// Writes a folder of made-up spoken-sentence recordings to try Pelmora on: ordinary
// sentences in room tone, quiet and loud ones (boost and reduction), one that clips,
// one without speech, one with a knock before the sentence, stereo and other rates.

#include "wav_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>

using pelmora::test::Signal;

namespace {

Signal sentence(int rate, int channels, double seconds, double from, double to, double amplitude, double room,
                unsigned seed) {
    Signal s(rate, channels, qint64(seconds * rate));
    s.noise(room, seed).speech(s.at(from), s.at(to), amplitude, seed * 13 + 5);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    static const char USAGE[] = "usage: pelmora-samples FOLDER [COUNT]\n";
    if (args.size() == 2 && (args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h"))) {
        std::printf("%sWrites COUNT (default 24) made-up sentence recordings into FOLDER, made when "
                    "missing.\n",
                    USAGE);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    // An option is never taken for a folder name.
    if (args.size() < 2 || args.size() > 3 || args[1].startsWith(QLatin1Char('-'))) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const QString folder = args[1];
    bool ok = true;
    const int count = args.size() == 3 ? args[2].toInt(&ok) : 24;
    if (!ok || count < 1) {
        std::fprintf(stderr, "COUNT must be a positive whole number.\n");
        return 2;
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "Cannot create the folder.\n");
        return 2;
    }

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
        pelmora::test::write_wav(QDir(folder).filePath(QString::number(i + 1) + QStringLiteral(".wav")), s);
    }
    QTextStream(stdout) << "Wrote " << count << " recordings to " << QDir(folder).absolutePath() << "\n";
    return 0;
}
