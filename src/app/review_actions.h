#pragma once

// Where a user's review work on a recording leaves the session for the review store. It
// owns the step between the two: working out the recording's identity (the digest of its
// audio as read) when no run or panel has, on a worker, and handing the saved entry to
// the store when it is known. Widget-free; lives on the GUI thread, and only its workers
// (which hold copies of what they need) run elsewhere.
//
// It is also the door through which the user's edits enter: a selection, a confirmation,
// room tone (search, found, reset) and undo are checked, made and announced through the
// session here, whichever panel asked; what the window must show of them goes through
// a ReviewView.

#include "app/recording_session.h"
#include "app/review_store.h"
#include "core/worker.h"
#include "gui/editor/edit_door.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelmora {

class ReviewJobs;

// What an edit needs of the window that shows the session: its table, its status line
// and its editors. Widget-free, so that the edit rules are tested without a window.
class ReviewView {
  public:
    virtual ~ReviewView() = default;
    // Runs `change` with the compact panel held, then keeps the table's selection: on its
    // row while the filter shows it, else on the row `change` returns, else on the first
    // row shown.
    virtual void rearrange(const std::function<std::optional<RowKey>()>& change) = 0;
    virtual void show_status(const QString& text) = 0;
    // Shows `text` once the panels showing `path` show its new audio.
    virtual void show_status_when_shown(const QString& path, const QString& text) = 0;
    virtual void warn(const QString& title, const QString& text) = 0;
    // The undo buttons may be out of date.
    virtual void undo_changed() = 0;
    // The analysed row selected in the table, if the filter shows it.
    virtual std::optional<RowKey> selected_row() const = 0;
    // The analysed rows the filter shows, in the table's order.
    virtual std::vector<std::pair<RowKey, QString>> shown_rows() const = 0;
    // Whether the table shows only the rows that need review.
    virtual bool reviewing() const = 0;
    // Moves the editor of `from`, if one is open, to `path` (the row `key`, at `position`
    // of `count`); false when none moved.
    virtual bool move_editor_on(const QString& from, RowKey key, const QString& path, qsizetype position,
                                qsizetype count) = 0;
    // Whether the main window, not an editor, has the keyboard.
    virtual bool window_active() const = 0;
    // Selects the row of `key` in the table.
    virtual void select_row(RowKey key) = 0;
};

// A recording's identity as a worker worked it out, or why it could not.
struct IdentityFound {
    QString path;
    QString folder;                          // the store's folder when the work was made
    std::shared_ptr<SourceKeeper> run_epoch; // the session's keeper then: which run
    QString identity;
    QString error;
};

class ReviewActions : public QObject, public EditDoor {
    Q_OBJECT
  public:
    static constexpr int POLL_INTERVAL_MS = 20;

    // Without `jobs` nothing is busy and no room tone is searched for.
    ReviewActions(RecordingSession& session, ReviewStore& store, ReviewJobs* jobs = nullptr,
                  QObject* parent = nullptr);
    // The window the edits show in; none shows nothing of them.
    void set_view(ReviewView* view) { view_ = view; }

    // --- the user's edits: each refused while a job runs ----------------------------
    // The user dragged IN/OUT to `start`–`end` of `samples`, the audio the panel shows.
    void select(const QString& path, Frame start, Frame end, const SharedSamples& samples);
    // Accepts IN/OUT; under "Needs review" the review goes on with the next flagged row.
    void confirm(QString path) override;
    // Starts the search for room tone on one side; room_tone_found puts it in place.
    void find_room_tone(QString path, Side side) override;
    void room_tone_found(const QString& path, Side side, const SilenceEdit& edit);
    void reset_room_tone(QString path) override;
    void undo(QString path) override;
    // Moves `direction` (-1 up, +1 down) from `path`: in the main window the table's
    // selection, in an editor the editor, under the filter shown (or through its folder
    // for a recording outside the run).
    void neighbour(QString path, int direction) override;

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

    bool busy() const;

    RecordingSession& session_;
    ReviewStore& store_;
    ReviewJobs* const jobs_;
    ReviewView* view_ = nullptr;
    // --- GUI thread only ---------------------------------------------------------------
    QSet<QString> waiting_;
    JobChannel<IdentityFound> channel_;
};

} // namespace pelmora
