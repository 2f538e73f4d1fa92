/*
 * Runs an UpdateController, alone or with its UpdatePanel, against a local release server and
 * checks the status texts, the progress, the files on disk and the widgets. A Release serves a
 * manifest and its parts; a check or download then does its work on worker threads, whose events
 * go into a queue that poll() empties to change the controller's state and emit changed. Several
 * tests let the timer do the polling and wait until busy() ends, while others pause it and poll by
 * hand to see exact steps. init() builds a new window, controller and server for a test, and
 * cleanup() must wait for the workers before it deletes the window that owns them.
 */
#include "gui/settings/settings_surfaces.h"
#include "gui/updates/update_controller.h"
#include "gui/updates/update_panel.h"
#include "release_server.h"
#include "updates/updates.h"
#include "widget_parts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace pelmora;
using namespace pelmora::testing;
using pelmora::test::part;

namespace {

const QByteArray FEED_PATH = "/updates/windows/latest.json";
// Expected both as the controller's status and as the text of the statusMessage signal, so a
// change of wording has to be made here as well.
const QString DOWNLOADED = QStringLiteral(
    "Update downloaded and verified. Export your edits, then open it from Settings → Updates.");

// A release of two parts, served under /updates/windows/ with relative part paths.
struct Release {
    QString version;
    QList<QByteArray> parts;
    // The parts joined in order. It is computed once in the constructor, so changing parts
    // afterwards would leave this, and the size and hash taken from it, out of step.
    QByteArray installer;
    // A QJsonValue and not a string, so that a test can set it to Undefined and get a manifest
    // without the key.
    QJsonValue notes = QStringLiteral("Quieter room tone.");

    explicit Release(const QString& version = QStringLiteral("2.0.0")) : version(version) {
        parts = {pattern(300'000, 1), pattern(20'000, 2)};
        installer = parts[0] + parts[1];
    }
    QString filename() const { return QStringLiteral("Pelmora-%1-setup.exe").arg(version); }

    // Built from the current fields at the time of the call, so notes may be changed first. Sizes
    // and hashes come from the real bytes; a test that wants a mismatch has to serve other bytes
    // than these.
    QJsonObject manifest() const {
        QJsonArray chunks;
        // Part names count from 1: index 0 becomes part1.bin. serve() and part_requests() use the
        // same numbering.
        for (int i = 0; i < parts.size(); ++i)
            chunks.append(QJsonObject{{"bytes", qint64(parts[i].size())},
                                      {"sha256", sha256_hex(parts[i])},
                                      {"path", QStringLiteral("part%1.bin").arg(i + 1)}});
        QJsonObject m{{"version", version},
                      {"filename", filename()},
                      {"bytes", qint64(installer.size())},
                      {"sha256", sha256_hex(installer)},
                      {"chunks", chunks}};
        if (!notes.isUndefined()) m["notes"] = notes;
        return m;
    }

    // Tests call this again with another version, or replace a single route afterwards, and rely
    // on the latest route for a path being the one that answers.
    void serve(ReleaseServer& server) const {
        Route feed;
        feed.body = QJsonDocument(manifest()).toJson();
        server.route(FEED_PATH, feed);
        for (int i = 0; i < parts.size(); ++i) {
            Route part;
            part.body = parts[i];
            // The folder must be the one in FEED_PATH, because the manifest names the parts
            // relative to the feed.
            server.route("/updates/windows/part" + QByteArray::number(i + 1) + ".bin", part);
        }
    }
};

// Zero means that no download began. It knows two paths, the number of parts a Release has; a
// third part would go uncounted.
int part_requests(const ReleaseServer& server) {
    return server.count("/updates/windows/part1.bin") + server.count("/updates/windows/part2.bin");
}

} // namespace

// The controller, panel and server are plain pointers because the window is their parent and
// deletes them. The temporary folder and the keys last for the whole run, so init() has to clear
// what an earlier test left on disk.
class TestUpdateController : public QObject {
    Q_OBJECT

  private:
    TestPki pki;
    QTemporaryDir home;
    QString settings_path;
    QWidget* window = nullptr;
    UpdateController* controller = nullptr;
    UpdatePanel* panel = nullptr;
    ReleaseServer* server = nullptr;
    QStringList opened;
    QList<std::pair<QString, QString>> warnings;
    QStringList statuses; // the controller's status at every `changed`

