// The export run as the window starts it; the run itself is one of the session's jobs.

#include "app/app.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QUrl>

namespace pelmora {

void App::export_copies() {
    jobs_.export_copies(folder->text(), preferences->export_format());
}

void App::open_output() {
    if (const std::optional<QString> output = jobs_.output())
        QDesktopServices::openUrl(QUrl::fromLocalFile(*output));
}

} // namespace pelmora
