/*
 * Checks how Adobe Audition is found, how a location picked by hand is stored, how a recording is
 * handed over and how the button looks and clicks. The search cases describe a computer through
 * FakePlatform, but the files and bundles it leads to are real ones, made under a temporary folder
 * that is emptied before each case. The launcher takes ownership of its platform, so cases keep
 * the shared list of starts, or a plain pointer to the fake, to look at it or change it
 * afterwards. One case runs a small script through the real platform instead.
 */
#include "gui/audition/audition.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelmora;

namespace {

// A made-up Windows or macOS: registry values and environment by table, folders real.
struct FakePlatform final : AuditionPlatform {
    Os system = Os::windows;
    // A pair that isn't in the table reads as a value that doesn't exist, so a case lists just the
    // views it needs.
    std::map<std::pair<Hive, View>, QString> registry;
    std::map<QString, QString> env;
    QString apps;
    struct Start {
        QString program;
        QStringList arguments;
    };
    // Shared so that a case can still read the starts after the platform has been moved into the
    // launcher.
    std::shared_ptr<QList<Start>> starts = std::make_shared<QList<Start>>();
    QString refuse; // when set, starting fails with this text

    Os os() const override { return system; }
    std::optional<QString> registry_default(Hive h, View v, const QString& key) const override {
        // Any other key has no value, so a search that asked for a different one would miss the
        // registered path and fail the registry case.
        if (key != "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Adobe Audition.exe")
            return std::nullopt;
        const auto it = registry.find({h, v});
        return it == registry.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    std::optional<QString> environment(const QString& name) const override {
        const auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QString applications_folder() const override { return apps; }
    bool start_detached(const QString& program, const QStringList& arguments, QString* error) override {
        // Recorded before the refusal is looked at, so a refused start is in the list as well.
        starts->append({program, arguments});
        if (!refuse.isEmpty()) {
            *error = refuse;
            return false;
        }
        return true;
    }
};

// Makes an empty file along with its missing parent folders, and hands the path back so that it
// can be used in place. A file already there is emptied.
QString touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    return path;
}

} // namespace

class TestAudition : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString& relative) { return dir.filePath(relative); }

  private slots:
    // Runs before each test function and each data row. The settings file lies in this folder too,
    // so a location stored by one case can't reach the next. The folder itself is deleted with its
    // contents and has to be made again.
    void init() {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    void windows_newest_folder_wins() {
        FakePlatform p;
        p.env["ProgramFiles"] = path("pf");
        touch(path("pf/Adobe/Adobe Audition 2022/Adobe Audition.exe"));
        touch(path("pf/Adobe/Adobe Audition 2024/Adobe Audition.exe"));
        // The 2025 folder has no program in it and the next one has the program under a folder
        // name that doesn't fit, so neither may win over 2024.
        touch(path("pf/Adobe/Adobe Audition 2025/readme.txt"));
        touch(path("pf/Adobe/Photoshop/Adobe Audition.exe"));
        QCOMPARE(find_audition(p),
                 std::optional<QString>(path("pf/Adobe/Adobe Audition 2024/Adobe Audition.exe")));
        // The x86 folder is only searched after the first.
        p.env["ProgramFiles(x86)"] = path("x86");
        // 2030 is newer than 2024 and still loses while ProgramFiles is set: the order of the two
        // roots counts before the year. Once that variable is gone, the same file is found.
        touch(path("x86/Adobe/Adobe Audition 2030/Adobe Audition.exe"));
        QCOMPARE(find_audition(p),
                 std::optional<QString>(path("pf/Adobe/Adobe Audition 2024/Adobe Audition.exe")));
        p.env.erase("ProgramFiles");
        QCOMPARE(find_audition(p),
                 std::optional<QString>(path("x86/Adobe/Adobe Audition 2030/Adobe Audition.exe")));
    }

    void windows_registry_first_and_unquoted() {
        FakePlatform p;
        p.env["ProgramFiles"] = path("pf");
        // This install would be found by the folder search, so getting the registered path shows
        // that the registry is asked first.
        touch(path("pf/Adobe/Adobe Audition 2024/Adobe Audition.exe"));
        const QString registered = touch(path("elsewhere/Audition/Adobe Audition.exe"));
        // Two quotes in front and one behind: stripping a single matching pair would leave a stray
        // quote and a path that doesn't exist.
        p.registry[{AuditionPlatform::Hive::local_machine, AuditionPlatform::View::registry32}] =
            "\"\"" + registered + "\"";
        QCOMPARE(find_audition(p), std::optional<QString>(registered));
        // An earlier view naming a missing file is passed over.
        p.registry[{AuditionPlatform::Hive::current_user, AuditionPlatform::View::registry64}] =
            path("gone.exe");
        QCOMPARE(find_audition(p), std::optional<QString>(registered));
    }

    void mac_bundles() {
        FakePlatform p;
        p.system = AuditionPlatform::Os::macos;
        p.apps = path("Applications");
        QDir().mkpath(path("Applications/Adobe Audition 2023/Adobe Audition 2023.app"));
        QDir().mkpath(path("Applications/Adobe Audition 2024/Adobe Audition 2024.app"));
        // This bundle lies directly in the applications folder, the others in a folder of their
        // own. It has the highest year and still loses to 2024, so the nested layout is searched
        // first.
        QDir().mkpath(path("Applications/Adobe Audition 2099.app"));
        touch(path("Applications/Adobe Audition 2025/Adobe Audition 2025.app")); // a file, not a bundle
        QCOMPARE(find_audition(p),
                 std::optional<QString>(path("Applications/Adobe Audition 2024/Adobe Audition 2024.app")));
        // With both nested bundles gone, the 2025 entry is still there, but it is a file, so the
        // search goes on to the direct bundle.
        QDir(path("Applications/Adobe Audition 2024")).removeRecursively();
        QDir(path("Applications/Adobe Audition 2023")).removeRecursively();
        QCOMPARE(find_audition(p), std::optional<QString>(path("Applications/Adobe Audition 2099.app")));
        // The bundle is still on disk here; on a system that is neither Windows nor macOS nothing
        // is searched for.
        p.system = AuditionPlatform::Os::other;
        QCOMPARE(find_audition(p), std::nullopt);
    }

    void descending_order() {
        QStringList paths{"a/Adobe Audition 2019/x", "a/adobe audition 2024/x", "a/Adobe Audition 2021/x"};
        // With case ignored the years decide, 2024 before 2021 before 2019, although one name is
        // in lower case.
        sort_descending(paths, true);
        QCOMPARE(paths, (QStringList{"a/adobe audition 2024/x", "a/Adobe Audition 2021/x",
                                     "a/Adobe Audition 2019/x"}));
        sort_descending(paths, false); // case counts: lower case sorts after upper case
        QCOMPARE(paths.first(), QString("a/adobe audition 2024/x"));
    }

    void stored_location_and_its_fallback() {
        QSettings store(path("audition.ini"), QSettings::IniFormat);
        auto platform = std::make_unique<FakePlatform>();
        platform->env["ProgramFiles"] = path("pf");
        const QString found = touch(path("pf/Adobe/Adobe Audition 2024/Adobe Audition.exe"));
        AuditionLauncher launcher(nullptr, &store, std::move(platform));
        const QString picked = touch(path("mine/Audition.exe"));
        // Stored after the launcher was built, so executable has to read the setting when it is
        // called. The picked file also shows that a stored program may have a name the search
        // wouldn't look for.
        store.setValue("audition_path", picked);
        QCOMPARE(launcher.executable(), std::optional<QString>(picked));
        // The setting still names the removed file, so what is tested is the check on disk and not
        // an empty setting.
        QFile::remove(picked);
        QCOMPARE(launcher.executable(), std::optional<QString>(found)); // no longer there: search again
    }

    void mac_stored_folder_must_be_a_bundle() {
        QSettings store(path("audition.ini"), QSettings::IniFormat);
        auto platform = std::make_unique<FakePlatform>();
        platform->system = AuditionPlatform::Os::macos;
        platform->apps = path("Applications");
        QDir().mkpath(path("Applications/Adobe Audition 2024.app"));
        // Both folders under tools exist and are empty; they differ in the .app ending alone. The
        // plain one is passed over for the bundle the search finds, and the other is taken as
        // stored.
        QDir().mkpath(path("tools/Audition"));
        QDir().mkpath(path("tools/Audition.app"));
        AuditionLauncher launcher(nullptr, &store, std::move(platform));
        store.setValue("audition_path", path("tools/Audition"));
        QCOMPARE(launcher.executable(), std::optional<QString>(path("Applications/Adobe Audition 2024.app")));
        store.setValue("audition_path", path("tools/Audition.app"));
        QCOMPARE(launcher.executable(), std::optional<QString>(path("tools/Audition.app")));
    }

    void open_starts_with_one_argument_data() {
        QTest::addColumn<bool>("mac");
        QTest::newRow("windows") << false;
        QTest::newRow("macos") << true;
    }
    void open_starts_with_one_argument() {
        QFETCH(bool, mac);
        QSettings store(path("audition.ini"), QSettings::IniFormat);
        auto platform = std::make_unique<FakePlatform>();
        // Has to be taken before the platform is moved into the launcher, which leaves this
        // pointer null.
        auto starts = platform->starts;
        QString program;
        if (mac) {
            platform->system = AuditionPlatform::Os::macos;
            platform->apps = path("Applications");
            program = path("Applications/Adobe Audition 2024.app");
            QDir().mkpath(program);
        } else {
            platform->env["ProgramFiles"] = path("pf");
            program = touch(path("pf/Adobe/Adobe Audition 2024/Adobe Audition.exe"));
        }
        AuditionLauncher launcher(nullptr, &store, std::move(platform));
        int asked = 0;
        // Returns an empty path, as a cancelled dialog would, and counts its calls: a count of 0
        // shows that the program was found without asking.
        launcher.set_locate([&](const AuditionLauncher::LocateRequest&) {
            ++asked;
            return QString();
        });
        // The launcher is given a path with "/./" in it and has to pass on the resolved one.
        // Taking the canonical path here also covers a temporary folder that is reached through a
        // link. The space and the comma in the name must not split the argument.
        const QString recording = QFileInfo(touch(path("take one, final.wav"))).canonicalFilePath();
        QVERIFY(launcher.open(dir.path() + "/./take one, final.wav"));
        QCOMPARE(asked, 0);
        QCOMPARE(starts->size(), 1);
        if (mac) {
            // On macOS the system's open command is what gets started, with the bundle named after
            // -a; on Windows the program itself is started.
            QCOMPARE(starts->at(0).program, QString("open"));
            QCOMPARE(starts->at(0).arguments, (QStringList{"-a", program, recording}));
        } else {
            QCOMPARE(starts->at(0).program, program);
            QCOMPARE(starts->at(0).arguments, QStringList{recording});
        }
    }

    // No program can be found on this fake either, so a launcher that looked for the program first
    // would ask for it. A count of 0 shows that the recording is checked before that.
    void missing_recording_asks_nothing() {
        QSettings store(path("audition.ini"), QSettings::IniFormat);
        auto platform = std::make_unique<FakePlatform>();
        auto starts = platform->starts;
        AuditionLauncher launcher(nullptr, &store, std::move(platform));
        QStringList warnings;
        int asked = 0;
        launcher.set_warn([&](const QString& t, const QString& m) { warnings << t << m; });
        launcher.set_locate([&](const AuditionLauncher::LocateRequest&) {
            ++asked;
            return QString();
        });
        QVERIFY(!launcher.open(path("deleted.wav")));
        QCOMPARE(warnings, (QStringList{"Recording not found", path("deleted.wav")}));
        QCOMPARE(asked, 0);
        QVERIFY(starts->isEmpty());
    }

    // Three rounds on one launcher, each building on the state the last one left: a cancelled
    // dialog, a pick whose start is refused, then the dialog as macOS words it.
    void locating_by_hand() {
        QSettings store(path("audition.ini"), QSettings::IniFormat);
        auto platform = std::make_unique<FakePlatform>();
        // Owned by the launcher after the move below, so it is good only as long as the launcher
        // lives. It lets the case change the system between rounds.
        FakePlatform* fake = platform.get();
        auto starts = platform->starts;
        AuditionLauncher launcher(nullptr, &store, std::move(platform));
        QList<AuditionLauncher::LocateRequest> requests;
        QString answer;
        launcher.set_locate([&](const AuditionLauncher::LocateRequest& r) {
            requests.append(r);
            return answer;
        });
        QStringList warnings;
        launcher.set_warn([&](const QString& t, const QString& m) { warnings << t << m; });
        const QString recording = touch(path("1.wav"));

        QVERIFY(!launcher.open(recording)); // cancelled: nothing shown, nothing stored
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].title, QString("Locate Adobe Audition.exe"));
        QCOMPARE(requests[0].filters, QString("Adobe Audition (Adobe Audition.exe);;Applications (*.exe)"));
        QVERIFY(!requests[0].folders_only);
        QVERIFY(warnings.isEmpty());
        QVERIFY(!store.contains("audition_path"));

        answer = path("not-a-program.txt"); // stored at once, unchecked
        // The refusal text has to reach the warning unchanged, and the pick has to stay stored
        // although the start failed.
        fake->refuse = "Permission denied";
        QVERIFY(!launcher.open(recording));
        QCOMPARE(store.value("audition_path").toString(), answer);
        QCOMPARE(warnings, (QStringList{"Cannot open Adobe Audition", "Permission denied"}));

        fake->system = AuditionPlatform::Os::macos;
        fake->apps = path("Applications");
        // Starts the last round with nothing stored, and the cleared answer cancels the dialog
        // again, so only the request is looked at.
        store.remove("audition_path");
        answer.clear();
        QVERIFY(!launcher.open(recording));
        QCOMPARE(requests.last().title, QString("Locate Adobe Audition.app"));
        QCOMPARE(requests.last().start, path("Applications"));
        QVERIFY(requests.last().folders_only);
    }

    // The real platform starts a real program, never through a shell.
    void system_start_passes_arguments_whole() {
        const QString script = path("record-args.sh");
        const QString out = path("args.txt");
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script writes the number of arguments it got and then the first one, each on its own
        // line, to the file the test reads back.
        f.write(QString("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '%1'\n").arg(out).toUtf8());
        f.close();
        // Without the execute permission the system would refuse to start the script.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto system = make_system_platform();
        QString error;
        // A single argument full of characters a shell would act on. Passed whole, it arrives as a
        // count of 1 and the same text; a shell in between would split it or expand it.
        QVERIFY(system->start_detached(script, {"a b; rm -rf x $(y)"}, &error));
        // A detached start returns without waiting for the script, so the result is waited for, up
        // to 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() > 0, 10000);
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(result.readAll()), QString("1\na b; rm -rf x $(y)\n"));
        QVERIFY(!system->start_detached(path("missing-program"), {}, &error));
        QVERIFY(!error.isEmpty());
    }

    // The appearance is compared exactly, texts and style sheet included, so a change to the
    // button's look or wording has to be made here as well. The 26 pixel icon leaves 2 pixels on
    // each side of the 30 pixel button.
    void button() {
        int clicks = 0;
        AuditionButton b([&] { ++clicks; });
        QCOMPARE(b.size(), QSize(30, 30));
        QCOMPARE(b.iconSize(), QSize(26, 26));
        QVERIFY(!b.icon().isNull());
        QCOMPARE(b.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(b.accessibleName(), QString("Open recording in Adobe Audition"));
        QCOMPARE(
            b.toolTip(),
            QString("Open this source recording in Adobe Audition. Reanalyze after saving changes there."));
        QCOMPARE(b.styleSheet(), QString("QPushButton{background:transparent;border:none;border-radius:6px;} "
                                         "QPushButton:hover{background:#ded9fc;}"));
        // Sends a press and a release straight to the widget, which needn't be shown, and the
        // callback given to the constructor has to run once for them.
        QTest::mouseClick(&b, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }
};

// The button case builds a widget, so this needs the full application object, which a guiless main
// doesn't create.
QTEST_MAIN(TestAudition)
#include "tst_audition.moc"
