/*
 * Gives the folder of the running executable, as Qt reports it.
 */
#include "app/app.h"

#include <QCoreApplication>

namespace pelmora {

QString application_folder() {
    return QCoreApplication::applicationDirPath();
}

} // namespace pelmora
