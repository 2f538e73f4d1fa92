#include "gui/updates/update_controller.h"

#include "core/numeric.h"
#include "core/types.h"

#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>
#pragma comment(lib, "shell32")
#endif

namespace pelmora {

int progress_percent(qint64 received, qint64 total) {
    if (total <= 0) return 0;
    return int(round_half_even(double(received) * 100.0 / double(total)));
}

namespace {

using UpdateQueue = EventQueue<UpdateEvent>;

// Runs a worker's work and reports any failure as an "error" event; "finished" always
// comes last, so the controller's busy state always clears.
void run_reporting(UpdateQueue& events, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        events.post(update_event::Error{failure_text(e)});
    } catch (...) {
        events.post(update_event::Error{unexpected_failure()});
    }
    events.post(update_event::Finished{});
}

// Downloads `release` into `folder`, posting the percent after every block.
QString download_into(const QString& folder, const Manifest& release, const QString& feed,
                      const StopFlag& stop, UpdateQueue& events, const Opener& opener) {
    return download_release(
        release, feed, QDir(folder).filePath(release.filename), stop,
        [&events](qint64 received, qint64 total) {
            events.post(update_event::Progress{progress_percent(received, total)});
        },
        opener);
}

} // namespace

UpdateController::UpdateController(QWidget* app, Preferences* store)
    : QObject(app), app(app), preferences(store), feed(feed_address()), status(QStringLiteral("Installed version ") + VERSION),
      events(std::make_shared<EventQueue<UpdateEvent>>()), stop(std::make_shared<StopFlag>()) {
    if (!preferences) {
        own_preferences_ = std::make_unique<Preferences>();
        preferences = own_preferences_.get();
    }
    warn = [this](const QString& title, const QString& text) {
        QMessageBox::warning(this->app, title, text);
    };
    open_file = [](const QString& path) {
#ifdef Q_OS_WIN
        const QString native = QDir::toNativeSeparators(path);
        ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(native.utf16()), nullptr, nullptr,
                      SW_SHOWNORMAL);
#else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#endif
    };

    timer = new QTimer(this);
    timer->setInterval(POLL_INTERVAL_MS);
    connect(timer, &QTimer::timeout, this, &UpdateController::poll);
    timer->start();
}

void UpdateController::automatic_check() {
    if (preferences->flag(QString::fromLatin1(AUTO_CHECK_KEY))) check(true);
}

void UpdateController::check(bool automatic) {
    if (busy) return;
    busy = true;
    stop = std::make_shared<StopFlag>();
    status = QStringLiteral("Checking for updates…");
    emit changed();

    // Decided here, on the GUI thread: the worker never reads settings or fields.
    const bool download_now = automatic && preferences->flag(QString::fromLatin1(AUTO_DOWNLOAD_KEY));
    start_worker(stop, [feed = feed, events = events, stop = stop, folder = download_folder(), download_now,
                        opener = opener]() {
        run_reporting(*events, [&] {
            const Manifest found = fetch_manifest(feed, opener);
            if (version_tuple(found.version) <= version_tuple(QString::fromLatin1(VERSION))) {
                events->post(update_event::Current{});
                return;
            }
            events->post(update_event::Available{found});
            if (!download_now) return;
            events->post(update_event::Downloading{});
            events->post(
                update_event::Downloaded{download_into(folder, found, feed, *stop, *events, opener)});
        });
    });
}

void UpdateController::download() {
    if (busy || !manifest) return;
    busy = true;
    stop = std::make_shared<StopFlag>();
    status = QStringLiteral("Downloading verified update…");
    emit changed();

    start_worker(stop, [feed = feed, events = events, stop = stop, folder = download_folder(),
                        release = *manifest, opener = opener]() {
        run_reporting(*events, [&] {
            events->post(
                update_event::Downloaded{download_into(folder, release, feed, *stop, *events, opener)});
        });
    });
}

QString UpdateController::download_folder() const {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("Updates"));
}

void UpdateController::poll() {
    std::vector<UpdateEvent> batch;
    events->drain(batch, MAX_EVENTS_PER_POLL);
    if (batch.empty()) return;
    for (const UpdateEvent& event : batch)
        std::visit([this](const auto& e) { handle(e); }, event);
    emit changed();
}

void UpdateController::handle(const update_event::Current&) {
    manifest.reset();
    status = QStringLiteral("You are up to date · ") + VERSION;
}

void UpdateController::handle(const update_event::Available& e) {
    manifest = e.manifest;
    status = QStringLiteral("Version %1 is available.").arg(e.manifest.version);
}

void UpdateController::handle(const update_event::Downloading&) {
    status = QStringLiteral("Downloading verified update…");
}

void UpdateController::handle(const update_event::Progress& e) {
    progress = e.percent;
}

void UpdateController::handle(const update_event::Downloaded& e) {
    downloaded = e.path;
    progress = 100;
    status = QStringLiteral(
        "Update downloaded and verified. Export your edits, then open it from Settings → Updates.");
    emit statusMessage(status);
}

void UpdateController::handle(const update_event::Error& e) {
    status = QStringLiteral("Could not update: ") + e.message;
}

void UpdateController::handle(const update_event::Finished&) {
    busy = false;
}

void UpdateController::open_download() {
    if (!downloaded || !manifest) return;
    // The file may have changed since it was verified, or the manifest may be a newer one.
    if (!file_matches(*downloaded, manifest->bytes, manifest->sha256)) {
        warn(QStringLiteral("Update changed"),
             QStringLiteral("The downloaded update no longer matches its checksum. Download it again."));
        return;
    }
    open_file(*downloaded);
}

void UpdateController::shutdown() {
    stop->set();
    timer->stop();
}

} // namespace pelmora
