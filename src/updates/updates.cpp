#include "updates/updates.h"

#include "core/files.h"
#include "core/types.h"
#include "core/wav_io.h"
#include "updates/json_text.h"

#include <QCborArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace pelmora {

namespace {

QByteArray user_agent() {
    return QByteArrayLiteral("Pelmora/") + VERSION;
}

[[noreturn]] void fail(const char* message) {
    throw Failure(QString::fromUtf8(message));
}

// ---------------------------------------------------------------------------------------
// URI references (RFC 3986). Components keep their text exactly as written, so that the
// release host check compares network locations as written.

struct UriParts {
    std::optional<QString> scheme;
    std::optional<QString> authority;
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;
};

// The parse of RFC 3986, appendix B: ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?
UriParts split_uri(const QString& text) {
    UriParts parts;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto is_any = [](QChar c, const char* set) {
        return c.unicode() < 128 && std::strchr(set, char(c.unicode()));
    };

    qsizetype j = 0;
    while (j < n && !is_any(text[j], ":/?#"))
        ++j;
    if (j > 0 && j < n && text[j] == QLatin1Char(':')) {
        parts.scheme = text.left(j);
        i = j + 1;
    }
    if (text.mid(i, 2) == QLatin1String("//")) {
        qsizetype k = i + 2;
        while (k < n && !is_any(text[k], "/?#"))
            ++k;
        parts.authority = text.mid(i + 2, k - i - 2);
        i = k;
    }
    qsizetype k = i;
    while (k < n && !is_any(text[k], "?#"))
        ++k;
    parts.path = text.mid(i, k - i);
    i = k;
    if (i < n && text[i] == QLatin1Char('?')) {
        k = i + 1;
        while (k < n && text[k] != QLatin1Char('#'))
            ++k;
        parts.query = text.mid(i + 1, k - i - 1);
        i = k;
    }
    if (i < n && text[i] == QLatin1Char('#')) parts.fragment = text.mid(i + 1);
    return parts;
}

QString join_uri(const UriParts& p) {
    QString out;
    if (p.scheme) out += *p.scheme + QLatin1Char(':');
    if (p.authority) out += QLatin1String("//") + *p.authority;
    out += p.path;
    if (p.query) out += QLatin1Char('?') + *p.query;
    if (p.fragment) out += QLatin1Char('#') + *p.fragment;
    return out;
}

// RFC 3986, section 5.2.4.
QString remove_dot_segments(QString input) {
    QString output;
    while (!input.isEmpty()) {
        if (input.startsWith(QLatin1String("../"))) {
            input.remove(0, 3);
        } else if (input.startsWith(QLatin1String("./"))) {
            input.remove(0, 2);
        } else if (input.startsWith(QLatin1String("/./"))) {
            input.remove(0, 2);
        } else if (input == QLatin1String("/.")) {
            input = QStringLiteral("/");
        } else if (input.startsWith(QLatin1String("/../")) || input == QLatin1String("/..")) {
            input = QLatin1Char('/') + input.mid(input == QLatin1String("/..") ? 3 : 4);
            const qsizetype last = output.lastIndexOf(QLatin1Char('/'));
            output.truncate(std::max<qsizetype>(last, 0));
        } else if (input == QLatin1String(".") || input == QLatin1String("..")) {
            input.clear();
        } else {
            const qsizetype next = input.indexOf(QLatin1Char('/'), 1);
            const qsizetype end = next < 0 ? input.size() : next;
            output += input.left(end);
            input.remove(0, end);
        }
    }
    return output;
}

// The host part of an authority as written: without user information and port.
QString authority_host(const QString& authority) {
    QString host = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        return close < 0 ? QString() : host.left(close + 1);
    }
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    return colon < 0 ? host : host.left(colon);
}

// ---------------------------------------------------------------------------------------
// Manifest rules

