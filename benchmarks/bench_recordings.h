#pragma once

// The recordings every benchmark analyses: one spoken sentence in the middle of room
// tone, as the program meets them in practice, so that detection takes its ordinary
// path (grouping, boundary walk, review rules) rather than the "nothing found" exit.

#include "wav_fixture.h"

#include <QDir>
#include <QString>

namespace pelmora::bench {

inline test::Signal sentence_in_room_tone(int rate, int channels, double seconds, unsigned seed = 1) {
    test::Signal s(rate, channels, qint64(seconds * rate + 0.5));
    s.noise(40, seed);
    // Speech over the middle 70 %, with room tone before and after it.
    s.speech(s.at(seconds * 0.15), s.at(seconds * 0.85), 9000, seed * 13 + 5);
    return s;
}

inline QString write_sentence(const QDir& dir, const QString& name, int rate, int channels, double seconds,
                              unsigned seed = 1) {
    return test::write_wav(dir.filePath(name), sentence_in_room_tone(rate, channels, seconds, seed));
}

} // namespace pelmora::bench