    // Kept out of init() so that a test can set preferences or finish a check before the panel
    // exists, and so that tests of the controller alone need no panel.
    void build_panel() { panel = new UpdatePanel(window, controller, window); }
    // Gives tests a validated Manifest to put into an event by hand, with no request to the
    // server. It needs the controller, whose feed is passed to the validation.
    Manifest manifest_of(const Release& release) const {
        return validate_manifest(QCborValue::fromJsonValue(release.manifest()), controller->feed());
    }
    QString installer_path(const Release& release) const {
        return QDir(controller->download_folder()).filePath(release.filename());
    }

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void starts_idle();
    void progress_percent_data();
    void progress_percent();
    void poll_handles_at_most_120_and_signals_once();

    void automatic_check_off_does_nothing();
    void automatic_check_without_auto_download_only_announces();
    void automatic_check_downloads_and_tells_the_main_window();
    void manual_check_never_downloads();
    void check_pressed_twice_starts_one_check();
    void same_version_is_up_to_date_and_forgets_the_manifest();
    void failure_keeps_what_was_known();
    void download_button_downloads_the_known_release();
    void download_failure_leaves_nothing();
    void progress_is_not_reset_by_a_new_check();
    void open_download_verifies_again();
    void open_does_nothing_without_a_manifest();
    void shutdown_during_download_stops_it_and_the_timer();

    void panel_layout_and_texts();
    void panel_switches_store_at_once();
    void panel_notes_are_cut_to_4000_code_points();
    void panel_shutdown_detaches();
};

// The environment is set here, before init() creates the first controller, so no controller starts
// with the real locations.
void TestUpdateController::initTestCase() {
    QString error;
    QVERIFY2(pki.generate(error), qPrintable(error));
    QVERIFY(home.isValid());
    // Never the user's settings or data folder.
    settings_path = home.filePath(QStringLiteral("settings.ini"));
    qputenv("PELMORA_SETTINGS", settings_path.toLocal8Bit());
    // On Linux this is the root of AppLocalDataLocation, below which the controller keeps its
    // downloads. starts_idle checks that the redirection took effect.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
}

// With the settings file gone, both update switches are absent again, which counts as on. Removing
// the data folder lets tests compare the full list of downloaded files.
void TestUpdateController::init() {
    QFile::remove(settings_path);
    QDir(home.filePath(QStringLiteral("data"))).removeRecursively();
    opened.clear();
    warnings.clear();
    statuses.clear();

    window = new QWidget;
    controller = new UpdateController(window);
    server = new ReleaseServer(pki.server, window);
    // Without this the controller would ask its default feed, the public address that starts_idle
    // compares.
    controller->set_feed(server->url(FEED_PATH));
    controller->set_opener(RecordingOpener(controller->network(), {pki.ca}, 5000).opener());
    // Opening a file and warning the user are replaced by recording, so no installer starts and no
    // dialog waits for an answer. The lists are members of the test object and outlive the
    // controller that writes to them.
    controller->set_open_file([this](const QString& path) { opened.append(path); });
    controller->set_warn([this](const QString& title, const QString& text) {
        warnings.append({title, text});
    });
    // One poll emits changed once however many events it took, so states that pass within a single
    // poll leave a single entry here.
    connect(controller, &UpdateController::changed, this, [this] { statuses.append(controller->status()); });
}