bool lower_hex_64(const QCborValue& value) {
    if (!value.isString()) return false;
    const QString text = value.toString();
    if (text.size() != 64) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// A JSON integer (no fraction, no exponent; booleans are their own type) within (0, max].
bool size_within(const QCborValue& value, qint64 max) {
    return value.isInteger() && value.toInteger() > 0 && value.toInteger() <= max;
}

// Whether `name` is its own last path component under this system's path rules, so the
// installer can only ever land directly inside the download folder.
bool plain_file_name(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return false;
    // "." names the folder itself, never a file. (".." names a file as far as the path
    // rules go; no installer suffix ever matches it.)
    if (name == QLatin1String(".")) return false;
    // A NUL would cut the name short when it reaches the operating system.
    if (name.contains(QChar(0))) return false;
    return plain_on_this_system(name);
}

QString hex_digest(const QCryptographicHash& hash) {
    return QString::fromLatin1(hash.result().toHex());
}

// Flushes Qt's buffer and forces the file's content to stable storage.
bool sync_to_disk(QFile& file) {
    return file.flush() && sync_handle_to_disk(file.handle());
}

[[noreturn]] void file_failure(const char* action, const QFile& file) {
    throw Failure(
        QStringLiteral("Could not %1 %2: %3.")
            .arg(QString::fromLatin1(action), QDir::toNativeSeparators(file.fileName()), file.errorString()));
}

void write_all(QFile& file, const QByteArray& data) {
    try {
        write_fully(file, data);
    } catch (const Failure&) {
        file_failure("write", file);
    }
}

// Temporary files of earlier downloads that were killed before they could clean up.
// Another instance of the program may be downloading at the same moment: its file is
// locked, and stays.
void remove_stale_temporaries(const QString& folder) {
    const QDir dir(folder);
    const QStringList stale =
        dir.entryList({QStringLiteral(".pelmora-update-*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : stale)
        remove_unless_locked(dir.filePath(name));
}

} // namespace

// ---------------------------------------------------------------------------------------

QString installer_suffix(const QString& platform) {
    return platform.startsWith(QLatin1String("macos")) ? QStringLiteral(".dmg") : QStringLiteral(".exe");
}

QString feed_address(const QString& platform) {
    return QString::fromLatin1(UPDATE_ROOT) + QStringLiteral("/updates/") + platform +
           QStringLiteral("/latest.json");
}

QString update_host() {
    return QUrl(QString::fromLatin1(UPDATE_ROOT)).host();
}

QString https_url(const QString& address) {
    const UriParts parts = split_uri(address);
    const QUrl url(address);
    const bool ok = parts.scheme && parts.scheme->compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                    parts.authority && !parts.authority->contains(QLatin1Char('@')) &&
                    !authority_host(*parts.authority).isEmpty() && url.isValid() && !url.host().isEmpty();
    if (!ok) fail("Update downloads require a valid HTTPS address.");
    return address;
}

QString resolve_reference(const QString& base, const QString& reference) {
    const UriParts b = split_uri(base);
    const UriParts r = split_uri(reference);
    UriParts t;
    if (r.scheme) {
        t.scheme = r.scheme;
        t.authority = r.authority;
        t.path = remove_dot_segments(r.path);
        t.query = r.query;
    } else {
        if (r.authority) {
            t.authority = r.authority;
            t.path = remove_dot_segments(r.path);
            t.query = r.query;
        } else {
            if (r.path.isEmpty()) {
                t.path = b.path;
                t.query = r.query ? r.query : b.query;
            } else {
                if (r.path.startsWith(QLatin1Char('/'))) {
                    t.path = remove_dot_segments(r.path);
                } else {
                    // Merge (section 5.2.3): the base path up to its last slash, then the reference.
                    QString merged;
                    if (b.authority && b.path.isEmpty())
                        merged = QLatin1Char('/') + r.path;
                    else
                        merged = b.path.left(b.path.lastIndexOf(QLatin1Char('/')) + 1) + r.path;
                    t.path = remove_dot_segments(merged);
                }
                t.query = r.query;
            }
            t.authority = b.authority;
        }
        t.scheme = b.scheme;
    }
    t.fragment = r.fragment;
    return join_uri(t);
}

QString network_location(const QString& address) {
    const UriParts parts = split_uri(address);
    if (!parts.authority) return {};
    return parts.authority->mid(parts.authority->lastIndexOf(QLatin1Char('@')) + 1);
}

QString Manifest::notes() const {
    const QCborValue value = data.value(QStringLiteral("notes"));
    return value.isString() ? value.toString() : QString();
}

Manifest validate_manifest(const QCborValue& data, const QString& feed, const QString& platform) {
    if (!data.isMap()) fail("Invalid release version.");
    Manifest m;
    m.data = data.toMap();
    const QCborMap& map = m.data;

    const QCborValue version = map.value(QStringLiteral("version"));
    if (!version.isString()) fail("Invalid release version.");
    version_tuple(version.toString()); // fails with the same message
    m.version = version.toString();

    const QCborValue filename = map.value(QStringLiteral("filename"));
    if (!filename.isString() || !plain_file_name(filename.toString())) fail("Invalid update filename.");
    m.filename = filename.toString();
    if (!m.filename.endsWith(installer_suffix(platform), Qt::CaseInsensitive))
        fail("This installer is for a different platform.");

    const QCborValue bytes = map.value(QStringLiteral("bytes"));
    if (!size_within(bytes, MAX_DOWNLOAD)) fail("Invalid update size.");
    m.bytes = bytes.toInteger();

    const QCborValue sha256 = map.value(QStringLiteral("sha256"));
    if (!lower_hex_64(sha256)) fail("Missing valid SHA-256 checksum.");
    m.sha256 = sha256.toString();

    const QCborValue chunks = map.value(QStringLiteral("chunks"));
    if (!chunks.isArray() || chunks.toArray().isEmpty() || chunks.toArray().size() > MAX_PARTS)
        fail("Invalid download parts.");

    const QString feed_location = network_location(feed);
    qint64 sum = 0;
    for (const QCborValue& entry : chunks.toArray()) {
        if (!entry.isMap()) fail("Invalid download parts.");
        const QCborMap part = entry.toMap();
        ReleasePart p;

        const QCborValue part_bytes = part.value(QStringLiteral("bytes"));
        if (!size_within(part_bytes, MAX_PART)) fail("Invalid part size.");
        p.bytes = part_bytes.toInteger();

        const QCborValue part_sha = part.value(QStringLiteral("sha256"));
        if (!lower_hex_64(part_sha)) fail("Invalid part checksum.");
        p.sha256 = part_sha.toString();

        const QCborValue path = part.value(QStringLiteral("path"));
        if (!path.isUndefined() && !path.isString()) fail("Update downloads require a valid HTTPS address.");
        p.path = path.toString(); // absent: the empty reference, which is the feed address
        const QString resolved = https_url(resolve_reference(feed, p.path));
        if (network_location(resolved) != feed_location) fail("Download parts must use the release host.");

        sum += p.bytes;
        m.chunks.push_back(std::move(p));
    }
    if (sum != m.bytes) fail("Download size does not match its parts.");
    return m;
}

bool file_matches(const QString& path, qint64 bytes, const QString& sha256) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() != bytes) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    for (;;) {
        const QByteArray block = file.read(READ_BLOCK);
        if (block.isEmpty()) break;
        total += block.size();
        hash.addData(block);
    }
    return file.error() == QFileDevice::NoError && total == bytes && hex_digest(hash) == sha256;
}

// ---------------------------------------------------------------------------------------

void UpdateJob::finish(std::optional<QString> failure) {
    if (done_) return;
    done_ = true;
    failed_ = failure.has_value();
    failure_ = failure.value_or(QString());
    // Whoever started the job has connected to it by then, and may delete it.
    QMetaObject::invokeMethod(this, &UpdateJob::finished, Qt::QueuedConnection);
}

void UpdateJob::step(const std::function<void()>& body) {
    if (done_) return;
    try {
        body();
    } catch (const std::exception& e) {
        abandon(failure_text(e));
    }
}

void UpdateJob::abandon(const QString& failure) {
    finish(failure);
}

ManifestFetch::ManifestFetch(QString feed, Opener opener, QObject* parent)
    : UpdateJob(parent), feed_(std::move(feed)), opener_(std::move(opener)) {}

void ManifestFetch::start() {
    step([this] {
        https_url(feed_);
        transfer_ = new Transfer(
            opener_, HttpRequest{QUrl(feed_), {{"User-Agent", user_agent()}, {"Cache-Control", "no-cache"}}},
            MANIFEST_TIMEOUT_MS, this);
        connect(transfer_, &Transfer::readable, this, [this] { step([this] { take(); }); });
        connect(transfer_, &Transfer::failed, this, [this](const QString& text) { abandon(text); });
        transfer_->start();
    });
}

void ManifestFetch::take() {
    for (;;) {
        // One byte more than allowed tells an oversized feed from one of exactly the limit.
        const QByteArray block = transfer_->read(MAX_MANIFEST + 1 - body_.size());
        if (block.isEmpty()) break;
        body_ += block;
        if (body_.size() > MAX_MANIFEST) {
            transfer_->abort();
            throw Failure(QStringLiteral("Update feed is too large."));
        }
    }
    if (!transfer_->at_end()) return;
    // Validated against the address asked for, not the one a redirect led to.
    manifest_ = validate_manifest(parse_json(body_), feed_);
    finish();
}

// ---------------------------------------------------------------------------------------

namespace {

// Forces a closed file's content to stable storage.
void sync_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) || !sync_to_disk(file))
        file_failure("write", file);
}

} // namespace

