#include "app/app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pelmora {

QString application_folder() {
    const QString exe_dir = QCoreApplication::applicationDirPath();
    // Inside a bundle the user's recordings sit beside the bundle, not inside it.
    QDir dir(QFileInfo(exe_dir).canonicalFilePath());
    while (!dir.isRoot()) {
        if (dir.dirName().endsWith(QLatin1String(".app"))) {
            dir.cdUp();
            return dir.absolutePath();
        }
        if (!dir.cdUp()) break;
    }
    return exe_dir;
}

} // namespace pelmora
