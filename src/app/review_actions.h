#pragma once

// Where a user's review work on a recording leaves the session for the review store. It
// owns the step between the two: working out the recording's identity (the digest of its
// audio as read) when no run or panel has, on a worker, and handing the saved entry to
// the store when it is known. Widget-free; lives on the GUI thread, and only its workers
// (which hold copies of what they need) run elsewhere. The edit verbs are to come here
// as well; for now the main window makes them on the session and this hears of them
// through workChanged.

#include "app/recording_session.h"
#include "app/review_store.h"
#include "core/worker.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

namespace pelmora {

// A recording's identity as a worker worked it out, or why it could not.
struct IdentityFound {
    QString path;
    QString folder;                          // the store's folder when the work was made
    std::shared_ptr<SourceKeeper> run_epoch; // the session's keeper then: which run
    QString identity;
    QString error;
};

class ReviewActions : public QObject {
    Q_OBJECT
  public:
    static constexpr int POLL_INTERVAL_MS = 20;

    ReviewActions(RecordingSession& session, ReviewStore& store, QObject* parent = nullptr);

    // Hands the recording's work as it now stands to the store. With its identity
    // unknown the audio is read and hashed on a worker, and the work goes to the store
    // when that is done, as it then stands.
    void save_work(const QString& path);
    // Recordings whose identity is being worked out.
    bool identifying() const { return !waiting_.isEmpty(); }
    // Works out on this thread what is still being worked out and saves it (the window
    // closes).
    void finish();
    // Hands over finished identities now (the timer does so every POLL_INTERVAL_MS).
    void poll() { channel_.poll(); }

  signals:
    // The work of a recording could not be saved; the text is the failure's, in core's
    // words.
    void saveFailed(QString path, QString text);

  private:
    void record(const QString& path, const QString& identity);
    void handle(std::vector<IdentityFound>& batch);

    RecordingSession& session_;
    ReviewStore& store_;
    // --- GUI thread only ---------------------------------------------------------------
    QSet<QString> waiting_;
    JobChannel<IdentityFound> channel_;
};

} // namespace pelmora
