#pragma once

#include "core/worker.h"
#include "gui/settings/preferences.h"
#include "updates/updates.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QTimer;
class QWidget;

namespace pelmora {

// received × 100 / total, rounded half to even.
// Hands a file to the desktop to open (an installer runs, a disk image mounts).
void open_with_desktop(const QString& path);

int progress_percent(qint64 received, qint64 total);

// What a running check or download reports; handled only by poll(), so that the panel
// is brought up to date at most ten times a second however fast the bytes arrive.
namespace update_event {
struct Current {};
struct Available {
    Manifest manifest;
};
struct Downloading {};
struct Progress {
    int percent = 0;
};
struct Downloaded {
    QString path;
};
struct Error {
    QString message;
};
struct Finished {};
} // namespace update_event

using UpdateEvent = std::variant<update_event::Current, update_event::Available, update_event::Downloading,
                                 update_event::Progress, update_event::Downloaded, update_event::Error,
                                 update_event::Finished>;

// Runs update checks and downloads, one at a time, and keeps the update state the user
// sees. The network work is asynchronous on the GUI thread; its reports go through the
// job channel, whose timer caps how often the panel redraws. Owned by the main window for
// its whole life.
class UpdateController : public QObject {
    Q_OBJECT

  public:
    // `app` is the main window: the parent of the controller and of its message boxes.
    // The two switches are read from `preferences`, or from a store of the controller's
    // own when none is handed in.
    explicit UpdateController(QWidget* app, Preferences* preferences = nullptr);

    // A check as the program starts: runs only when "updates/auto_check" is on.
    void automatic_check();
    // Starts a check unless one or a download runs. Only an automatic check with
    // "updates/auto_download" on goes on to download a newer release.
    void check(bool automatic = false);
    // Starts a download of the known manifest unless a check or download runs or none is known.
    void download();
    // "Updates" in the per-user application-local data folder.
    QString download_folder() const;
    // Handles at most MAX_EVENTS_PER_POLL queued events now; emits changed once if any.
    void poll() { jobs_.poll(); }
    // The reports of checks and downloads, the stop flag of the running one, the timer.
    JobChannel<UpdateEvent>& jobs() { return jobs_; }
    // Verifies the downloaded installer again against the current manifest and hands it
    // to the desktop; warns instead when it no longer matches.
    void open_download();
    // Raises the stop flag and stops the timer: later events are never handled. A running
    // check is dropped and a running download cancelled.
    void shutdown();
    // A check or download is still at work (its last events may still be queued after it).
    bool running() const;

    static constexpr int POLL_INTERVAL_MS = 100;
    static constexpr int MAX_EVENTS_PER_POLL = 120;

    // --- GUI thread only -------------------------------------------------------------
    Preferences& preferences() const { return *preferences_; }
    // The release feed address.
    const QString& feed() const { return feed_; }
    // A check or download runs or its last event is still queued.
    bool busy() const { return busy_; }
    // The last release found newer than VERSION.
    const std::optional<Manifest>& manifest() const { return manifest_; }
    // The last verified download; never cleared.
    const std::optional<QString>& downloaded() const { return downloaded_; }
    // Whole percent; set only by progress and a finished download.
    int progress() const { return progress_; }
    const QString& status() const { return status_; }
    // The network access of every check and download: system proxies, no cookies.
    QNetworkAccessManager* network() const { return network_; }
    // Shows a warning over the main window (through the warning seam).
    void warn(const QString& title, const QString& text) const { warn_(title, text); }

    // Seams, replaced by tests: the release feed, the network opener (shipped roots on
    // network()), the warning box and the hand-off of an installer to the desktop.
    void set_feed(const QString& feed) { feed_ = feed; }
    void set_opener(Opener opener) { opener_ = std::move(opener); }
    void set_warn(std::function<void(const QString& title, const QString& text)> warn) {
        warn_ = std::move(warn);
    }
    void set_open_file(std::function<void(const QString& path)> open_file) {
        open_file_ = std::move(open_file);
    }

  signals:
    // Anything above may have changed.
    void changed();
    // A text for the main window's status line.
    void statusMessage(const QString& text);

  private:
    void start_download(const Manifest& release);
    void handle_batch(std::vector<UpdateEvent>& batch);
    void handle(const update_event::Current& e);
    void handle(const update_event::Available& e);
    void handle(const update_event::Downloading& e);
    void handle(const update_event::Progress& e);
    void handle(const update_event::Downloaded& e);
    void handle(const update_event::Error& e);
    void handle(const update_event::Finished& e);

    QWidget* app_;
    Preferences* preferences_;
    QString feed_;
    bool busy_ = false;
    std::optional<Manifest> manifest_;
    std::optional<QString> downloaded_;
    int progress_ = 0;
    QString status_;
    QNetworkAccessManager* network_ = nullptr;
    Opener opener_;
    std::function<void(const QString& title, const QString& text)> warn_;
    std::function<void(const QString& path)> open_file_;

    std::unique_ptr<Preferences> own_preferences_;
    // A fresh stop flag for every check or download; a download's steps on worker
    // threads read it too.
    JobChannel<UpdateEvent> jobs_;
    ManifestFetch* fetch_ = nullptr;      // the running check, if any
    ReleaseDownload* download_ = nullptr; // the running download, if any
};

} // namespace pelmora
