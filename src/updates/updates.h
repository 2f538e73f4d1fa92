#pragma once

// The release feed and the verified download of an installer. The rules are plain
// functions that fail by throwing a Failure; the fetch and the download are jobs on the
// GUI thread that end with a result or with the sentence the update controller shows
// after "Could not update: ".

#include "core/worker.h"
#include "updates/network.h"
#include "updates/version.h"

#include <QCborMap>
#include <QCborValue>
#include <QCryptographicHash>
#include <QObject>
#include <QString>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTemporaryFile;

namespace pelmora {

// The update host: an HTTPS origin of ours, without a trailing slash.
inline constexpr char UPDATE_ROOT[] = "https://updates.pelmora.app";

inline constexpr qint64 MAX_DOWNLOAD = 536'870'912; // largest installer, 512 MiB
inline constexpr qint64 MAX_PART = 26'214'400;      // largest download part, 25 MiB
inline constexpr int MAX_PARTS = 64;
inline constexpr qint64 MAX_MANIFEST = 262'144;    // largest manifest, 256 KiB
inline constexpr qint64 READ_BLOCK = 262'144;      // read block, 256 KiB
inline constexpr int MANIFEST_TIMEOUT_MS = 20'000; // bounds the connection and each wait
inline constexpr int PART_TIMEOUT_MS = 30'000;

// "macos-arm64", "macos-x64" or "windows" (also elsewhere, where only tests run).
QString release_platform();

// The rules that differ by system, one file each (updates/platform_*.cpp).
// Whether a plain file name (no separators, not ".") is also one on this system: on
// Windows "C:setup.exe" is relative to another drive's folder and any other colon names
// an alternate data stream, so no colon is.
bool plain_on_this_system(const QString& name);
// Forces an open file's content to stable storage.
bool sync_handle_to_disk(int handle);

// Marks a download's temporary file as in use, for as long as it lives, to every other
// instance of the program (updates/part_lock_*.cpp): their sweeps of stale temporary
// files leave it alone. Held on a handle of its own, so it outlasts the closing of the
// file that was passed in.
class PartLock {
  public:
    // Locks the file open as `handle`, which must still be named `path`.
    PartLock(int handle, const QString& path);
    ~PartLock();
    PartLock(const PartLock&) = delete;
    PartLock& operator=(const PartLock&) = delete;
    // Whether the lock was taken and `path` still names the file.
    bool held() const { return held_; }

  private:
    int fd_ = -1;
    bool held_ = false;
};

// Removes the temporary file `path` unless a download in progress holds its lock.
void remove_unless_locked(const QString& path);

// ".dmg" for the macOS platform names, ".exe" otherwise.
QString installer_suffix(const QString& platform);

// UPDATE_ROOT + "/updates/" + platform + "/latest.json".
QString feed_address(const QString& platform = release_platform());

// The host name of UPDATE_ROOT, as the Updates page names it.
QString update_host();

// Returns `address` unchanged when its scheme is "https" (any letter case), it has a host
// and it carries neither user name nor password; otherwise fails with "Update downloads
// require a valid HTTPS address.".
QString https_url(const QString& address);

// Resolves a URI reference against a base address by the rules of RFC 3986, section 5,
// keeping every component as written.
QString resolve_reference(const QString& base, const QString& reference);

// The network location (authority) of an address exactly as written: host and any port.
QString network_location(const QString& address);

struct ReleasePart {
    qint64 bytes = 0;
    QString sha256;
    QString path; // the reference as written, empty when absent
};

// A validated release manifest: `data` is the document as received (unknown members
// kept); the other fields are read from it.
struct Manifest {
    QCborMap data;
    QString version;
    QString filename;
    qint64 bytes = 0;
    QString sha256;
    std::vector<ReleasePart> chunks;

    // The "notes" member when it is a string, else empty.
    QString notes() const;
};

// Checks a parsed manifest against the feed address it came from, rule by rule, and
// fails with the first broken rule's message. `platform` chooses the installer suffix.
Manifest validate_manifest(const QCborValue& data, const QString& feed,
                           const QString& platform = release_platform());

// A fetch or a download on the GUI thread. It ends once: done() turns true and finished()
// follows from the event loop, never from within a call on the job. Deleting it before it
// is done abandons the work without a report.
class UpdateJob : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    bool done() const { return done_; }
    bool failed() const { return failed_; }
    // The failure's sentence, once the job has failed.
    const QString& failure() const { return failure_; }

  signals:
    // The job has ended; emitted once.
    void finished();

