#pragma once

// Keeps the review work of the analysed folder on disk as it is made. Each change of a
// recording's work updates the folder's review in memory at once and schedules a write:
// as soon as the window is idle a worker encodes the whole review and writes it through a
// temporary file renamed in one step, so the GUI thread pays only for a map update, and a
// process killed at any moment loses at most the change being written. Changes made
// while a write is under way go out together in the next one. One window at
// a time writes a folder's review (a lock file beside it); a second window works
// without saving and says so. Widget-free: the main window shows its sentences.

#include "core/saved_review.h"
#include "core/worker.h"

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pelmora {

// What a finished write reports: the generation it wrote, or why it failed.
struct ReviewWritten {
    quint64 folder_epoch; // which folder it wrote: one per open()
    quint64 generation;
    QString error;
};

class ReviewStore : public QObject {
    Q_OBJECT
  public:
    static constexpr int SAVE_DELAY_MS = 0;
    static constexpr int POLL_INTERVAL_MS = 50;

    explicit ReviewStore(QObject* parent = nullptr);
    ~ReviewStore() override;

    // Makes `folder` (resolved) the folder whose work is kept; the same folder again keeps
    // the work in memory as it is. The previous folder's work is written first. The saved
    // file is not read here but by whoever runs load() (the analysis worker), and nothing
    // is written before adopt() took it. Returns the sentences to show: another window
    // saving, a lock taken over, a store that cannot be written.
    QStringList open(const QString& folder);

    // What reads the folder's saved work: a value a worker takes along.
    struct Load {
        quint64 folder_epoch = 0;
        QString store_path;
        QString folder;
        bool may_set_aside = false; // only the window that saves sets a refused file aside
        LoadedReview run() const { return load_review(store_path, folder, may_set_aside); }
    };
    // How to read the folder opened last; empty when the folder needs no reading (the same
    // folder opened again).
    std::optional<Load> load() const;
    // Takes the work a Load read. Returns the sentence of a refused file, or empty.
    QString adopt(quint64 folder_epoch, LoadedReview loaded);
    // open() and the reading, on this thread: for tools and tests.
    QStringList open_and_read(const QString& folder);

    // Asked when the folder's lock is held by an owner this computer cannot check (another
    // computer with the same home folder, or a lock file that names nobody): true takes the
    // lock over. Without one the lock is left alone.
    void set_take_over_question(std::function<bool(const QString& title, const QString& text)> ask) {
        take_over_ = std::move(ask);
    }
    const QString& folder() const { return review_.folder; }
    // The folder's saved work as it now stands, saved or not yet.
    const SavedReview& review() const { return review_; }
    // False while another window saves this folder's review: then nothing is written.
    bool saving() const { return !other_window_; }

    // The recording's work as it now stands; work without anything in it removes the
    // entry. A change is written within a second.
    void record(const QString& path, const SavedRecording& work);
    // Forgets every saved work of the folder and removes its file. Fails with the system's
    // reason when the file stays.
    void discard();

    // Writes waiting work now, on this thread, after any write under way; true when the
    // work on disk is the work in memory (or this window does not save).
    bool flush();
    // Whether work is waiting to be written or being written.
    bool pending() const { return saving() && generation_ != written_; }
    // Whether work changed in this window is not on disk and never will be: another
    // window saves the folder.
    bool unsaved() const { return !saving() && generation_ != 0; }
    // The system's words for why the last write failed; empty while the last one worked.
    const QString& last_error() const { return last_error_; }
    // Hands over finished writes now (the timer does so every POLL_INTERVAL_MS).
    void poll() { channel_.poll(); }

  signals:
    // A write failed; the text is the system's reason.
    void saveFailed(QString reason);

  private:
    void release();
    void take_lock(QStringList& notes);
    void start_write();
    void handle(std::vector<ReviewWritten>& batch);

    // Shared with the writers: one write at a time, and the generation now on disk, so a
    // late writer never puts older work over newer.
    struct Disk {
        std::mutex mutex;
        quint64 written = 0;
    };

    // --- GUI thread only -------------------------------------------------------------
    SavedReview review_;
    QString store_path_;
    std::unique_ptr<QLockFile> lock_;
    bool other_window_ = false;
    quint64 epoch_ = 0;      // bumped by every open()
    quint64 generation_ = 0; // bumped by every change
    quint64 written_ = 0;    // the latest generation known to be on disk
    bool writing_ = false;
    bool read_ = false; // the saved file was read (adopt) since open(): writes may go out
    std::function<bool(const QString&, const QString&)> take_over_;
    QString last_error_;
    QTimer* delay_ = nullptr;

    // --- shared with the writers -----------------------------------------------------
    std::shared_ptr<Disk> disk_ = std::make_shared<Disk>();
    JobChannel<ReviewWritten> channel_;
};

} // namespace pelmora
