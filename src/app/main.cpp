#include "app/app.h"
#include "app/help_dialogs.h"
#include "app/translations.h"
#include "cli/arguments.h"
#include "cli/command_help.h"
#include "core/folder_listing.h"
#include "core/numeric.h"
#include "core/worker.h"
#include "gui/look/ui.h"
#include "gui/settings/preferences.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <variant>
#include <vector>

namespace {

// Every key, from the list the window's keyboard sheet shows, with the editor keys as
// shipped.
pelmora::HelpSection keys_section() {
    pelmora::HelpSection section;
    section.title = QStringLiteral("Keys");
    section.text =
        QStringLiteral("The editor keys as shipped; Settings › Keyboard changes them, and F1 in the "
                       "window lists them as they are set.");
    for (const pelmora::KeyGuideEntry& e : pelmora::key_guide(pelmora::DEFAULT_KEYS))
        section.entries.append({e.keys, e.what});
    return section;
}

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
         QStringLiteral(
             "Qt's own options, such as -platform or -style, are accepted as well. \"--\" ends the "
             "options: an argument after it is the path, even one that starts with a dash. The path "
             "is taken exactly as given, spaces included."),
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
        keys_section(),
        {QStringLiteral("Exit status"),
         QStringLiteral("0 when the window was closed normally, also after a path that could not be "
                        "opened; 2 for an unknown option or more than one path, said before any window "
                        "opens, so also without a display."),
         {}},
        {QStringLiteral("Examples"),
         {},
         {{QStringLiteral("pelmora ~/takes"),
           QStringLiteral("Open the folder ~/takes and analyse it at once.")},
          {QStringLiteral("pelmora ~/takes/7.wav"),
           QStringLiteral("Analyse the folder ~/takes and select 7.wav when the analysis is done.")},
          {QStringLiteral("pelmora -- -old-takes"),
           QStringLiteral("A folder whose name starts with a dash, after \"--\".")}}},
        {QStringLiteral("See also"), QStringLiteral("pelmora-batch(1)"), {}},
    };
    return page;
}

// The program's own options.
const QList<pelmora::OptionSpec>& own_options() {
    static const QList<pelmora::OptionSpec> options{{QStringLiteral("--smoke-test"), false}};
    return options;
}

// Qt's own options, as QGuiApplication and QApplication read them (one dash or two).
// They are recognised here so that everything else can be refused before Qt starts,
// and only they are handed to Qt, so that a path given after "--" is never read as one.
const QList<pelmora::OptionSpec>& qt_options() {
    static const QList<pelmora::OptionSpec> options = [] {
        QList<pelmora::OptionSpec> list;
        for (const char* name :
             {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
              "qwindowtitle", "session", "display", "geometry", "name", "title", "icon", "visual", "style",
              "stylesheet", "qmljsdebugger"})
            list.append({QStringLiteral("--") + QLatin1String(name), true});
        for (const char* name : {"reverse", "widgetcount", "testability", "nograb", "dograb", "sync"})
            list.append({QStringLiteral("--") + QLatin1String(name), false});
        return list;
    }();
    return options;
}

// What the command line asks of the window, once it is known to make sense.
struct Request {
    QList<QByteArray> qt_arguments; // the program name, then Qt's options, for QApplication
    std::optional<QString> path;    // the folder or recording to open
    bool smoke_test = false;
};

// Reads the command line without Qt, so that a mistake is said without a display.
std::variant<Request, QString> read_command_line(const QByteArray& program, const QStringList& args) {
    const auto parsed = pelmora::parse_arguments(args, own_options() + qt_options(), true);
    if (const QString* problem = std::get_if<QString>(&parsed)) return *problem;
    const pelmora::ParsedArguments& given = std::get<pelmora::ParsedArguments>(parsed);
    if (given.positionals.size() > 1)
        return QStringLiteral("Unexpected argument: ") + pelmora::shown_argument(given.positionals[1]);
    Request request;
    request.qt_arguments.append(program);
    for (const pelmora::OptionSpec& o : qt_options()) {
        if (!given.has(o.name)) continue;
        const QByteArray name = o.name.mid(1).toLocal8Bit(); // "-platform"
        if (!o.takes_value) {
            request.qt_arguments.append(name);
        } else if (o.name == QLatin1String("--qmljsdebugger")) { // only read as "-name=value"
            request.qt_arguments.append(name + '=' + given.value(o.name).toLocal8Bit());
        } else {
            request.qt_arguments.append(name);
            request.qt_arguments.append(given.value(o.name).toLocal8Bit());
        }
    }
    if (!given.positionals.isEmpty()) request.path = given.positionals.front();
    request.smoke_test = given.flags.contains(QLatin1String("--smoke-test"));
    return request;
}

} // namespace

int main(int argc, char** argv) {
    // Answered before Qt starts, so that they need no display. The arguments are taken
    // from their bytes: Qt's decoded copy turns a name that is not UTF-8 into another name.
    const QStringList args = pelmora::command_arguments(argc, argv);
    if (const auto status = pelmora::answer_information_option(
            help_page(), args.mid(0, args.indexOf(QLatin1String("--"))), stdout))
        return *status;
    const auto read = read_command_line(QByteArray(argc > 0 ? argv[0] : "pelmora"), args);
    if (const QString* problem = std::get_if<QString>(&read)) {
        pelmora::print_text(stderr, *problem + QLatin1Char('\n') + pelmora::usage_text(help_page().synopsis));
        return 2;
    }
    const Request& request = std::get<Request>(read);

    pelmora::return_large_blocks_at_once();
    int status = 0;
    {
        // Qt sees only its own options; it keeps the count and the pointers for its life.
        std::vector<QByteArray> qt_storage(request.qt_arguments.begin(), request.qt_arguments.end());
        std::vector<char*> qt_argv;
        for (QByteArray& a : qt_storage)
            qt_argv.push_back(a.data());
        qt_argv.push_back(nullptr);
        int qt_argc = int(qt_storage.size());
        QApplication application(qt_argc, qt_argv.data());
        QApplication::setApplicationName(QStringLiteral("Pelmora"));
        // Lets the desktop match the window with the installed desktop entry and its icon.
        QApplication::setDesktopFileName(QStringLiteral("app.pelmora.Pelmora"));

        // The language chosen in Settings takes effect here, at the next start.
        {
            const pelmora::Preferences preferences;
            const QString choice =
                preferences.get(QLatin1String(pelmora::LANGUAGE_KEY), QStringLiteral("system")).toString();
            pelmora::install_translations(application, pelmora::interface_locale(choice));
        }

        pelmora::App window;
        window.fit_to_screen();
        window.show();
        pelmora::fade_in(&window);
        // A path that cannot be opened is said in the window, which starts all the same.
        if (request.path) window.open_path(*request.path);

        if (request.smoke_test) QTimer::singleShot(1200, &application, &QCoreApplication::quit);

        status = application.exec();
    }
    // Workers never keep the process alive: ask them to stop, give them a moment, and
    // leave without static destructors if one is still blocked in a file read.
    pelmora::stop_all_workers();
    if (!pelmora::wait_for_workers(500)) std::_Exit(status);
    return status;
}