ReleaseDownload::ReleaseDownload(Manifest manifest, QString feed, QString destination,
                                 std::shared_ptr<StopFlag> stop, Opener opener, QObject* parent)
    : UpdateJob(parent), manifest_(std::move(manifest)), feed_(std::move(feed)),
      destination_(std::move(destination)), stop_(std::move(stop)), opener_(std::move(opener)),
      steps_(std::make_unique<JobChannel<StepOutcome>>(
          this, std::chrono::milliseconds(10), 4,
          [this](std::vector<StepOutcome>& batch) { take_steps(batch); })) {
    steps_->pause();
}

template <typename T>
void ReleaseDownload::off_thread(std::function<T()> work,
                                 std::function<void(const T&, const std::optional<QString>&)> done) {
    const quint64 step = ++last_step_;
    waiting_[step] = [done = std::move(done)](StepOutcome& outcome) {
        const T* value = std::any_cast<T>(&outcome.value);
        done(value ? *value : T{}, outcome.failure);
    };
    steps_->resume();
    // The worker holds the channel's queue and copies only, never the job.
    start_worker(stop_, [queue = steps_->queue(), step, work = std::move(work)] {
        StepOutcome outcome;
        outcome.step = step;
        try {
            outcome.value = work();
        } catch (const std::exception& e) {
            outcome.failure = failure_text(e);
        } catch (...) {
            outcome.failure = unexpected_failure();
        }
        queue->post(std::move(outcome));
    });
}

