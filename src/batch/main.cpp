// pelmora-batch: the desktop application's analysis, without a window.

#include "batch/analyze_command.h"
#include "batch/batch_common.h"
#include "batch/batch_help.h"
#include "batch/convert_command.h"
#include "batch/export_command.h"
#include "batch/measure_command.h"
#include "batch/progress.h"
#include "batch/spectrum_command.h"
#include "core/folder_listing.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// Answers a missing command, an unknown one and an unanswered leading option alike: the synopsis
// lines on standard error and status 2.
int usage() {
    pelmora::print_text(stderr, pelmora::usage_text(pelmora::batch_help_page().synopsis));
    return 2;
}

// `pelmora-batch COMMAND --help` (or -h anywhere after the command, before a "--"): that
// command's help on standard output. Returns the exit status when help was asked for.
std::optional<int> command_help(const QString& command, const QStringList& args) {
    const QStringList options = args.mid(0, args.indexOf(QLatin1String("--")));
    if (!options.contains(QLatin1String("--help")) && !options.contains(QLatin1String("-h")))
        return std::nullopt;
    const auto page = pelmora::command_help_page(command);
    if (!page) return std::nullopt;
    pelmora::print_text(stdout, pelmora::help_text(*page));
    return pelmora::finish_output(stdout, stderr, 0);
}

} // namespace

int main(int argc, char** argv) {
    pelmora::hold_standard_streams();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    // Taken from the bytes given, not from Qt's decoded copy, which would turn a name
    // that is not UTF-8 into the name of another file.
    QStringList args = pelmora::command_arguments(argc, argv);
    if (args.isEmpty()) return usage();
    const QString command = args.takeFirst();
    // Before a command, the program's own information options.
    if (command.startsWith(QLatin1Char('-'))) {
        if (const auto status =
                pelmora::answer_information_option(pelmora::batch_help_page(), {command}, stdout))
            return pelmora::finish_output(stdout, stderr, *status);
        return usage();
    }
    if (const auto status = command_help(command, args)) return *status;
    if (command == QLatin1String("analyze")) return pelmora::analyze_command(args, stdout, stderr);
    if (command == QLatin1String("export")) return pelmora::export_command(args, stdout, stderr);
    if (command == QLatin1String("review")) return pelmora::review_command(args, stdout, stderr);
    if (command == QLatin1String("room-tone")) return pelmora::room_tone_command(args, stdout, stderr);
    if (command == QLatin1String("measure")) return pelmora::measure_command(args, stdout, stderr);
    if (command == QLatin1String("spectrum")) return pelmora::spectrum_command(args, stdout, stderr);
    if (command == QLatin1String("convert")) return pelmora::convert_command(args, stdout, stderr);
    return usage();
}
