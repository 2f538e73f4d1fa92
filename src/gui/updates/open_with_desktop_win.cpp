#include "gui/updates/update_controller.h"

#include <QDir>

#include <qt_windows.h>
#include <shellapi.h>

#pragma comment(lib, "shell32")

namespace pelmora {

// The shell runs an installer as the user asked for it; Qt's URL hand-off would not.
void open_with_desktop(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(native.utf16()), nullptr, nullptr,
                  SW_SHOWNORMAL);
}

} // namespace pelmora