void TestUpdateController::cleanup() {
    // Told to stop first, so the waits below are short even when a test ended with work under way.
    // A test may already have called shutdown() itself; the second call has to be harmless.
    if (controller) controller->shutdown();
    // Each test's work ends before the next test starts, its steps on worker threads too.
    if (controller) QTRY_VERIFY_WITH_TIMEOUT(!controller->running(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(live_workers(), 0, 30000);
    // Takes the controller, the server and any panel with it, which is why the pointers are only
    // cleared afterwards and not deleted.
    delete window;
    window = nullptr;
    controller = nullptr;
    panel = nullptr;
    server = nullptr;
}

// ---------------------------------------------------------------------------------------

void TestUpdateController::starts_idle() {
    QCOMPARE(controller->status(), QStringLiteral("Installed version 1.4.1"));
    QVERIFY(!controller->busy());
    QCOMPARE(controller->progress(), 0);
    QVERIFY(!controller->manifest());
    QVERIFY(!controller->downloaded());
    QCOMPARE(controller->parent(), window);
    QVERIFY(controller->jobs().ticking());
    QCOMPARE(controller->jobs().interval(), std::chrono::milliseconds(100));
    // A second controller, which never had set_feed() called, shows the default. It is destroyed
    // at the end of the statement and leaves the window's children then, so the window does not
    // delete it again.
    QCOMPARE(UpdateController(window).feed(),
             QStringLiteral("https://updates.pelmora.app/updates/windows/latest.json"));
    QCOMPARE(controller->download_folder(),
             QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                 QStringLiteral("/Updates"));
    // Guards the user's own data: if the redirection in initTestCase() had no effect, this fails.
    QVERIFY(controller->download_folder().startsWith(home.path()));
}

void TestUpdateController::progress_percent_data() {
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");
    // Exact halves go to the even neighbour. 1/200 is 0.5 % and gives 0, 3/200 is 1.5 % and gives
    // 2, 5/200 is 2.5 % and gives 2; rounding halves up would give 1, 2 and 3.
    QTest::newRow("half goes down to even") << qint64(1) << qint64(200) << 0;
    QTest::newRow("one and a half goes up to even") << qint64(3) << qint64(200) << 2;
    QTest::newRow("two and a half goes down to even") << qint64(5) << qint64(200) << 2;
    QTest::newRow("a third") << qint64(1) << qint64(3) << 33;
    QTest::newRow("two thirds") << qint64(2) << qint64(3) << 67;
    // 536870912 times 100 is 53,687,091,200, too large for 32 bits, so this row also catches a
    // product computed in int.
    QTest::newRow("all") << qint64(536870912) << qint64(536870912) << 100;
}

void TestUpdateController::progress_percent() {
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, percent);
    // The namespace is needed because this slot has the same name and would hide the function.
    QCOMPARE(pelmora::progress_percent(received, total), percent);
}

void TestUpdateController::poll_handles_at_most_120_and_signals_once() {
    // Otherwise a timer tick could take events before the counts below are read.
    controller->jobs().pause();
    QSignalSpy changed(controller, &UpdateController::changed);
    // The remainder keeps the values between 0 and 100 and tells events apart. The first poll ends
    // with event 120, which carries 19, and the second with event 130, which carries 29.
    for (int i = 1; i <= 130; ++i)
        controller->jobs().queue()->post(update_event::Progress{i % 101});
    controller->poll();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(controller->jobs().queue()->size(), std::size_t(10));
    QCOMPARE(controller->progress(), 120 % 101);
    controller->poll();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(controller->progress(), 130 % 101);
    controller->poll();
    QCOMPARE(changed.count(), 2); // nothing taken, nothing announced
}

// ---------------------------------------------------------------------------------------

void TestUpdateController::automatic_check_off_does_nothing() {
    Release().serve(*server);
    controller->preferences().set_flag(QString::fromLatin1(AUTO_CHECK_KEY), false);
    controller->automatic_check();
    QVERIFY(!controller->busy());
    QCOMPARE(controller->status(), QStringLiteral("Installed version 1.4.1"));
    // running() concerns the work itself and busy() the state shown to the user. They can differ,
    // as when work has ended but its events are still queued, so both are checked.
    QVERIFY(!controller->running());
    QVERIFY(server->requests().isEmpty());
}

void TestUpdateController::automatic_check_without_auto_download_only_announces() {
    Release().serve(*server);
    controller->preferences().set_flag(QString::fromLatin1(AUTO_DOWNLOAD_KEY), false);
    build_panel();
    controller->automatic_check();
    // No event loop has run since the call, so the busy state and the status text must be set by
    // automatic_check() itself and not by a queued event.
    QVERIFY(controller->busy());
    QCOMPARE(controller->status(), QStringLiteral("Checking for updates…"));
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);

    QCOMPARE(controller->status(), QStringLiteral("Version 2.0.0 is available."));
    QVERIFY(controller->manifest());
    QCOMPARE(controller->manifest()->version, QStringLiteral("2.0.0"));
    // The new version was found and its manifest kept, yet none of its parts was fetched: the
    // second switch holds back the download and not the announcement.
    QCOMPARE(part_requests(*server), 0);
    QVERIFY(part<Button>(panel, "downloadUpdate")->isEnabled());
    QVERIFY(part<Button>(panel, "checkUpdates")->isEnabled());
    QCOMPARE(part<QLabel>(panel, "updateStatus")->text(), QStringLiteral("Version 2.0.0 is available."));
    QCOMPARE(part<QLabel>(panel, "releaseNotes")->text(), QStringLiteral("Quieter room tone."));
    QVERIFY(!part<QLabel>(panel, "releaseNotes")->isHidden());
    QVERIFY(part<Button>(panel, "openUpdate")->isHidden());
}

