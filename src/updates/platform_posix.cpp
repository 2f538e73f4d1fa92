// Systems without releases of their own (Linux, where the tests run) check the Windows
// feed, so that every rule of a real feed is exercised here.

#include "updates/updates.h"

#include <unistd.h>

namespace pelmora {

QString release_platform() {
    return QStringLiteral("windows");
}

bool plain_on_this_system(const QString&) {
    return true;
}

bool sync_handle_to_disk(int handle) {
    return ::fsync(handle) == 0;
}

} // namespace pelmora
