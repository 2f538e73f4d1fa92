/*
 * Finds an installed Adobe Audition by rules for Windows or macOS and starts it on a recording.
 * The search asks a platform object for the system kind, registry values, environment variables
 * and the applications folder, then checks the resulting paths on the real file system. The
 * launcher tries a remembered location first, then the search, then a question to the user, whose
 * answer it stores for later calls. The button holds no launcher; it just runs the callback it was
 * given.
 */
#include "gui/audition/audition.h"

#include "core/folder_listing.h"
#include "gui/look/assets.h"
#include "gui/tr.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>

#include <algorithm>

namespace pelmora {

namespace {

// The default value of this key holds the program's full path. The same key is read in both hives
// and both registry views.
const char* const APP_PATHS_KEY =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Adobe Audition.exe";

// Passes the questions to Qt and to the per-system functions this_os and read_registry_default, so
// this class needs no conditional compilation.
class SystemPlatform final : public AuditionPlatform {
  public:
    Os os() const override { return this_os(); }

    std::optional<QString> registry_default(Hive hive, View view, const QString& key) const override {
        return read_registry_default(hive, view, key);
    }

    // A variable that is set but empty comes back as an empty string, not as none.
    std::optional<QString> environment(const QString& name) const override {
        if (!qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) return std::nullopt;
        return qEnvironmentVariable(name.toLocal8Bit().constData());
    }

    QString applications_folder() const override { return QStringLiteral("/Applications"); }