void TestUpdateController::automatic_check_downloads_and_tells_the_main_window() {
    const Release release;
    release.serve(*server);
    QSignalSpy status_line(controller, &UpdateController::statusMessage);
    // Held back from the timer, so the whole report of the check and its download can be
    // read in order.
    controller->jobs().pause();
    controller->automatic_check(); // both switches absent: on
    QCOMPARE(statuses, QStringList{QStringLiteral("Checking for updates…")});
    // Waits on running() and not on busy(): with the timer paused nothing handles the events, so
    // busy() would stay true until the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!controller->running(), 30000);

    std::vector<UpdateEvent> report;
    controller->jobs().queue()->drain(report, 1000);
    // The shortest complete report is Available, Downloading, one Progress, Downloaded and
    // Finished. The indexes from the end used below need this minimum.
    QVERIFY(report.size() >= 5);
    QVERIFY(std::holds_alternative<update_event::Available>(report[0]));
    QVERIFY(std::holds_alternative<update_event::Downloading>(report[1]));
    // Covers what lies between the first two and the last two events. Adding 2 to i, and not
    // subtracting it from the unsigned size, cannot wrap below zero. With five events it visits
    // index 2 alone.
    for (std::size_t i = 2; i + 2 < report.size(); ++i)
        QVERIFY(std::holds_alternative<update_event::Progress>(report[i]));
    QCOMPARE(std::get<update_event::Progress>(report[report.size() - 3]).percent, 100);
    QVERIFY(std::holds_alternative<update_event::Downloaded>(report[report.size() - 2]));
    QVERIFY(std::holds_alternative<update_event::Finished>(report.back()));

    // Handed back one at a time: every state of the walk shows.
    for (const UpdateEvent& event : report) {
        controller->jobs().queue()->post(event);
        controller->poll();
    }
    QVERIFY(!controller->busy());
    // Entry 0 is the text set by automatic_check() itself, so the first event handed back shows at
    // index 1.
    QCOMPARE(statuses[1], QStringLiteral("Version 2.0.0 is available."));
    QCOMPARE(statuses[2], QStringLiteral("Downloading verified update…"));
    QCOMPARE(controller->status(), DOWNLOADED);
    QCOMPARE(controller->downloaded(), std::optional<QString>(installer_path(release)));
    QCOMPARE(controller->progress(), 100);
    QCOMPARE(status_line.count(), 1);
    QCOMPARE(status_line.first().first().toString(), DOWNLOADED);

    QFile file(installer_path(release));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == release.installer);
    // The installer is alone in the folder, so no part or temporary file stays behind after
    // success.
    QCOMPARE(files_in(controller->download_folder()), QStringList{release.filename()});
}

void TestUpdateController::manual_check_never_downloads() {
    Release().serve(*server);
    build_panel();
    part<Button>(panel, "checkUpdates")->click(); // auto_download is on, but this check is not automatic
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);
    QCOMPARE(controller->status(), QStringLiteral("Version 2.0.0 is available."));
    QCOMPARE(part_requests(*server), 0);
    QVERIFY(!controller->downloaded());
}

void TestUpdateController::check_pressed_twice_starts_one_check() {
    Release().serve(*server);
    build_panel();
    part<Button>(panel, "checkUpdates")->click();
    QVERIFY(!part<Button>(panel, "checkUpdates")->isEnabled());
    controller->check(); // what a second quick press would do, had the button stayed enabled
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);
    // The second call came while the first check was busy and must not have reached the server.
    QCOMPARE(server->count(FEED_PATH), 1);
    QVERIFY(part<Button>(panel, "checkUpdates")->isEnabled());
}

