// Download locks on Windows: the open file is its own lock there, since a file that one
// program has open without sharing deletion cannot be removed by another.

#include "updates/updates.h"

#include <QFile>

namespace pelmora {

PartLock::PartLock(int, const QString&) : held_(true) {}

PartLock::~PartLock() = default;

void remove_unless_locked(const QString& path) {
    QFile::remove(path); // refused while a download has the file open
}

} // namespace pelmora
