#include "core/random_source.h"

#include <QRandomGenerator>

namespace pelmora {

qint64 RandomSource::uniform(qint64 lo, qint64 hi) {
    if (hi <= lo) return lo;
    const quint64 span = quint64(hi - lo) + 1; // never 0: hi - lo < 2^63
    // Reject the top sliver of the 64-bit range that would favour small values.
    const quint64 limit = (~quint64(0)) - ((~quint64(0)) % span + 1) % span;
    quint64 x = next();
    while (x > limit)
        x = next();
    return lo + qint64(x % span);
}

quint64 SystemRandom::next() {
    return QRandomGenerator::system()->generate64();
}

RandomSource& system_random() {
    static SystemRandom* source = new SystemRandom;
    return *source;
}

} // namespace pelmora