void ReleaseDownload::take_steps(std::vector<StepOutcome>& batch) {
    for (StepOutcome& outcome : batch) {
        const auto it = waiting_.find(outcome.step);
        if (it == waiting_.end()) continue;
        const std::function<void(StepOutcome&)> done = std::move(it->second);
        waiting_.erase(it);
        // Idle before the outcome is handled: handling it may start the next step.
        if (waiting_.empty()) steps_->pause();
        done(outcome);
    }
}

ReleaseDownload::~ReleaseDownload() {
    // A step still running on a worker gives up rather than installing for nobody.
    if (!done()) stop_->set();
}

void ReleaseDownload::start() {
    step([this] {
        manifest_ = validate_manifest(manifest_.data, feed_);
        const QString folder = QFileInfo(destination_).absolutePath();
        if (!QDir().mkpath(folder))
            throw Failure(
                QStringLiteral("Could not create the folder %1.").arg(QDir::toNativeSeparators(folder)));
        // A verified installer already in place is the download. Anything else there (a
        // file cut short by an interrupted attempt, or another one) is replaced below:
        // the folder is ours. Reading a whole installer is not for the GUI thread.
        off_thread<bool>([path = destination_, bytes = manifest_.bytes,
                          sha256 = manifest_.sha256] { return file_matches(path, bytes, sha256); },
                         [this](const bool& installed, const std::optional<QString>& failure) {
                             if (failure)
                                 abandon(*failure);
                             else
                                 step([&] { after_check(installed); });
                         });
    });
}

void ReleaseDownload::after_check(bool installed) {
    if (installed) {
        path_ = destination_;
        finish();
        return;
    }
    const QString folder = QFileInfo(destination_).absolutePath();
    remove_stale_temporaries(folder);

    // Opened exclusively under a fresh random name; removed when it goes, on every way
    // out unless it became the installer. Locked, so that another instance's sweep
    // leaves it alone; a sweep that got to it between its creation and the lock has
    // removed it, and another is made.
    for (int attempt = 0;; ++attempt) {
        temp_ = std::make_unique<QTemporaryFile>(
            QDir(folder).filePath(QStringLiteral(".pelmora-update-XXXXXX.part")));
        temp_->setAutoRemove(true);
        if (!temp_->open()) file_failure("create a temporary file in", *temp_);
        // On Linux Qt first opens the file without a name; asking for it links the name
        // in, so every system behaves as on Windows and macOS, where the file always has
        // one.
        const QString name = temp_->fileName();
        lock_ = std::make_shared<PartLock>(int(temp_->handle()), name);
        if (lock_->held()) break;
        if (attempt == 9)
            throw Failure(QStringLiteral("Could not lock a temporary file in %1.")
                              .arg(QDir::toNativeSeparators(folder)));
    }
    temp_->setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    next_part();
}

