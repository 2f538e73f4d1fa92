// Windows: Audition is found through the registry's App Paths.

#include "gui/audition/audition.h"

#include <string>

#include <windows.h>

namespace pelmora {

// The paired function for this platform: callers learn the system here and can skip registry
// lookups elsewhere.
AuditionPlatform::Os this_os() {
    return AuditionPlatform::Os::windows;
}

std::optional<QString> read_registry_default(AuditionPlatform::Hive hive, AuditionPlatform::View view,
                                             const QString& key) {
    using Hive = AuditionPlatform::Hive;
    using View = AuditionPlatform::View;
    HKEY root = hive == Hive::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    // The flag names the registry view outright, so a lookup does not depend on whether this
    // process is itself 32-bit or 64-bit.
    const REGSAM access = KEY_READ | (view == View::registry64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, reinterpret_cast<const wchar_t*>(key.utf16()), 0, access, &opened) !=
        ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, bytes = 0;
    std::optional<QString> value;
    // A null value name reads the key's default value, and a null buffer asks for its type and
    // size alone.
    if (RegQueryValueExW(opened, nullptr, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0) {
        // Stored text may lack its final zero, so one zeroed character is added: 10 bytes give 5 +
        // 1.
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(opened, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) ==
            ERROR_SUCCESS)
            value = QString::fromWCharArray(text.c_str());
    }
    RegCloseKey(opened);
    return value;
}

} // namespace pelmora
