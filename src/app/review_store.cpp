#include "app/review_store.h"

#include "app/tr.h"
#include "core/folder_listing.h"
#include "core/text_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace pelmora {

ReviewStore::ReviewStore(QObject* parent)
    : QObject(parent), delay_(new QTimer(this)),
      channel_(this, std::chrono::milliseconds(POLL_INTERVAL_MS), 16,
               [this](std::vector<ReviewWritten>& batch) { handle(batch); }) {
    delay_->setSingleShot(true);
    delay_->setInterval(SAVE_DELAY_MS);
    connect(delay_, &QTimer::timeout, this, &ReviewStore::start_write);
}

ReviewStore::~ReviewStore() {
    release();
}

void ReviewStore::release() {
    flush();
    lock_.reset();
}

QStringList ReviewStore::open(const QString& folder) {
    if (!review_.folder.isEmpty() && folder == review_.folder) return {};
    release();
    ++epoch_;
    generation_ = written_ = 0;
    writing_ = false;
    read_ = false;
    delay_->stop();
    disk_ = std::make_shared<Disk>();
    last_error_.clear();
    other_window_ = false;
    store_path_ = review_store_path(folder);
    review_ = SavedReview{folder, {}};

    QStringList notes;
    // The lock goes first, so that a second window never reads a file while the first
    // one replaces it, nor sets aside a file the first one is about to write.
    try {
        make_review_folder(review_store_folder());
        take_lock(notes);
    } catch (const Failure& f) {
        // Every save will try again, and the close asks while none has worked.
        lock_.reset();
        last_error_ = f.text();
        notes.append(Tr::tr("Review work cannot be saved: %1.").arg(as_clause(last_error_)));
    }
    return notes;
}

void ReviewStore::take_lock(QStringList& notes) {
    const QString lock_path = store_path_ + QStringLiteral(".lock");
    // Only a file can be a lock: reading a FIFO there would wait for a writer, and a
    // folder or link there is nobody's lock that could ever go.
    const QFileInfo at_lock(lock_path);
    if (at_lock.isSymLink() || (at_lock.exists() && !at_lock.isFile()))
        throw Failure(Tr::tr("%1 is not a lock file").arg(QDir::toNativeSeparators(lock_path)));
    lock_ = std::make_unique<QLockFile>(lock_path);
    // Held as long as the window works on the folder: never stale while its owner runs. A
    // lock whose owner died on this computer is taken over by QLockFile itself.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) return;
    if (lock_->error() != QLockFile::LockFailedError)
        throw Failure(Tr::tr("the lock file %1 cannot be made").arg(QDir::toNativeSeparators(lock_path)));
    qint64 pid = 0;
    QString host, application;
    const bool named = lock_->getLockInfo(&pid, &host, &application);
    // An owner on another computer (a shared home folder) or a lock naming nobody cannot
    // be checked from here, and would otherwise keep every later window from saving.
    if (!named || (!host.isEmpty() && host != QSysInfo::machineHostName())) {
        const QString owner = named ? Tr::tr("Pelmora on “%1” (process %2)").arg(host).arg(pid)
                                    : Tr::tr("a lock file that names no owner");
        const QString text =
            Tr::tr("This folder's review is locked by %1, which this computer cannot check. Take the "
                   "lock over only if no Pelmora window there has this folder open: two windows "
                   "saving one review lose each other's work. Otherwise review work in this window "
                   "is not saved.")
                .arg(owner);
        if (take_over_ && take_over_(Tr::tr("Review locked elsewhere"), text) &&
            lock_->removeStaleLockFile() && lock_->tryLock(0)) {
            notes.append(Tr::tr("The review lock held by %1 was taken over.").arg(owner));
            return;
        }
    }
    lock_.reset();
    other_window_ = true;
    notes.append(Tr::tr("Another Pelmora window is saving this folder's review; review work "
                        "in this window is not saved."));
}

std::optional<ReviewStore::Load> ReviewStore::load() const {
    if (read_ || review_.folder.isEmpty()) return std::nullopt;
    return Load{epoch_, store_path_, review_.folder, saving()};
}

