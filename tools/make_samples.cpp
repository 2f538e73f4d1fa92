// Writes a folder of made-up spoken-sentence recordings to try Pelmora on: ordinary
// sentences in room tone, quiet and loud ones (boost and reduction), one that clips,
// one without speech, one with a knock before the sentence, stereo and other rates.
// With --short, a large folder of short uniform takes instead, for timing whole runs.

#include "sample_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    static const char USAGE[] = "usage: pelmora-samples FOLDER [COUNT]\n"
                                "       pelmora-samples --short FOLDER [COUNT]\n";
    if (args.size() == 2 && (args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h"))) {
        std::printf("%sWrites COUNT (default 24) made-up sentence recordings into FOLDER, made when "
                    "missing.\n"
                    "--short writes COUNT (default 20000) short ones instead: 8 kHz mono 16-bit, 0.5 to 5 "
                    "seconds long, each a sentence in room tone.\n",
                    USAGE);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    const bool short_takes = args.size() >= 2 && args[1] == QLatin1String("--short");
    if (short_takes) args.removeAt(1);
    // An option is never taken for a folder name.
    if (args.size() < 2 || args.size() > 3 || args[1].startsWith(QLatin1Char('-'))) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const QString folder = args[1];
    bool ok = true;
    const int count = args.size() == 3 ? args[2].toInt(&ok) : short_takes ? 20000 : 24;
    if (!ok || count < 1) {
        std::fprintf(stderr, "COUNT must be a positive whole number.\n");
        return 2;
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "Cannot create the folder.\n");
        return 2;
    }

    if (short_takes)
        pelmora::test::write_short_folder(folder, count);
    else
        pelmora::test::write_sample_folder(folder, count);
    QTextStream(stdout) << "Wrote " << count << " recordings to " << QDir(folder).absolutePath() << "\n";
    return 0;
}