  protected:
    // Ends the job, successfully when `failure` is empty; only the first call counts.
    void finish(std::optional<QString> failure = std::nullopt);
    // Ends the job with `failure` after letting go of what it holds.
    virtual void abandon(const QString& failure);
    // Runs one step of the job unless it has ended; anything thrown abandons the job
    // with its sentence.
    void step(const std::function<void()>& body);

  private:
    bool done_ = false;
    bool failed_ = false;
    QString failure_;
};

// Fetches, parses and validates the manifest at `feed` through `opener`.
class ManifestFetch : public UpdateJob {
    Q_OBJECT

  public:
    ManifestFetch(QString feed, Opener opener, QObject* parent = nullptr);
    void start();
    // The validated manifest, once the job has ended without failure.
    const std::optional<Manifest>& manifest() const { return manifest_; }

  private:
    void take();

    QString feed_;
    Opener opener_;
    Transfer* transfer_ = nullptr;
    QByteArray body_;
    std::optional<Manifest> manifest_;
};

// Downloads the installer the manifest describes into `destination`, verifying every
// part's and the whole file's size and SHA-256 as the bytes arrive, before the verified
// file is renamed onto the destination in one step. A verified installer already there is
// the result without any network access; any other file there is replaced. Temporary
// files left by earlier, interrupted downloads are removed when a download starts. On
// failure nothing of this download remains on disk. The stop flag may be raised from
// any thread; the download looks at it whenever the network reports.
class ReleaseDownload : public UpdateJob {
    Q_OBJECT

  public:
    ReleaseDownload(Manifest manifest, QString feed, QString destination, std::shared_ptr<StopFlag> stop,
                    Opener opener, QObject* parent = nullptr);
    ~ReleaseDownload() override;

    void start();
    // Raises the stop flag and ends the download at once with "Download cancelled.".
    void cancel();
    // The destination, once the job has ended without failure.
    const QString& path() const { return path_; }

    // Runs on a worker thread at the moment before the verified file is renamed onto the
    // destination, so tests can interrupt the download there.
    std::function<void()> before_install;

  signals:
    // (bytes received so far, total "bytes") after every block of at most READ_BLOCK bytes.
    void progressed(qint64 received, qint64 total);

  private:
    // What a step run on a worker hands back: its result, or its failure's sentence.
    struct StepOutcome {
        quint64 step = 0;
        std::any value;
        std::optional<QString> failure;
    };
    // Runs `work` on a worker thread; its result comes back through `steps_` and goes to
    // `done` on the GUI thread, unless the job is gone by then. For the few steps that
    // read or sync a whole installer, which would freeze the window.
    template <typename T>
    void off_thread(std::function<T()> work,
                    std::function<void(const T&, const std::optional<QString>&)> done);
    void take_steps(std::vector<StepOutcome>& batch);

    void after_check(bool installed);
    void next_part();
    void take();
    void install();
    void abandon(const QString& failure) override;
    void drop_transfer();

    Manifest manifest_;
    QString feed_;
    QString destination_;
    std::shared_ptr<StopFlag> stop_;
    Opener opener_;
    QString path_;

    std::unique_ptr<QTemporaryFile> temp_;
    std::shared_ptr<PartLock> lock_; // on temp_, until the installer is in place or gone
    Transfer* transfer_ = nullptr;
    std::size_t part_ = 0; // index of the part being received
    qint64 count_ = 0;     // bytes of this part so far
    qint64 total_ = 0;     // bytes of the whole file so far
    QCryptographicHash part_hash_{QCryptographicHash::Sha256};
    QCryptographicHash whole_hash_{QCryptographicHash::Sha256};
    // The steps running on workers, waiting for their outcome by number. The channel's
    // timer is the job's child and ticks only while one runs.
    std::unique_ptr<JobChannel<StepOutcome>> steps_;
    std::map<quint64, std::function<void(StepOutcome&)>> waiting_;
    quint64 last_step_ = 0;
};

// Starts a ManifestFetch owned by `parent`.
ManifestFetch* fetch_manifest(const QString& feed, const Opener& opener, QObject* parent);

// Starts a ReleaseDownload owned by `parent`.
ReleaseDownload* download_release(const Manifest& manifest, const QString& feed, const QString& destination,
                                  std::shared_ptr<StopFlag> stop, const Opener& opener, QObject* parent);

// Whether `path` is an existing regular file of exactly `bytes` bytes whose SHA-256 is
// `sha256` (lower-case hexadecimal). Reads the file in blocks.
bool file_matches(const QString& path, qint64 bytes, const QString& sha256);

} // namespace pelmora
