// pelmora-batch: the desktop application's analysis, without a window.

#include "analyze_command.h"
#include "export_command.h"
#include "measure_command.h"
#include "spectrum_command.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int usage() {
    std::fputs("usage: pelmora-batch analyze FOLDER [--sensitivity X] [--margin MS]\n"
               "       pelmora-batch export FOLDER [--sensitivity X] [--margin MS]\n"
               "       pelmora-batch room-tone FILE --side left|right [--sensitivity X] [--margin MS]\n"
               "       pelmora-batch measure FOLDER [--sensitivity X] [--margin MS]\n"
               "       pelmora-batch spectrum FILE OUT.png\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty()) return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("analyze")) return pelmora::analyze_command(args, stdout, stderr);
    if (command == QLatin1String("export")) return pelmora::export_command(args, stdout, stderr);
    if (command == QLatin1String("room-tone")) return pelmora::room_tone_command(args, stdout, stderr);
    if (command == QLatin1String("measure")) return pelmora::measure_command(args, stdout, stderr);
    if (command == QLatin1String("spectrum")) return pelmora::spectrum_command(args, stdout, stderr);
    return usage();
}