void TestUpdateController::same_version_is_up_to_date_and_forgets_the_manifest() {
    Release().serve(*server);
    build_panel();
    controller->check();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);
    QVERIFY(part<Button>(panel, "downloadUpdate")->isEnabled());

    // The feed now names the installed version. The first check offered 2.0.0, so this shows that
    // a known manifest is dropped and not merely never set.
    Release(QStringLiteral("1.4.1")).serve(*server);
    controller->check();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);
    QCOMPARE(controller->status(), QStringLiteral("You are up to date · 1.4.1"));
    QVERIFY(!controller->manifest());
    QVERIFY(!part<Button>(panel, "downloadUpdate")->isEnabled());
    QVERIFY(part<QLabel>(panel, "releaseNotes")->isHidden());
}

void TestUpdateController::failure_keeps_what_was_known() {
    Release().serve(*server);
    controller->check();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);
    QVERIFY(controller->manifest());

    Route gone;
    gone.status = 404;
    server->route(FEED_PATH, gone);
    build_panel();
    controller->check();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);
    QCOMPARE(
        controller->status(),
        QStringLiteral("Could not update: The update server answered with HTTP status 404 (Not Found)."));
    // Unlike an answer that says the installed version is current, a failed check proves nothing
    // about the release found earlier, so that release stays on offer.
    QVERIFY(controller->manifest());
    QVERIFY(part<Button>(panel, "downloadUpdate")->isEnabled());
    QVERIFY(part<Button>(panel, "checkUpdates")->isEnabled());
}

void TestUpdateController::download_button_downloads_the_known_release() {
    const Release release;
    release.serve(*server);
    build_panel();
    controller->check();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);

    part<Button>(panel, "downloadUpdate")->click();
    // Read directly after the click, before any event is handled: the buttons must be disabled at
    // once so that a second press cannot start more work.
    QVERIFY(controller->busy());
    QCOMPARE(controller->status(), QStringLiteral("Downloading verified update…"));
    QVERIFY(!part<Button>(panel, "downloadUpdate")->isEnabled());
    QVERIFY(!part<Button>(panel, "checkUpdates")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);
    QCOMPARE(controller->status(), DOWNLOADED);
    QCOMPARE(controller->downloaded(), std::optional<QString>(installer_path(release)));
    QVERIFY(!part<Button>(panel, "openUpdate")->isHidden());
    QVERIFY(part<Button>(panel, "openUpdate")->isEnabled());
    QVERIFY(part<QProgressBar>(panel, "updateProgress")->isHidden()); // idle again
}

void TestUpdateController::download_failure_leaves_nothing() {
    const Release release;
    release.serve(*server);
    Route damaged;
    damaged.body = release.parts[1];
    // One flipped bit leaves the size as the manifest states it, so the hash alone can reveal the
    // damage. Part 1 is served intact, so the failure must also clear away what was already
    // fetched.
    damaged.body[0] = char(damaged.body[0] ^ 1);
    server->route("/updates/windows/part2.bin", damaged);
    build_panel();
    controller->check();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);
    controller->download();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);
    QCOMPARE(controller->status(),
             QStringLiteral("Could not update: Update part failed its integrity check."));
    QVERIFY(!controller->downloaded());
    // The release is still known after a failed download, so the user can try again without
    // another check.
    QVERIFY(controller->manifest());
    QVERIFY(part<Button>(panel, "openUpdate")->isHidden());
    QCOMPARE(files_in(controller->download_folder()), QStringList{});
}

void TestUpdateController::progress_is_not_reset_by_a_new_check() {
    Release().serve(*server);
    build_panel();
    controller->automatic_check();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);
    QCOMPARE(controller->progress(), 100);
    QVERIFY(part<QProgressBar>(panel, "updateProgress")->isHidden());

    part<Button>(panel, "checkUpdates")->click();
    QVERIFY(controller->busy());
    QVERIFY(!part<QProgressBar>(panel, "updateProgress")->isHidden());
    // The bar is hidden while idle and shown while busy. The 100 is left over from the finished
    // download: a check does not touch the progress value.
    QCOMPARE(part<QProgressBar>(panel, "updateProgress")->value(), 100);
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);
}

