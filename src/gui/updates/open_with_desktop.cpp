/*
 * Opens a local file with the desktop's default handler, by file URL.
 */
#include "gui/updates/update_controller.h"

#include <QDesktopServices>
#include <QUrl>

namespace pelmora {

void open_with_desktop(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace pelmora
