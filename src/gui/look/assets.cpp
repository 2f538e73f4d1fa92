/*
 * Finds the program's image folder relative to the executable and builds file paths inside it.
 */
#include "gui/look/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pelmora {

QString assets_folder() {
    const QDir exe(QCoreApplication::applicationDirPath());
    for (const char* candidate : {"assets", "../Resources/assets", "../share/pelmora/assets"}) {
        const QString path = exe.absoluteFilePath(QString::fromLatin1(candidate));
        if (QFileInfo(path).isDir()) return QDir::cleanPath(path);
    }
    // No candidate is a folder, so the caller gets the first one's path regardless.
    return exe.absoluteFilePath(QStringLiteral("assets"));
}

QString asset_path(const QString& name) {
    return QDir(assets_folder()).filePath(name);
}

} // namespace pelmora
