/*
 * The macOS release names, file-name rule and disk flush for the update code.
 */
#include "updates/updates.h"

#include <QSysInfo>

#include <unistd.h>

namespace pelmora {

QString release_platform() {
    return QSysInfo::currentCpuArchitecture() == QLatin1String("arm64") ? QStringLiteral("macos-arm64")
                                                                        : QStringLiteral("macos-x64");
}

// Nothing more to refuse: plain_file_name has already rejected separators and NUL.
bool plain_on_this_system(const QString&) {
    return true;
}

bool sync_handle_to_disk(int handle) {
    return ::fsync(handle) == 0;
}

} // namespace pelmora