QString ReviewStore::adopt(quint64 folder_epoch, LoadedReview loaded) {
    if (folder_epoch != epoch_ || read_) return QString();
    read_ = true;
    if (other_window_ && !loaded.refused.isEmpty()) loaded.review = SavedReview{review_.folder, {}};
    // Work recorded before the file was read stands over what the file held.
    for (auto it = review_.recordings.cbegin(); it != review_.recordings.cend(); ++it)
        loaded.review.recordings.insert(it.key(), it.value());
    loaded.review.folder = review_.folder;
    review_ = std::move(loaded.review);
    if (saving() && pending() && !writing_ && !delay_->isActive()) delay_->start();
    return loaded.refused;
}

QStringList ReviewStore::open_and_read(const QString& folder) {
    QStringList notes = open(folder);
    if (const std::optional<Load> l = load()) {
        const QString refused = adopt(l->folder_epoch, l->run());
        if (!refused.isEmpty()) notes.prepend(refused);
    }
    return notes;
}

void ReviewStore::record(const QString& path, const SavedRecording& work) {
    if (review_.folder.isEmpty()) return;
    const QFileInfo info(path);
    // Work on a recording of another folder (an editor opened from elsewhere) belongs to
    // that folder's review, which this window does not keep.
    if (resolved(info.absolutePath()) != review_.folder) return;
    const QString name = info.fileName();
    const auto it = review_.recordings.find(name);
    if (!work.has_work()) {
        if (it == review_.recordings.end()) return;
        review_.recordings.erase(it);
    } else {
        if (it != review_.recordings.end() && it->same_work(work)) return;
        review_.recordings.insert(name, work);
    }
    ++generation_;
    if (saving() && !delay_->isActive() && !writing_) delay_->start();
}

void ReviewStore::discard() {
    delay_->stop();
    review_.recordings.clear();
    ++generation_;
    if (!saving()) return;
    {
        std::lock_guard<std::mutex> lock(disk_->mutex);
        QFile file(store_path_);
        if (file.exists() && !file.remove()) throw Failure(file.errorString());
        disk_->written = generation_;
    }
    written_ = generation_;
    last_error_.clear();
}

void ReviewStore::start_write() {
    // Nothing goes out before the saved file was read: it would replace work not yet seen.
    if (!saving() || !read_ || writing_ || !pending()) return;
    writing_ = true;
    start_worker(channel_.next_job(), [events = channel_.queue(), disk = disk_, path = store_path_,
                                       review = review_, epoch = epoch_, generation = generation_] {
        std::lock_guard<std::mutex> lock(disk->mutex);
        QString error;
        if (disk->written < generation) {
            try {
                save_review(path, review);
                disk->written = generation;
            } catch (const std::exception& e) {
                error = failure_text(e);
            }
        }
        events->post(ReviewWritten{epoch, generation, error});
    });
}

void ReviewStore::handle(std::vector<ReviewWritten>& batch) {
    for (const ReviewWritten& done : batch) {
        if (done.folder_epoch != epoch_) continue;
        writing_ = false;
        if (done.error.isEmpty()) {
            written_ = std::max(written_, done.generation);
            last_error_.clear();
        } else {
            last_error_ = done.error;
            emit saveFailed(done.error);
        }
    }
    // Work that came in while writing goes out next; a failed write waits for the next change.
    if (!writing_ && pending() && last_error_.isEmpty() && !delay_->isActive()) delay_->start();
}

bool ReviewStore::flush() {
    delay_->stop();
    if (!saving() || review_.folder.isEmpty()) return true;
    if (!pending()) return last_error_.isEmpty();
    // A window closed before its folder's file was read has nothing of its own to add.
    if (!read_) return true;
    std::lock_guard<std::mutex> lock(disk_->mutex);
    if (disk_->written < generation_) {
        try {
            save_review(store_path_, review_);
            disk_->written = generation_;
        } catch (const std::exception& e) {
            last_error_ = failure_text(e);
            return false;
        }
    }
    written_ = generation_;
    last_error_.clear();
    return true;
}

} // namespace pelmora