void TestUpdateController::open_download_verifies_again() {
    const Release release;
    release.serve(*server);
    build_panel();
    controller->automatic_check();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);

    part<Button>(panel, "openUpdate")->click();
    QCOMPARE(opened, QStringList{installer_path(release)});
    QVERIFY(warnings.isEmpty());

    // Altered in place: same size, other content.
    QFile file(installer_path(release));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Overwrites one byte inside the file, so comparing sizes would not notice. The byte already
    // there must not be an x, or the file would stay the same.
    file.seek(1000);
    file.write("x");
    // Closing flushes the change to disk before the next click reads the file for its checksum.
    file.close();
    part<Button>(panel, "openUpdate")->click();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings[0].first, QStringLiteral("Update changed"));
    QCOMPARE(warnings[0].second,
             QStringLiteral("The downloaded update no longer matches its checksum. Download it again."));

    // A missing file takes the same path as an altered one: a warning and no opening. The
    // controller keeps the downloaded path even so.
    QVERIFY(QFile::remove(installer_path(release)));
    part<Button>(panel, "openUpdate")->click();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(warnings.size(), 2);
    QCOMPARE(controller->downloaded(), std::optional<QString>(installer_path(release)));
}

void TestUpdateController::open_does_nothing_without_a_manifest() {
    Release().serve(*server);
    build_panel();
    controller->automatic_check();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);

    // Finding the installed version drops the manifest but keeps the path of the 2.0.0 download.
    // The button therefore stays enabled, but without a manifest there is no checksum to compare
    // with, and a click neither opens nor warns.
    Release(QStringLiteral("1.4.1")).serve(*server);
    controller->check();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);
    QCOMPARE(controller->status(), QStringLiteral("You are up to date · 1.4.1"));
    QVERIFY(!part<Button>(panel, "openUpdate")->isHidden());
    QVERIFY(part<Button>(panel, "openUpdate")->isEnabled());
    part<Button>(panel, "openUpdate")->click();
    QVERIFY(opened.isEmpty());
    QVERIFY(warnings.isEmpty());
}

void TestUpdateController::shutdown_during_download_stops_it_and_the_timer() {
    const Release release;
    release.serve(*server);
    controller->check();
    QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 30000);

    // The main window closes while the first part is being requested.
    Route first;
    first.body = release.parts[0];
    // Called when the request for part 1 arrives, which puts the shutdown in the middle of the
    // download on every run, with no dependence on timing.
    first.on_request = [this] { controller->shutdown(); };
    server->route("/updates/windows/part1.bin", first);
    controller->download();
    // busy() cannot be waited for here: the timer has stopped, and the events that would end the
    // busy state stay in the queue.
    QTRY_VERIFY_WITH_TIMEOUT(!controller->running(), 30000);

    QVERIFY(controller->jobs().stopping());
    QVERIFY(!controller->jobs().ticking());
    // The download's last events are never handled.
    QCOMPARE(controller->jobs().queue()->size(), std::size_t(2));
    QCOMPARE(controller->status(), QStringLiteral("Downloading verified update…"));
    QVERIFY(controller->busy());
    // Cancelling removes what had been written, just as a failed download does.
    QCOMPARE(files_in(controller->download_folder()), QStringList{});
    std::vector<UpdateEvent> left;
    controller->jobs().queue()->drain(left, 10);
    QVERIFY(std::holds_alternative<update_event::Error>(left[0]));
    QCOMPARE(std::get<update_event::Error>(left[0]).message, QStringLiteral("Download cancelled."));
    QVERIFY(std::holds_alternative<update_event::Finished>(left[1]));
}

// ---------------------------------------------------------------------------------------