    // Arguments go as a list, so a recording path with spaces stays one argument. The child is
    // detached, so it lives on when the local QProcess is destroyed on return.
    bool start_detached(const QString& program, const QStringList& arguments, QString* error) override {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        if (process.startDetached()) return true;
        if (error) *error = process.errorString();
        return false;
    }
};

// Entries of `folder` whose names match `pattern` (wildcards), as full paths.
QStringList matching(const QString& folder, const QString& pattern, QDir::Filters kind) {
    QStringList out;
    const QDir dir(folder);
    // A folder that does not exist gives an empty list, so callers need no check of their own.
    for (const QString& name : dir.entryList({pattern}, kind | QDir::NoDotAndDotDot | QDir::Hidden))
        out.append(dir.filePath(name));
    return out;
}

// Paths matching "<first>/<second>" under `root`, each part a wildcard pattern.
QStringList matching_two(const QString& root, const QString& first, const QString& second) {
    QStringList out;
    // The first part matches folders alone, while the second takes files too: the target is a file
    // on Windows and a bundle folder on macOS.
    for (const QString& folder : matching(root, first, QDir::Dirs))
        out += matching(folder, second, QDir::AllEntries);
    return out;
}

// A registry value may be wrapped in quotes, which QFileInfo would take as part of the name. Each
// end is stripped on its own, so an unpaired quote goes too, and a text of nothing but quotes ends
// up empty.
QString unquoted(QString text) {
    while (text.startsWith(QLatin1Char('"')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    return text;
}

} // namespace

std::unique_ptr<AuditionPlatform> make_system_platform() {
    return std::make_unique<SystemPlatform>();
}

QString logo_path() {
    return asset_path(QStringLiteral("audition.png"));
}

// Comparing whole strings would misplace an unnumbered folder: in "Adobe Audition/x" and "Adobe
// Audition 2024/x" the slash sorts above the space, putting the unnumbered one first. Split into
// parts, "Adobe Audition" is a prefix of "Adobe Audition 2024" and so the smaller, and the 2024
// folder leads.
void sort_descending(QStringList& paths, bool ignore_case) {
    const Qt::CaseSensitivity cs = ignore_case ? Qt::CaseInsensitive : Qt::CaseSensitive;
    std::stable_sort(paths.begin(), paths.end(), [cs](const QString& a, const QString& b) {
        const QStringList pa = QDir::fromNativeSeparators(a).split(QLatin1Char('/'));
        const QStringList pb = QDir::fromNativeSeparators(b).split(QLatin1Char('/'));
        for (qsizetype i = 0; i < std::min(pa.size(), pb.size()); ++i) {
            const int c = pa[i].compare(pb[i], cs);
            if (c != 0) return c > 0;
        }
        // All shared parts are equal here, so the deeper path goes first; equal lengths give
        // false, as a strict ordering requires.
        return pa.size() > pb.size();
    });
}

std::optional<QString> find_audition(const AuditionPlatform& platform) {
    using Os = AuditionPlatform::Os;
    if (platform.os() == Os::macos) {
        const QString apps = platform.applications_folder();
        QStringList nested =
            matching_two(apps, QStringLiteral("Adobe Audition*"), QStringLiteral("Adobe Audition*.app"));
        QStringList direct = matching(apps, QStringLiteral("Adobe Audition*.app"), QDir::AllEntries);
        sort_descending(nested, false);
        sort_descending(direct, false);
        // The two lists are sorted apart and then joined, so a bundle inside an "Adobe Audition*"
        // folder wins over one lying directly in the applications folder, whatever their names.
        for (const QString& p : nested + direct)
            if (QFileInfo(p).isDir()) return p;
        return std::nullopt;
    }
    if (platform.os() != Os::windows) return std::nullopt;

    QStringList candidates;
    using Hive = AuditionPlatform::Hive;
    using View = AuditionPlatform::View;
    // The order is the priority: a registration for the current user is tried before one for the
    // whole machine, and registry results come before anything found in the program folders.
    const std::pair<Hive, View> order[] = {{Hive::current_user, View::registry64},
                                           {Hive::current_user, View::registry32},
                                           {Hive::local_machine, View::registry64},
                                           {Hive::local_machine, View::registry32}};
    for (const auto& [hive, view] : order)
        if (const auto value = platform.registry_default(hive, view, QString::fromLatin1(APP_PATHS_KEY)))
            candidates.append(unquoted(*value));
    for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)"}) {
        const auto folder = platform.environment(QString::fromLatin1(variable));
        if (!folder) continue;
        const QString adobe = QDir(*folder).filePath(QStringLiteral("Adobe"));
        if (!QFileInfo(adobe).isDir()) continue;
        QStringList found =
            matching_two(adobe, QStringLiteral("Adobe Audition*"), QStringLiteral("Adobe Audition.exe"));
        // Sorted per program folder, so a match under the first variable stays ahead of those
        // under the second.
        sort_descending(found, true);
        candidates += found;
    }
    // Candidates are checked here rather than when collected, so a registry entry left by a
    // removed installation is passed over and the next one gets its turn.
    for (const QString& c : candidates)
        if (!c.isEmpty() && QFileInfo(c).isFile()) return c;
    return std::nullopt;
}

std::optional<QString> find_audition() {
    // The temporary platform lives until the call returns, and the result owns its string.
    return find_audition(*make_system_platform());
}

AuditionLauncher::AuditionLauncher(QWidget* owner, QSettings* store,
                                   std::unique_ptr<AuditionPlatform> platform)
    : parent_(owner), settings_(store), platform_(platform ? std::move(platform) : make_system_platform()) {
    // A store handed in stays the caller's and must outlive the launcher; own_settings_ then
    // remains null.
    if (!settings_) {
        // Its own per-user store, never the program's settings file.
        own_settings_ = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                    QStringLiteral("Brisendo"), QStringLiteral("Rarazo"));
        settings_ = own_settings_.get();
    }
    // These defaults serve until set_locate or set_warn replaces them. A cancelled dialog returns
    // an empty string, which open() takes as giving up.
    locate_ = [this](const LocateRequest& r) {
        if (r.folders_only)
            return QFileDialog::getExistingDirectory(
                parent_, r.title, r.start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        return QFileDialog::getOpenFileName(parent_, r.title, r.start, r.filters);
    };
    warn_ = [this](const QString& title, const QString& text) { QMessageBox::warning(parent_, title, text); };
}

AuditionLauncher::~AuditionLauncher() = default;

std::optional<QString> AuditionLauncher::executable() const {
    const QString saved = settings_->value(QStringLiteral("audition_path")).toString();
    if (!saved.isEmpty()) {
        const QFileInfo info(saved);
        if (info.isFile()) return saved;
        // A macOS bundle is a folder, so the file test above fails for it; the ".app" ending keeps
        // an ordinary folder from being accepted.
        if (platform_->os() == AuditionPlatform::Os::macos && info.isDir() &&
            saved.endsWith(QLatin1String(".app")))
            return saved;
    }
    // A saved path that no longer exists is ignored but not erased, so it counts again if the
    // program returns there.
    return find_audition(*platform_);
}

bool AuditionLauncher::open(const QString& recording) {
    const QString path = resolved(recording);
    if (!QFileInfo(path).isFile()) {
        warn_(Tr::tr("Recording not found"), path);
        return false;
    }

    const bool mac = platform_->os() == AuditionPlatform::Os::macos;
    std::optional<QString> program = executable();
    if (!program) {
        const QString chosen =
            mac ? locate_({Tr::tr("Locate Adobe Audition.app"), platform_->applications_folder(), {}, true})
                : locate_({Tr::tr("Locate Adobe Audition.exe"), QDir::currentPath(),
                           Tr::tr("Adobe Audition (Adobe Audition.exe);;Applications (*.exe)"), false});
        if (chosen.isEmpty()) return false;
        // Stored before the start is tried, so the choice is remembered even if starting fails;
        // sync() writes it out at once.
        settings_->setValue(QStringLiteral("audition_path"), chosen);
        settings_->sync();
        program = chosen;
    }

    QString error;
    // A bundle cannot be executed as a file, so macOS runs the "open" command with "-a", the
    // bundle and the recording. There, true means that "open" was started, not that Audition has
    // loaded the recording.
    const bool started = mac ? platform_->start_detached(QStringLiteral("open"),
                                                         {QStringLiteral("-a"), *program, path}, &error)
                             : platform_->start_detached(*program, {path}, &error);
    if (!started) {
        warn_(Tr::tr("Cannot open Adobe Audition"), error);
        return false;
    }
    return true;
}

AuditionButton::AuditionButton(std::function<void()> callback, QWidget* parent) : QPushButton(parent) {
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    setIcon(QIcon(logo_path()));
    setIconSize(QSize(26, 26));
    setAccessibleName(QStringLiteral("Open recording in Adobe Audition"));
    setToolTip(Tr::tr("Open this source recording in Adobe Audition. Reanalyze after saving changes there."));
    setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;border-radius:6px;} "
                                 "QPushButton:hover{background:#ded9fc;}"));
    // An empty callback is never connected, because calling an empty std::function would throw;
    // the button then ignores clicks.
    if (callback)
        connect(this, &QPushButton::clicked, this, [callback = std::move(callback)] { callback(); });
}

} // namespace pelmora
