#pragma once

// The recordings every benchmark analyses: one spoken sentence in the middle of room
// tone, as the program meets them in practice, so that detection takes its ordinary
// path (grouping, boundary walk, review rules) rather than the "nothing found" exit.

#include "wav_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

namespace pelmora::bench {

inline test::Signal sentence_in_room_tone(int rate, int channels, double seconds, unsigned seed = 1) {
    test::Signal s(rate, channels, qint64(seconds * rate + 0.5));
    s.noise(40, seed);
    // Speech over the middle 70 %, with room tone before and after it.
    s.speech(s.at(seconds * 0.15), s.at(seconds * 0.85), 9000, seed * 13 + 5);
    return s;
}

// Writes the recording into `dir`. An hour of synthetic speech takes minutes to make, so
// when PELMORA_BENCH_CACHE names a folder the recording is made there once, under a name
// that says what it holds, and later runs link that file into `dir`. The recording always
// lies in `dir` beside the benchmark's other recordings only: what works on a recording's
// folder (the room-tone donor search, an editor's Up/Down) must not find the cache's other
// recordings, whichever benchmarks made them.
inline QString write_sentence(const QDir& dir, const QString& name, int rate, int channels, double seconds,
                              unsigned seed = 1) {
    const QString target = dir.filePath(name);
    const QString cache = qEnvironmentVariable("PELMORA_BENCH_CACHE");
    if (cache.isEmpty()) return test::write_wav(target, sentence_in_room_tone(rate, channels, seconds, seed));
    QDir(cache).mkpath(QStringLiteral("."));
    const QString kept = QDir(cache).filePath(
        QStringLiteral("sentence-%1Hz-%2ch-%3s-seed%4.wav").arg(rate).arg(channels).arg(seconds).arg(seed));
    if (!QFileInfo(kept).isFile()) {
        const QString made = test::write_wav(kept + QStringLiteral(".part"),
                                             sentence_in_room_tone(rate, channels, seconds, seed));
        QFile::rename(made, kept);
    }
    // A hard link costs nothing; across file systems the file is copied.
    QFile::remove(target);
    if (::link(QFile::encodeName(kept).constData(), QFile::encodeName(target).constData()) != 0)
        QFile::copy(kept, target);
    return target;
}

} // namespace pelmora::bench
