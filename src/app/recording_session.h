#pragma once

// The review state of one session: the rows of the current analysis run and, for every
// recording the user has seen, its latest analysis, manual selection, confirmation,
// room-tone edits and undo steps. It lives on the GUI thread and knows no widget, so
// the rules of editing and undoing are tested without a window; the main window shows
// it and starts its jobs from copies of it.

#include "app/app_events.h"
#include "core/audio_core.h"
#include "core/export_process.h"
#include "core/silence.h"
#include "core/types.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pelmora {

// A recording's review work as it stands: what an undo step brings back.
struct EditSnapshot {
    std::optional<Analysis> analysis;
    EditsMap edits;
    std::optional<Selection> selection;
    bool confirmed = false;
};

class RecordingSession;

// One edit of one recording as an object: the session checks it, makes it and keeps it
// so that it can be unmade. Every view of the recording undoes through the same history,
// so an edit made in an editor is undone from the main window and the other way round.
class EditCommand {
  public:
    enum class Way { Make, Unmake };
    virtual ~EditCommand() = default;
    // What the edit is ("Selection", "Confirmation", "Room tone", "Reset room tone").
    virtual QString name() const = 0;
    // Throws the sentence when the edit cannot be made (or unmade) now; changes nothing.
    virtual void check(const RecordingSession& session, Way way) const = 0;
    virtual void make(RecordingSession& session) const = 0;
    virtual void unmake(RecordingSession& session) const = 0;
};

// The edits of one recording that can be unmade, oldest first, at most `limit` of them.
class EditHistory {
  public:
    using Step = std::shared_ptr<const EditCommand>;
    void push(Step step, std::size_t limit);
    const Step& last() const { return steps_.back(); }
    void drop_last() { steps_.pop_back(); }
    void clear() { steps_.clear(); }
    std::size_t size() const { return steps_.size(); }
    bool empty() const { return steps_.empty(); }

  private:
    std::vector<Step> steps_;
};

struct RecordingState {
    // Latest analysis of the recording, from a run or from opening it in an editor.
    std::optional<Analysis> analysis;
    // Manual selection and confirmation: kept across runs, so a new run applies them again.
    std::optional<Selection> selection;
    bool confirmed = false;
    // Room-tone edits and undo steps belong to one run.
    EditsMap edits;
    EditHistory undo;
    // Edited since the last analysis run and not yet written by an export.
    bool unexported = false;
    // audio_digest of the recording as the latest run read it, when that run worked it
    // out; empty otherwise.
    QString identity;
};

// What the filters and the counters need of a row, worked out once when the row changes
// rather than from every recording's reasons each time the user switches a filter.
struct RowFlags {
    bool error = false;
    bool needs_review = false;
    bool eligible = false;
};

// One row of the current run: an analysis, or the sentence saying why there is none.
struct RunRow {
    QString path;
    std::optional<Analysis> analysis;
    QString error;
    RowFlags flags{};
    // What the latest export wrote for the row.
    std::optional<ExportRecord> exported{};
};

// The three counters above the table.
struct RowCounts {
    int recordings = 0;
    int eligible = 0;
    int review = 0;
    bool operator==(const RowCounts&) const = default;
};

// The recordings last read for a panel, as read (before room-tone edits), left here by
// the worker that read them so that an editor, a room-tone edit or a drag over edits needs
// no second read. The two read last are kept, and beyond them every recording a panel
// shows (the compact panel's and each editor's), so that a drag in any of them finds its
// recording without reading it on the GUI thread; what no panel shows any more goes.
// Workers keep; the GUI thread reads and says what is shown.
class SourceKeeper {
  public:
    static constexpr std::size_t LIMIT = 2;
    void keep(const QString& path, SharedSamples samples);
    // The buffer kept for `path`, or null.
    SharedSamples kept(const QString& path) const;
    // The recordings the panels show now.
    void set_shown(std::vector<QString> paths);

  private:
    void trim();

    mutable std::mutex mutex_;
    // Most recently kept first.
    std::vector<std::pair<QString, SharedSamples>> kept_;
    std::vector<QString> shown_;
};

