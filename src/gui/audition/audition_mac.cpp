// macOS: Audition is found among the applications; there is no registry.

#include "gui/audition/audition.h"

namespace pelmora {

AuditionPlatform::Os this_os() {
    return AuditionPlatform::Os::macos;
}

std::optional<QString> read_registry_default(AuditionPlatform::Hive, AuditionPlatform::View, const QString&) {
    return std::nullopt;
}

} // namespace pelmora