void ReleaseDownload::next_part() {
    if (part_ == manifest_.chunks.size()) {
        install();
        return;
    }
    if (stop_->is_set()) throw Cancelled(QStringLiteral("Download cancelled."));
    const ReleasePart& part = manifest_.chunks[part_];
    const QString address = https_url(resolve_reference(feed_, part.path));
    count_ = 0;
    part_hash_.reset();
    transfer_ = new Transfer(opener_, HttpRequest{QUrl(address), {{"User-Agent", user_agent()}}},
                             PART_TIMEOUT_MS, this);
    connect(transfer_, &Transfer::readable, this, [this] { step([this] { take(); }); });
    connect(transfer_, &Transfer::failed, this, [this](const QString& text) { abandon(text); });
    transfer_->start();
}

void ReleaseDownload::take() {
    const ReleasePart& part = manifest_.chunks[part_];
    for (;;) {
        if (stop_->is_set()) throw Cancelled(QStringLiteral("Download cancelled."));
        // One byte more than the part still needs: a server that sends too much is
        // caught here rather than trusted to stop.
        const QByteArray block = transfer_->read(std::min(READ_BLOCK, part.bytes - count_ + 1));
        if (block.isEmpty()) break;
        count_ += block.size();
        total_ += block.size();
        if (count_ > part.bytes || total_ > manifest_.bytes)
            throw Failure(QStringLiteral("Download exceeds its declared size."));
        write_all(*temp_, block);
        part_hash_.addData(block);
        whole_hash_.addData(block);
        emit progressed(total_, manifest_.bytes);
        if (done()) return; // ended by whoever heard the progress
    }
    if (!transfer_->at_end()) return;
    if (count_ != part.bytes || hex_digest(part_hash_) != part.sha256)
        throw Failure(QStringLiteral("Update part failed its integrity check."));
    drop_transfer();
    ++part_;
    next_part();
}

void ReleaseDownload::install() {
    // The whole file was hashed as it arrived: nothing is read back.
    if (total_ != manifest_.bytes || hex_digest(whole_hash_) != manifest_.sha256)
        throw Failure(QStringLiteral("Update failed its integrity check."));
    if (!temp_->flush()) file_failure("write", *temp_);
    const QString staged = temp_->fileName();
    temp_->setAutoRemove(false); // from here on the worker below owns the file
    temp_->close();
    temp_.reset();

    // Forcing the file to disk can take a while: off the GUI thread, which keeps
    // answering. The verified file becomes the installer in one rename, never by
    // copying: quitting or a kill at any moment leaves either the old state or the
    // whole installer.
    // The lock goes with the file to the worker and is let go once the file is the
    // installer or removed.
    off_thread<QString>(
        [staged, destination = destination_, stop = stop_, before_install = before_install,
         lock = std::exchange(lock_, nullptr)] {
            try {
                sync_file(staged);
                if (stop->is_set()) throw Cancelled(QStringLiteral("Download cancelled."));
                if (before_install) before_install();
                replace_file(staged, destination);
            } catch (...) {
                QFile::remove(staged);
                throw;
            }
            return destination;
        },
        [this](const QString& installed, const std::optional<QString>& failure) {
            if (failure) {
                abandon(*failure);
                return;
            }
            path_ = installed;
            finish();
        });
}

ManifestFetch* fetch_manifest(const QString& feed, const Opener& opener, QObject* parent) {
    auto* job = new ManifestFetch(feed, opener, parent);
    job->start();
    return job;
}

ReleaseDownload* download_release(const Manifest& manifest, const QString& feed, const QString& destination,
                                  std::shared_ptr<StopFlag> stop, const Opener& opener, QObject* parent) {
    auto* job = new ReleaseDownload(manifest, feed, destination, std::move(stop), opener, parent);
    job->start();
    return job;
}

void ReleaseDownload::cancel() {
    if (done()) return;
    stop_->set();
    abandon(QStringLiteral("Download cancelled."));
}

void ReleaseDownload::abandon(const QString& text) {
    if (done()) return;
    drop_transfer();
    temp_.reset(); // removes the temporary file
    lock_.reset();
    finish(text);
}

void ReleaseDownload::drop_transfer() {
    if (!transfer_) return;
    transfer_->abort();
    // Possibly called from within one of its reply's signals: deleted once that is over.
    transfer_->deleteLater();
    transfer_ = nullptr;
}

} // namespace pelmora
