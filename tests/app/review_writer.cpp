// Helper of the review store test: keeps the review of FOLDER as the application does,
// one action after another, and prints each action's number once it is on disk, until
// it is killed. FOLDER's review starts with COUNT recordings of work, so that every
// save writes a file of some size.

#include "app/review_store.h"
#include "core/folder_listing.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

using namespace pelmora;

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) return 2;
    const QString folder = resolved(args[1]);
    ReviewStore store;
    store.open_and_read(folder);
    auto work = [](qint64 first) {
        SavedRecording r;
        r.identity = QString(64, QLatin1Char('0'));
        r.selection = Selection{first, first + 10};
        r.saved = QDateTime::currentDateTimeUtc();
        return r;
    };
    for (int i = 0; i < args[2].toInt(); ++i)
        store.record(folder + QStringLiteral("/p%1.wav").arg(i), work(i));
    for (int action = 1;; ++action) {
        store.record(folder + QStringLiteral("/a%1.wav").arg(action), work(action));
        while (store.pending()) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        std::printf("%d\n", action);
        std::fflush(stdout);
    }
}
