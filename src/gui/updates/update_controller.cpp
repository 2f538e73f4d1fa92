/*
 * Runs one update check or download at a time and turns its results into the state the user sees.
 * Network callbacks don't touch that state directly: they post events to the queue of `jobs_`, and
 * `handle_batch` later applies them in batches. A run starts by setting `busy_` and calling
 * `next_job`, and ends when its Finished event is handled. A check that finds a newer release may
 * pass straight into a download within the same run.
 */
#include "gui/updates/update_controller.h"

#include "core/core_text.h"
#include "core/numeric.h"
#include "core/types.h"
#include "gui/tr.h"

#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace pelmora {

// An unknown or zero total gives 0 instead of a division by zero. Halves go to the even neighbour:
// 1 of 8 bytes is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38.
int progress_percent(qint64 received, qint64 total) {
    if (total <= 0) return 0;
    return int(round_half_even(double(received) * 100.0 / double(total)));
}

UpdateController::UpdateController(QWidget* app, Preferences* store)
    : QObject(app), app_(app), preferences_(store), feed_(feed_address()),
      status_(Tr::tr("Installed version %1").arg(QLatin1String(VERSION))),
      jobs_(this, std::chrono::milliseconds(POLL_INTERVAL_MS), MAX_EVENTS_PER_POLL,
            [this](std::vector<UpdateEvent>& batch) { handle_batch(batch); }) {
    network_ = make_update_network(this);
    opener_ = secure_opener(network_);
    if (!preferences_) {
        own_preferences_ = std::make_unique<Preferences>();
        preferences_ = own_preferences_.get();
    }
    warn_ = [this](const QString& title, const QString& text) {
        QMessageBox::warning(this->app_, title, text);
    };
    open_file_ = open_with_desktop;
}

void UpdateController::automatic_check() {
    if (preferences_->flag(QString::fromLatin1(AUTO_CHECK_KEY))) check(true);
}

void UpdateController::check(bool automatic) {
    // `busy_` outlasts the network job, until Finished is handled, so a new run can't start while
    // events of the previous one are still queued.
    if (busy_) return;
    busy_ = true;
    jobs_.next_job();
    status_ = Tr::tr("Checking for updates…");
    emit changed();

    // Decided now: what the user switches meanwhile applies to the next check.
    const bool download_now = automatic && preferences_->flag(QString::fromLatin1(AUTO_DOWNLOAD_KEY));
    auto* fetch = fetch_manifest(feed_, opener_, this);
    fetch_ = fetch;
    connect(fetch, &UpdateJob::finished, this, [this, fetch, download_now] {
        // Deletion waits for the event loop because this handler runs inside the job's own signal;
        // `found` below also refers to data the job holds.
        fetch->deleteLater();
        fetch_ = nullptr;
        if (fetch->failed()) {
            jobs_.queue()->post(update_event::Error{fetch->failure()});
            jobs_.queue()->post(update_event::Finished{});
            return;
        }
        const Manifest& found = *fetch->manifest();
        // An equal or older release counts as up to date.
        if (version_tuple(found.version) <= version_tuple(QString::fromLatin1(VERSION))) {
            jobs_.queue()->post(update_event::Current{});
            jobs_.queue()->post(update_event::Finished{});
            return;
        }
        jobs_.queue()->post(update_event::Available{found});
        if (!download_now) {
            jobs_.queue()->post(update_event::Finished{});
            return;
        }
        // No Finished is posted here: the download continues this run and posts it at its end. It
        // gets `found` directly, since `manifest_` is set only once the queued Available is
        // handled.
        jobs_.queue()->post(update_event::Downloading{});
        start_download(found);
    });
}

void UpdateController::download() {
    if (busy_ || !manifest_) return;
    busy_ = true;
    jobs_.next_job();
    status_ = Tr::tr("Downloading verified update…");
    emit changed();
    start_download(*manifest_);
}

void UpdateController::start_download(const Manifest& release) {
    auto* job = download_release(release, feed_, QDir(download_folder()).filePath(release.filename),
                                 jobs_.stop_flag(), opener_, this);
    download_ = job;
    connect(job, &ReleaseDownload::progressed, this, [this](qint64 received, qint64 total) {
        jobs_.queue()->post(update_event::Progress{progress_percent(received, total)});
    });
    connect(job, &UpdateJob::finished, this, [this, job] {
        job->deleteLater();
        download_ = nullptr;
        if (job->failed())
            jobs_.queue()->post(update_event::Error{job->failure()});
        else
            jobs_.queue()->post(update_event::Downloaded{job->path()});
        // Finished goes last on success and failure alike; without it `busy_` would stay set and
        // block later runs.
        jobs_.queue()->post(update_event::Finished{});
    });
}

// Turns false as soon as the job ends, while `busy_` may still be true.
bool UpdateController::running() const {
    return fetch_ || download_;
}

QString UpdateController::download_folder() const {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("Updates"));
}

void UpdateController::handle_batch(std::vector<UpdateEvent>& batch) {
    if (batch.empty()) return;
    // Progress events of 40, 41 and 42 in one batch leave `progress_` at 42 and emit `changed`
    // once.
    for (const UpdateEvent& event : batch)
        std::visit([this](const auto& e) { handle(e); }, event);
    emit changed();
}

void UpdateController::handle(const update_event::Current&) {
    manifest_.reset();
    status_ = Tr::tr("You are up to date · %1").arg(QLatin1String(VERSION));
}

void UpdateController::handle(const update_event::Available& e) {
    manifest_ = e.manifest;
    status_ = Tr::tr("Version %1 is available.").arg(e.manifest.version);
}

void UpdateController::handle(const update_event::Downloading&) {
    status_ = Tr::tr("Downloading verified update…");
}

void UpdateController::handle(const update_event::Progress& e) {
    progress_ = e.percent;
}

void UpdateController::handle(const update_event::Downloaded& e) {
    downloaded_ = e.path;
    // Progress reports stay at 0 when the total is unknown, so completion sets 100 itself.
    progress_ = 100;
    status_ =
        Tr::tr("Update downloaded and verified. Export your edits, then open it from Settings → Updates.");
    emit statusMessage(status_);
}

// `manifest_` is kept, so a failed download can be retried without a new check.
void UpdateController::handle(const update_event::Error& e) {
    status_ = Tr::tr("Could not update: %1").arg(core_text(e.message));
}

void UpdateController::handle(const update_event::Finished&) {
    busy_ = false;
}

void UpdateController::open_download() {
    if (!downloaded_ || !manifest_) return;
    // The file may have changed since it was verified, or the manifest may be a newer one.
    if (!file_matches(*downloaded_, manifest_->bytes, manifest_->sha256)) {
        warn_(Tr::tr("Update changed"),
              Tr::tr("The downloaded update no longer matches its checksum. Download it again."));
        return;
    }
    open_file_(*downloaded_);
}

void UpdateController::shutdown() {
    jobs_.stop();
    jobs_.pause();
    // A check is simply dropped; a download ends at once, as a cancelled one.
    if (fetch_) {
        // Disconnected first, so that a late finish can't run the handler and start a download.
        fetch_->disconnect(this);
        fetch_->deleteLater();
        fetch_ = nullptr;
    }
    // The download keeps its connection, so its finished handler still releases the job and clears
    // `download_`.
    if (download_) download_->cancel();
}

} // namespace pelmora
