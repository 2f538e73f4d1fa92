#include "app/app.h"
#include "app/translations.h"
#include "cli/command_help.h"
#include "core/numeric.h"
#include "core/worker.h"
#include "gui/look/ui.h"
#include "gui/settings/preferences.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

pelmora::HelpPage help_page() {
    pelmora::HelpPage page;
    page.program = QStringLiteral("pelmora");
    page.summary = QStringLiteral("prepare batches of spoken-word recordings");
    page.synopsis = {QStringLiteral("pelmora [--smoke-test] [FOLDER | FILE]"),
                     QStringLiteral("pelmora --help | --version")};
    page.description = QStringLiteral(
        "Pelmora finds the spoken sentence (its IN and OUT) in every 16-bit PCM WAV recording of a "
        "folder, flags the recordings a person should look at, lets you refine IN and OUT, and exports "
        "adjusted copies into output/ inside the folder: quiet sentences boosted, loud ones reduced, "
        "the originals never touched.\n\n"
        "Given a FOLDER, Pelmora puts it into the source field and analyses it at once, as if Enter had "
        "been pressed there. Given a WAV FILE, it analyses the file's folder and selects that recording "
        "when the analysis is done. A path that is neither, a folder that cannot be read and a folder "
        "without WAV files are not analysed: the window opens with the path in the source field and the "
        "reason in its status line. A folder or a WAV file dropped on the window is opened the same "
        "way.\n\n"
        "Without a path the source field shows the folder analysed most recently, which is analysed "
        "only when asked. The last ten folders analysed are kept in the settings (recent/folders) and "
        "offered by the source field: type part of a path, press Down or click the arrow at its end.\n\n"
        "pelmora-batch runs the same analysis without a window.");
    page.sections = {
        {QStringLiteral("Arguments"),
         {},
         {{QStringLiteral("FOLDER"), QStringLiteral("A folder of WAV recordings to analyse at once.")},
          {QStringLiteral("FILE"),
           QStringLiteral("A WAV recording: its folder is analysed and the recording selected.")}}},
        {QStringLiteral("Options"),
         QStringLiteral("Qt's own options, such as -platform or -style, are accepted as well."),
         {{QStringLiteral("--smoke-test"),
           QStringLiteral(
               "Show the window, quit 1.2 seconds later and exit with the event loop's status: a check that "
               "the program starts.")},
          {QStringLiteral("-h, --help"), QStringLiteral("Print this help and exit.")},
          {QStringLiteral("--version"), QStringLiteral("Print the program name and version and exit.")}}},
        {QStringLiteral("Environment"),
         {},
         {{QStringLiteral("PELMORA_SETTINGS"),
           QStringLiteral("Path of an INI file to keep the settings in, instead of the per-user store "
                          "(~/.config/Pelmora/Pelmora.conf).")}}},
        {QStringLiteral("Files"),
         {},
         {{QStringLiteral("~/.local/share/Pelmora/reviews/"),
           QStringLiteral(
               "Review work (manual selections, confirmations, room-tone edits), saved as it is made: one "
               "file per analysed folder, in $XDG_DATA_HOME/Pelmora/reviews/ when XDG_DATA_HOME is set. "
               "Analysing the folder again puts the work back on every recording whose audio is unchanged; "
               "pelmora-batch export applies it too. \"Discard saved review…\" deletes a folder's file.")}}},
        {QStringLiteral("Exit status"),
         QStringLiteral("0 when the window was closed normally, also after a path that could not be "
                        "opened; 2 for an unknown option or more than one path."),
         {}},
    };
    return page;
}

} // namespace

int main(int argc, char** argv) {
    // Answered before Qt starts, so that they need no display.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw.append(QString::fromLocal8Bit(argv[i]));
    if (const auto status = pelmora::answer_information_option(help_page(), raw, stdout)) return *status;

    pelmora::return_large_blocks_at_once();
    int status = 0;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Pelmora"));
        // Lets the desktop match the window with the installed desktop entry and its icon.
        QApplication::setDesktopFileName(QStringLiteral("app.pelmora.Pelmora"));

        // Qt has taken its own options out of the list by now; anything left that is not
        // ours is a mistake worth saying, not something to ignore.
        QStringList args = QApplication::arguments();
        args.removeFirst();
        std::optional<QString> path;
        for (const QString& a : args) {
            if (a == QLatin1String("--smoke-test")) continue;
            if (!path && !a.startsWith(QLatin1Char('-'))) {
                path = a;
                continue;
            }
            pelmora::print_text(stderr, QStringLiteral("Unexpected argument: ") + a + QLatin1Char('\n') +
                                            pelmora::usage_text(help_page().synopsis));
            return 2;
        }

        // The language chosen in Settings takes effect here, at the next start.
        {
            const pelmora::Preferences preferences;
            const QString choice =
                preferences.get(QLatin1String(pelmora::LANGUAGE_KEY), QStringLiteral("system")).toString();
            pelmora::install_translations(application, pelmora::interface_locale(choice));
        }

        pelmora::App window;
        window.show();
        pelmora::fade_in(&window);
        // A path that cannot be opened is said in the window, which starts all the same.
        if (path) window.open_path(*path);

        if (args.contains(QStringLiteral("--smoke-test")))
            QTimer::singleShot(1200, &application, &QCoreApplication::quit);

        status = application.exec();
    }
    // Workers never keep the process alive: ask them to stop, give them a moment, and
    // leave without static destructors if one is still blocked in a file read.
    pelmora::stop_all_workers();
    if (!pelmora::wait_for_workers(500)) std::_Exit(status);
    return status;
}