class RecordingSession : public QObject {
    Q_OBJECT
  public:
    static constexpr std::size_t UNDO_LIMIT = 50;

    using QObject::QObject;

    // --- detection settings of the next analysis -------------------------------------
    DetectionSettings detection() const { return detection_; }
    void set_detection(const DetectionSettings& settings) { detection_ = settings; }

    // --- rows of the current run -----------------------------------------------------
    // Forgets the rows, every room-tone edit, undo step, unexported mark and identity;
    // selections and confirmations stay until the run says what became of them.
    void begin_run();
    void add_row(RowKey key, const QString& path, const Analysis& analysis, const QString& identity = {});
    void add_failed_row(RowKey key, const QString& path, const QString& text);
    const std::map<RowKey, RunRow>& rows() const { return rows_; }
    // The row of `key`, or nullptr.
    const RunRow* row(RowKey key) const;
    // One more than the largest key: the length of the table showing the rows.
    int row_span() const { return rows_.empty() ? 0 : rows_.rbegin()->first + 1; }
    int analysed_count() const { return analysed_; }
    int failed_count() const { return int(rows_.size()) - analysed_; }
    RowCounts counts() const { return counts_; }
    // The row showing this path's analysis, if any.
    std::optional<RowKey> row_of(const QString& path) const;
    // Keeps what the latest export wrote for the row; the copy now holds its work.
    void set_exported(RowKey key, const ExportRecord& record);

