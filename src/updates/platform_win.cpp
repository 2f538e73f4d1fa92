/*
 * The Windows release name, file-name rule and disk flush.
 */
#include "updates/updates.h"

#include <io.h>

namespace pelmora {

QString release_platform() {
    return QStringLiteral("windows");
}

// "C:x.exe" leads to a drive, "a:b.exe" to an alternate stream.
bool plain_on_this_system(const QString& name) {
    return !name.contains(QLatin1Char(':'));
}

bool sync_handle_to_disk(int handle) {
    return _commit(handle) == 0;
}

} // namespace pelmora
