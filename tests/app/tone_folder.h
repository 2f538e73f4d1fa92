#pragma once

// A folder of short recordings with a clear sentence each, for the suites that review a
// folder with the window and those that review it without one: the same files in both.

#include "wav_fixture.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace pelmora::test {

// 1.wav … COUNT.wav at 16 kHz: low noise with a tone from 0.4 s to 0.4 s before the end.
inline QStringList make_folder(const QTemporaryDir& dir, int count, double seconds = 1.5) {
    QStringList paths;
    for (int i = 1; i <= count; ++i) {
        Signal s(16000, 1, qint64(seconds * 16000));
        s.noise(30, unsigned(i)).tone(s.at(0.4), s.at(seconds - 0.4), 1000, 6000);
        paths.append(write_wav(dir.filePath(QString("%1.wav").arg(i)), s));
    }
    return paths;
}

} // namespace pelmora::test