void TestUpdateController::panel_layout_and_texts() {
    build_panel();
    auto* layout = qobject_cast<QVBoxLayout*>(panel->layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(layout->spacing(), 14);

    struct Text {
        QString text;
        int size;
        QString colour;
        bool bold;
    };
    // Listed in the order in which findChildren() walks the panel, so moving or adding a label
    // means changing this list and the indexes 8 and 9 below. The empty entry is the release notes
    // label, hidden until there are notes.
    const QList<Text> expected{
        {"Application updates", 21, TEXT, true},
        {"Installed version 1.4.1 · updates.pelmora.app", 14, SECONDARY, false},
        {"Background updates", 16, TEXT, true},
        {"Check automatically", 15, TEXT, true},
        {"Look for new versions when the app opens.", 13, QUIET, false},
        {"Download automatically", 15, TEXT, true},
        {"Save available updates in the background.", 13, QUIET, false},
        {"Update status", 16, TEXT, true},
        {"Installed version 1.4.1", 15, TEXT, false},
        {"", 14, SECONDARY, false},
        {"Downloads are verified and saved separately from your recordings. Export your edits before opening "
         "a "
         "new version.",
         13, "#334b70", false},
    };
    const QList<QLabel*> labels = panel->findChildren<QLabel*>();
    // Must hold before the loop, which uses one index for both lists.
    QCOMPARE(labels.size(), expected.size());
    for (int i = 0; i < labels.size(); ++i) {
        QCOMPARE(labels[i]->text(), expected[i].text);
        // The whole sheet is compared, spaces included. The last entry, for example, gives
        // color:#334b70; font-size:13px; font-weight:400; and bold text has weight 600.
        QCOMPARE(labels[i]->styleSheet(), QStringLiteral("color:%1; font-size:%2px; font-weight:%3;")
                                              .arg(expected[i].colour)
                                              .arg(expected[i].size)
                                              .arg(expected[i].bold ? 600 : 400));
        QCOMPARE(labels[i]->textFormat(), Qt::PlainText);
    }
    QCOMPARE(part<QLabel>(panel, "updateStatus"), labels[8]);
    QCOMPARE(part<QLabel>(panel, "releaseNotes"), labels[9]);
    QVERIFY(part<QLabel>(panel, "releaseNotes")->isHidden());

    const QList<QFrame*> cards = panel->findChildren<QFrame*>(QStringLiteral("settingsCard"));
    QCOMPARE(cards.size(), 2);
    QCOMPARE(panel->findChildren<QFrame*>(QStringLiteral("settingsInfo")).size(), 1);

    QCOMPARE(part<SettingsToggle>(panel, "autoCheck")->accessibleName(),
             QStringLiteral("Check for updates automatically"));
    QCOMPARE(part<SettingsToggle>(panel, "autoCheck")->toolTip(),
             QStringLiteral("Check for updates automatically"));
    QCOMPARE(part<SettingsToggle>(panel, "autoDownload")->accessibleName(),
             QStringLiteral("Download new versions automatically"));
    QCOMPARE(part<SettingsToggle>(panel, "autoDownload")->toolTip(),
             QStringLiteral("Download new versions automatically"));

    QCOMPARE(part<Button>(panel, "checkUpdates")->text(), QStringLiteral("Check for updates"));
    QVERIFY(part<Button>(panel, "checkUpdates")->primary());
    QCOMPARE(part<Button>(panel, "downloadUpdate")->text(), QStringLiteral("Download update"));
    QVERIFY(!part<Button>(panel, "downloadUpdate")->primary());
    QCOMPARE(part<Button>(panel, "openUpdate")->text(), QStringLiteral("Open downloaded update"));
    QVERIFY(part<Button>(panel, "openUpdate")->primary());
    for (Button* b : {part<Button>(panel, "checkUpdates"), part<Button>(panel, "downloadUpdate"),
                      part<Button>(panel, "openUpdate")})
        QCOMPARE(b->minimumHeight(), 42);

    QCOMPARE(part<QProgressBar>(panel, "updateProgress")->minimum(), 0);
    QCOMPARE(part<QProgressBar>(panel, "updateProgress")->maximum(), 100);
    QVERIFY(part<QProgressBar>(panel, "updateProgress")->isHidden());
    QVERIFY(part<Button>(panel, "checkUpdates")->isEnabled());
    QVERIFY(!part<Button>(panel, "downloadUpdate")->isEnabled());
    QVERIFY(part<Button>(panel, "openUpdate")->isHidden());
}

void TestUpdateController::panel_switches_store_at_once() {
    // Set before the panel is built, to show that a switch takes its first position from the
    // stored value.
    controller->preferences().set_flag(QString::fromLatin1(AUTO_CHECK_KEY), false);
    build_panel();
    QVERIFY(!part<SettingsToggle>(panel, "autoCheck")->isChecked());
    QVERIFY(part<SettingsToggle>(panel, "autoDownload")->isChecked()); // absent: on
    QCOMPARE(part<SettingsToggle>(panel, "autoDownload")->knob(), 1.0);

    // The clicks reverse the two switches: the check goes from off to on and the download from on
    // to off. Both results differ from the starting state, so an unsaved click would show.
    part<SettingsToggle>(panel, "autoCheck")->click();
    part<SettingsToggle>(panel, "autoDownload")->click();
    QSettings stored(settings_path, QSettings::IniFormat);
    // The keys are written out in full here and not taken from the constants, so renaming a
    // constant's value, which would lose the choices users have stored, fails the test.
    QCOMPARE(stored.value(QStringLiteral("updates/auto_check")).toString(), QStringLiteral("true"));
    QCOMPARE(stored.value(QStringLiteral("updates/auto_download")).toString(), QStringLiteral("false"));
    // The panel is gone before any dialog could save: the values stay.
    delete panel;
    panel = nullptr;
    QVERIFY(controller->preferences().flag(QString::fromLatin1(AUTO_CHECK_KEY)));
    QVERIFY(!controller->preferences().flag(QString::fromLatin1(AUTO_DOWNLOAD_KEY)));
}

void TestUpdateController::panel_notes_are_cut_to_4000_code_points() {
    controller->jobs().pause();
    build_panel();
    Release long_notes;
    // Microphones lie outside the Basic Multilingual Plane: two UTF-16 units each.
    QString text;
    // 2,050 microphones and 2,050 letters make 4,100 code points but 6,150 UTF-16 units. Cutting
    // at 4,000 units would keep 1,333 pairs of three units and then half a microphone.
    for (int i = 0; i < 4100; ++i)
        text += i % 2 ? QStringLiteral("a") : QStringLiteral("🎙");
    long_notes.notes = text;
    controller->jobs().queue()->post(update_event::Available{manifest_of(long_notes)});
    controller->poll();
    // Counted as UCS-4, because size() of the QString would count units: 2,000 microphones and
    // 2,000 letters are 6,000 of them.
    QCOMPARE(part<QLabel>(panel, "releaseNotes")->text().toUcs4().size(), 4000);
    // The text shown is a plain beginning of the notes, with no mark added where it was cut.
    QVERIFY(text.startsWith(part<QLabel>(panel, "releaseNotes")->text()));
    QVERIFY(!part<QLabel>(panel, "releaseNotes")->isHidden());

    // Follows a release that had notes, so the label must be emptied and hidden again and not keep
    // the earlier text.
    Release without;
    without.notes = QJsonValue(QJsonValue::Undefined);
    controller->jobs().queue()->post(update_event::Available{manifest_of(without)});
    controller->poll();
    QVERIFY(part<QLabel>(panel, "releaseNotes")->text().isEmpty());
    QVERIFY(part<QLabel>(panel, "releaseNotes")->isHidden());

    // Two code points are three units here, so the pair is kept whole. The next line asks for more
    // than there is and gets the whole string.
    QCOMPARE(first_code_points(QStringLiteral("a🎙b"), 2), QStringLiteral("a🎙"));
    QCOMPARE(first_code_points(QStringLiteral("ab"), 5), QStringLiteral("ab"));
}

void TestUpdateController::panel_shutdown_detaches() {
    build_panel();
    // Cuts the panel off from the controller's changed signal while both still exist, so later
    // changes of state no longer reach the widgets.
    panel->shutdown();
    controller->jobs().queue()->post(update_event::Error{QStringLiteral("changed meanwhile")});
    controller->poll(); // the status changes and changed is emitted
    QCOMPARE(controller->status(), QStringLiteral("Could not update: changed meanwhile"));
    QCOMPARE(part<QLabel>(panel, "updateStatus")->text(), QStringLiteral("Installed version 1.4.1"));
    panel->shutdown(); // already detached: nothing happens
    // A direct call still reads the controller, which shows that shutdown() ended the
    // notifications and not the panel's access to the status.
    panel->refresh();
    QCOMPARE(part<QLabel>(panel, "updateStatus")->text(),
             QStringLiteral("Could not update: changed meanwhile"));
}

// Supplies main() with an application object and runs the private slots. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestUpdateController)
#include "tst_update_controller.moc"
