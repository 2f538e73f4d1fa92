// Writes N five-second 48 kHz mono recordings (a sentence in room tone, each with its
// own seed) named 1.wav .. N.wav, for the end-to-end comparison with FFmpeg. The
// sample generator mixes rates and lengths on purpose; this comparison needs them uniform.

#include "bench_recordings.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = args.size() == 3;
    const int count = ok ? args[2].toInt(&ok) : 0;
    if (!ok || count < 1 || !QDir().mkpath(args[1])) {
        std::fprintf(stderr, "usage: make_bench_folder FOLDER COUNT\n");
        return 2;
    }
    for (int i = 0; i < count; ++i)
        pelmora::bench::write_sentence(QDir(args[1]), QString::number(i + 1) + QStringLiteral(".wav"), 48000,
                                       1, 5.0, unsigned(i) * 7919u + 17u);
    return 0;
}