    // Rows that arrive while a batch is held are announced together when it ends, so
    // that a view inserts a run's rows a batch at a time rather than one by one.
    class Batch {
      public:
        explicit Batch(RecordingSession& session) : session_(session) { session_.hold(); }
        ~Batch() { session_.release(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

      private:
        RecordingSession& session_;
    };

    // --- one recording ---------------------------------------------------------------
    // The state of a path; an empty one for a path never seen.
    const RecordingState& state(const QString& path) const;
    // The row's analysis when the path has an analysed row, else the latest one kept.
    std::optional<Analysis> known_analysis(const QString& path) const;
    // The analysis as the table and the panels show it: on the timeline of its room-tone
    // edits, as it will be exported.
    std::optional<Analysis> displayed(const QString& path) const;
    // Keeps the identity of the recording as read (worked out outside a run).
    void set_identity(const QString& path, const QString& identity) { states_[path].identity = identity; }
    // Keeps `analysis` as the path's latest (an editor analysed the recording itself).
    void keep_analysis(const QString& path, const Analysis& analysis);
    // Selections and confirmations for a run to apply, as copies.
    std::map<QString, Selection> selections() const;
    QSet<QString> confirmed_paths() const;
    // Recordings with room-tone edits in place.
    std::vector<QString> edited_paths() const;

    // --- edits: each is one undo step and marks the recording unexported -------------
    // Every edit is checked before it is made (a failure throws its sentence and
    // changes nothing), then made, then announced through recordingChanged and, for a
    // recording with a row, rowChanged; views show the change when they hear it.
    //
    // The user dragged IN/OUT to `shown`, in frames of `shown_samples`, the audio the
    // panel shows. With room-tone edits in place those frames are moved back onto the
    // recording as read (kept, else read from the file; when that fails nothing
    // changes) and the edits are dropped, reported through `edits_dropped`. Nothing
    // happens for a recording never analysed or a selection outside the audio.
    std::optional<Analysis> select(const QString& path, Selection shown, const SampleBuffer& shown_samples,
                                   bool* edits_dropped = nullptr);
    // Accepts the current IN/OUT: no review reasons, kept as the manual selection.
    std::optional<Analysis> confirm(const QString& path);
    // Files a room-tone edit for one side.
    void set_room_tone(const QString& path, Side side, const SilenceEdit& edit);
    // Drops both sides' room tone; an undo step only when there was any. Listeners hear
    // of it even when there was nothing to drop.
    void reset_room_tone(const QString& path);

    // Puts the recording's analysis, edits, selection and confirmation as `snapshot`
    // has them, without an undo step (restoring saved work, and tests).
    void restore(const QString& path, const EditSnapshot& snapshot);
    EditSnapshot snapshot(const QString& path) const;
    // Puts a run's restored work (or none) on a recording whose row the run just added,
    // without an undo step.
    void put_back(const QString& path, const std::optional<Selection>& selection, bool confirmed,
                  const EditsMap& edits);
    // Forgets every selection, confirmation, room-tone edit and undo step (the saved
    // review was discarded); rows keep what they show until the next run.
    void discard_work();

    bool can_undo(const QString& path) const;
    // The name of the edit an undo would unmake; empty when there is none.
    QString undo_name(const QString& path) const;
    // Brings back the state before the last edit; checked like an edit, and when the
    // check fails the step stays to be tried again. False when there was nothing to undo.
    bool undo(const QString& path);

    // --- the recordings as read ------------------------------------------------------
    // Where workers leave what they read. A new run reads every recording afresh: it
    // takes a new keeper, so a late worker of the run before cannot fill the new one.
    const std::shared_ptr<SourceKeeper>& sources() const { return sources_; }
    // A new run reads every recording afresh; the panels say again what they show.
    void renew_sources() {
        sources_ = std::make_shared<SourceKeeper>();
        emit sourcesRenewed();
    }
    // The recording as read: the kept buffer, else the file read now (throws the
    // sentence when it cannot be read).
    SharedSamples read_source(const QString& path) const;
    // Throws the sentence when the recording can no longer be shown with `analysis`:
    // with no kept buffer, its file must still open with the analysis's format and be
    // long enough. Only the headers are read; the audio is read later, on a worker.
    void check_showable(const QString& path, const Analysis& analysis) const;

    // --- export ----------------------------------------------------------------------
    void mark_exported(const QString& path);
    // Recordings with edits no export has written yet.
    int unexported_count() const;

    // Tells listeners that the recording's audio or analysis is to be read again.
    void announce(const QString& path) { emit recordingChanged(path); }

  signals:
    // The recording's analysis, selection or room tone changed (or was announced).
    void recordingChanged(QString path);
    // The user changed the recording's review work: a selection, a confirmation, a
    // room-tone edit or its reset, or the undo of one of these.
    void workChanged(QString path);
    // Rows `first`–`last` joined the run (some may have been there already).
    void rowsAppended(RowKey first, RowKey last);
    // What the row shows changed.
    void rowChanged(RowKey key);
    // A new run began: no rows.
    void rowsReset();
    void countsChanged();
    // sources() is a new keeper, holding nothing yet.
    void sourcesRenewed();

  private:
    // The kinds of edit; each keeps the state it unmakes to.
    class Step;
    class SelectStep;
    class ConfirmStep;
    class RoomToneStep;
    // Checks the edit, makes it, keeps it as the recording's last undo step (when the
    // state before can be shown again) and announces it.
    void perform(const QString& path, std::shared_ptr<const Step> step);
    // Updates the latest analysis and the row showing it.
    void set_analysis(const QString& path, const Analysis& analysis);
    // Works the flags of the path's row out again and says so.
    void refresh_row(const QString& path);
    // Takes a row out of the counters and the index before it is replaced.
    void drop_row(RowKey key);
    void count(const RowFlags& flags, int sign);
    void appended(RowKey key);
    void hold();
    void release();

    DetectionSettings detection_;
    std::shared_ptr<SourceKeeper> sources_ = std::make_shared<SourceKeeper>();
    std::map<RowKey, RunRow> rows_;
    std::map<QString, RecordingState> states_;
    // Analysed rows by path, and the figures kept as rows change.
    QHash<QString, RowKey> row_index_;
    int analysed_ = 0;
    RowCounts counts_;
    // Held batches, and the rows appended meanwhile.
    int held_ = 0;
    std::optional<std::pair<RowKey, RowKey>> appended_;
    bool counts_changed_ = false;
};

} // namespace pelmora
