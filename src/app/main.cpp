#include "app.h"
#include "ui.h"
#include "worker.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>

int main(int argc, char** argv) {
    int status = 0;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Pelmora"));

        pelmora::App window;
        window.show();
        pelmora::fade_in(&window);

        if (QApplication::arguments().contains(QStringLiteral("--smoke-test")))
            QTimer::singleShot(1200, &application, &QCoreApplication::quit);

        status = application.exec();
    }
    // Workers never keep the process alive: ask them to stop, give them a moment, and
    // leave without static destructors if one is still blocked in a file read.
    pelmora::stop_all_workers();
    if (!pelmora::wait_for_workers(500)) std::_Exit(status);
    return status;
}
