/*
 * Keeps the review work of every recording and the rows of the current run, and turns each edit
 * into a step that can be undone. An edit snapshots the recording's state, builds a step from it
 * and hands it to perform, which checks, makes, files and announces it; undo takes the last step
 * and restores its snapshot. Rows and per-path states hold separate copies of an analysis, so
 * changes go through helpers that update both and then work out the row's flags and counters
 * again. Recordings as read sit in a mutex-guarded keeper, consulted before the file.
 */
#include "app/recording_session.h"

#include "app/tr.h"
#include "core/review.h"
#include "core/wav_io.h"

#include <algorithm>

namespace pelmora {

namespace {

// One shared empty state lets state() return a reference for an unknown path without adding an
// entry to the map.
const RecordingState& empty_state() {
    static const RecordingState none;
    return none;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Rows of the current run

void RecordingSession::begin_run() {
    rows_.clear();
    row_index_.clear();
    analysed_ = 0;
    counts_ = RowCounts();
    // A range left by a held batch names keys of the rows just cleared, so it must not be
    // announced after the reset.
    appended_.reset();
    counts_changed_ = false;
    // Analysis, selection and confirmation are left alone here: only what belongs to a single run
    // is cleared.
    for (auto& [path, state] : states_) {
        state.edits = EditsMap();
        state.undo.clear();
        state.unexported = false;
        // The run reads every recording afresh; one may have changed since.
        state.identity.clear();
    }
    emit rowsReset();
    emit countsChanged();
}

// The old row under this key leaves the counters first, then the new one is indexed, flagged and
// counted. The order matters, because the flags come from displayed(), which finds the analysis
// through the index and the state filled just before.
void RecordingSession::add_row(RowKey key, const QString& path, const Analysis& analysis,
                               const QString& identity) {
    drop_row(key);
    rows_[key] = RunRow{path, analysis, QString()};
    ++analysed_;
    // When two keys carry the same path, the index stays with the one that came first.
    if (!row_index_.contains(path)) row_index_.insert(path, key);
    states_[path].analysis = analysis;
    // An empty identity means none was worked out, so it does not overwrite one already kept.
    if (!identity.isEmpty()) states_[path].identity = identity;
    RunRow& r = rows_[key];
    const Analysis display = *displayed(path);
    r.flags = RowFlags{false, !review_reasons(display).isEmpty(), volume_eligible(display)};
    count(r.flags, +1);
    appended(key);
    emit recordingChanged(path);
}

// A failed row counts as a recording and as one to review, never as eligible. It is not put in
// row_index_, so row_of() does not find it and the path's state is untouched.
void RecordingSession::add_failed_row(RowKey key, const QString& path, const QString& text) {
    drop_row(key);
    rows_[key] = RunRow{path, std::nullopt, text, RowFlags{true, true, false}};
    count(rows_[key].flags, +1);
    appended(key);
}

// Undoes only the bookkeeping and leaves the entry in rows_, which the caller overwrites at once.
// Calling it for a key with no row does nothing.
void RecordingSession::drop_row(RowKey key) {
    const auto old = rows_.find(key);
    if (old == rows_.end()) return;
    count(old->second.flags, -1);
    if (old->second.analysis) {
        --analysed_;
        // The index entry goes only if it points to this key; another row with the same path may
        // own it.
        if (row_index_.value(old->second.path, -1) == key) row_index_.remove(old->second.path);
    }
}

const RunRow* RecordingSession::row(RowKey key) const {
    const auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : &it->second;
}

std::optional<RowKey> RecordingSession::row_of(const QString& path) const {
    const auto it = row_index_.constFind(path);
    if (it == row_index_.cend()) return std::nullopt;
    return it.value();
}

void RecordingSession::set_exported(RowKey key, const ExportRecord& record) {
    const auto it = rows_.find(key);
    if (it == rows_.end()) return;
    it->second.exported = record;
    // The unexported mark belongs to the path rather than the row, so it is cleared through the
    // state.
    mark_exported(it->second.path);
}

// Call this after a change to the analysis or the edits. The old flags are taken out of the
// counters before the new ones are put in; skipping either half would make the totals drift. A
// path without an analysed row is ignored.
void RecordingSession::refresh_row(const QString& path) {
    const auto key = row_of(path);
    if (!key) return;
    RunRow& r = rows_[*key];
    const Analysis display = *displayed(path);
    count(r.flags, -1);
    r.flags = RowFlags{false, !review_reasons(display).isEmpty(), volume_eligible(display)};
    count(r.flags, +1);
    // A row still waiting to be announced is shown as it is then.
    if (!(appended_ && *key >= appended_->first && *key <= appended_->second)) emit rowChanged(*key);
    if (held_ == 0 && std::exchange(counts_changed_, false)) emit countsChanged();
}

// The sign is +1 for a row coming in and -1 for one going out, and both calls must get the same
// flags. A failed row has error and needs_review set, yet adds 1 to review, not 2.
void RecordingSession::count(const RowFlags& flags, int sign) {
    const RowCounts before = counts_;
    counts_.recordings += sign;
    counts_.eligible += flags.eligible ? sign : 0;
    counts_.review += (flags.error || flags.needs_review) ? sign : 0;
    if (counts_ != before) counts_changed_ = true;
}

void RecordingSession::appended(RowKey key) {
    if (held_ == 0) {
        emit rowsAppended(key, key);
        if (std::exchange(counts_changed_, false)) emit countsChanged();
        return;
    }
    // A held batch keeps only the smallest and largest key: after keys 4, 9 and 6 the range is 4
    // to 9.
    if (!appended_)
        appended_ = std::make_pair(key, key);
    else
        appended_ = std::make_pair(std::min(appended_->first, key), std::max(appended_->second, key));
}

void RecordingSession::hold() {
    ++held_;
}

// Batches can nest, and only the end of the outermost one announces anything. Rows are announced
// before the counters, and each pending value is cleared before its signal goes out, so a listener
// that changes the session does not meet it again.
void RecordingSession::release() {
    if (--held_ > 0) return;
    if (const auto range = std::exchange(appended_, std::nullopt))
        emit rowsAppended(range->first, range->second);
    if (std::exchange(counts_changed_, false)) emit countsChanged();
}

// ---------------------------------------------------------------------------------------
// One recording

const RecordingState& RecordingSession::state(const QString& path) const {
    const auto it = states_.find(path);
    return it == states_.end() ? empty_state() : it->second;
}

// The row takes precedence over the state's copy, which is why whoever changes an analysis that
// has a row must write both.
std::optional<Analysis> RecordingSession::known_analysis(const QString& path) const {
    if (const auto key = row_of(path)) return rows_.at(*key).analysis;
    return state(path).analysis;
}

std::optional<Analysis> RecordingSession::displayed(const QString& path) const {
    const std::optional<Analysis> known = known_analysis(path);
    if (!known) return std::nullopt;
    const EditsMap& edits = state(path).edits;
    return preview_analysis(*known, edits);
}

// Writes the state only: no row is updated and no signal is sent.
void RecordingSession::keep_analysis(const QString& path, const Analysis& analysis) {
    states_[path].analysis = analysis;
}

std::map<QString, Selection> RecordingSession::selections() const {
    std::map<QString, Selection> out;
    for (const auto& [path, state] : states_)
        if (state.selection) out.emplace(path, *state.selection);
    return out;
}

QSet<QString> RecordingSession::confirmed_paths() const {
    QSet<QString> out;
    for (const auto& [path, state] : states_)
        if (state.confirmed) out.insert(path);
    return out;
}

std::vector<QString> RecordingSession::edited_paths() const {
    std::vector<QString> out;
    for (const auto& [path, state] : states_)
        if (!state.edits.empty()) out.push_back(path);
    return out;
}

// Both copies are written because known_analysis() reads the row's while snapshot() reads the
// state's; with only one updated, an undo step would keep an outdated analysis.
void RecordingSession::set_analysis(const QString& path, const Analysis& analysis) {
    states_[path].analysis = analysis;
    if (const auto key = row_of(path)) rows_[*key].analysis = analysis;
    refresh_row(path);
}

EditSnapshot RecordingSession::snapshot(const QString& path) const {
    const RecordingState& s = state(path);
    return EditSnapshot{s.analysis, s.edits, s.selection, s.confirmed};
}

// The undo history and the unexported mark are not touched, and recordingChanged is left to the
// caller, as undo() does.
void RecordingSession::restore(const QString& path, const EditSnapshot& snapshot) {
    RecordingState& s = states_[path];
    s.analysis = snapshot.analysis;
    s.edits = snapshot.edits;
    s.selection = snapshot.selection;
    s.confirmed = snapshot.confirmed;
    // A snapshot without an analysis leaves the row as it is: a row never loses its result.
    if (const auto key = row_of(path); key && snapshot.analysis) rows_[*key].analysis = snapshot.analysis;
    refresh_row(path);
}

void RecordingSession::put_back(const QString& path, const std::optional<Selection>& selection,
                                bool confirmed, const EditsMap& edits) {
    RecordingState& s = states_[path];
    s.selection = selection;
    s.confirmed = confirmed;
    s.edits = edits;
    // The row was flagged when it was added, before these edits were in place, so its flags are
    // worked out again.
    refresh_row(path);
}

// Analyses and identities stay, and no signal is sent.
void RecordingSession::discard_work() {
    for (auto& [path, state] : states_) {
        state.selection.reset();
        state.confirmed = false;
        state.edits = EditsMap();
        state.undo.clear();
        state.unexported = false;
    }
}

// ---------------------------------------------------------------------------------------
// Edits

void EditHistory::push(Step step, std::size_t limit) {
    steps_.push_back(std::move(step));
    // Drops the oldest steps beyond the limit: with 51 steps and a limit of 50, the range to erase
    // is just the first one.
    if (steps_.size() > limit) steps_.erase(steps_.begin(), steps_.end() - qsizetype(limit));
}

// Every kind of edit is unmade the same way: the recording's work goes back to the state
// kept from before, once the audio that state needs can still be shown.
class RecordingSession::Step : public EditCommand {
  public:
    Step(QString path, EditSnapshot before) : path_(std::move(path)), before_(std::move(before)) {}
    const EditSnapshot& before() const { return before_; }
    // Going back needs other audio only when the edits differ, so undoing a confirmation, which
    // leaves the edits alone, does not depend on the file. The snapshot's own analysis is checked
    // first, since that is the one to be shown.
    void check(const RecordingSession& session, Way way) const override {
        if (way == Way::Make) return check_make(session);
        if (before_.edits != session.state(path_).edits)
            if (const auto shown = before_.analysis ? before_.analysis : session.known_analysis(path_))
                session.check_showable(path_, *shown);
    }
    void unmake(RecordingSession& session) const override { session.restore(path_, before_); }

  protected:
    virtual void check_make(const RecordingSession&) const {}
    const QString path_;
    const EditSnapshot before_;
};

// The user's IN/OUT, worked out on the recording as read; it drops the room-tone edits.
class RecordingSession::SelectStep : public Step {
  public:
    SelectStep(QString path, EditSnapshot before, Analysis updated, Selection selection)
        : Step(std::move(path), std::move(before)), updated_(std::move(updated)), selection_(selection) {}
    QString name() const override { return QStringLiteral("Selection"); }
    void make(RecordingSession& session) const override {
        RecordingState& s = session.states_[path_];
        // The edits must be gone before set_analysis(), which works out the row's flags on the
        // timeline of whatever edits are in place.
        s.edits = EditsMap();
        s.selection = selection_;
        session.set_analysis(path_, updated_);
    }

  private:
    const Analysis updated_;
    const Selection selection_;
};

class RecordingSession::ConfirmStep : public Step {
  public:
    ConfirmStep(QString path, EditSnapshot before, Analysis updated)
        : Step(std::move(path), std::move(before)), updated_(std::move(updated)) {}
    QString name() const override { return QStringLiteral("Confirmation"); }
    void make(RecordingSession& session) const override {
        RecordingState& s = session.states_[path_];
        s.confirmed = true;
        // The manual selection takes the confirmed bounds, so that a later run applies them again.
        // Room-tone edits stay as they are.
        s.selection = Selection{updated_.start, updated_.end};
        session.set_analysis(path_, updated_);
    }

  private:
    const Analysis updated_;
};

// New room-tone edits in place of the recording's (none: a reset).
class RecordingSession::RoomToneStep : public Step {
  public:
    RoomToneStep(QString path, EditSnapshot before, EditsMap edits)
        : Step(std::move(path), std::move(before)), edits_(std::move(edits)) {}
    QString name() const override {
        return edits_.empty() ? QStringLiteral("Reset room tone") : QStringLiteral("Room tone");
    }
    // The analysis does not change, but the displayed one is derived from the edits, so the row
    // still has to be refreshed.
    void make(RecordingSession& session) const override {
        session.states_[path_].edits = edits_;
        session.refresh_row(path_);
    }

  protected:
    // Edits the recording already shows need no new audio; any other is read again.
    void check_make(const RecordingSession& session) const override {
        if (edits_ != session.state(path_).edits)
            if (const auto known = session.known_analysis(path_)) session.check_showable(path_, *known);
    }

  private:
    const EditsMap edits_;
};

// The step must already hold the snapshot from before the edit. A check that throws leaves here
// before anything has changed, and the signals come last so that listeners find the state, the row
// and the history already updated.
void RecordingSession::perform(const QString& path, std::shared_ptr<const Step> step) {
    step->check(*this, EditCommand::Way::Make);
    step->make(*this);
    RecordingState& s = states_[path];
    s.unexported = true;
    // A state without an analysis cannot be shown again; it is no step to go back to.
    if (step->before().analysis) s.undo.push(std::move(step), UNDO_LIMIT);
    emit recordingChanged(path);
    emit workChanged(path);
}

std::optional<Analysis> RecordingSession::select(const QString& path, Selection shown,
                                                 const SampleBuffer& shown_samples, bool* edits_dropped) {
    if (edits_dropped) *edits_dropped = false;
    const auto known = known_analysis(path);
    if (!known || !selection_fits(shown, shown_samples.frames())) return std::nullopt;
    const Analysis& current = *known;

    const EditsMap& edits = state(path).edits;
    Analysis updated;
    if (edits.empty()) {
        // Without edits the panel's audio has the same timeline as the recording, so the selection
        // needs no conversion.
        updated = with_selection(current, shown_samples, shown);
    } else {
        // The panel shows the edited timeline; the selection is kept in frames of the
        // recording as read.
        const SharedSamples read = read_source(path);
        const SampleBuffer& source = *read;
        const Analysis display = preview_analysis(current, edits);
        // The distance between the two IN points converts displayed frames to frames as read. With
        // current.start 1000 and display.start 1500 the shift is -500, so a drag to 1600–9000
        // becomes 1100–8500.
        const qint64 shift = current.start - display.start;
        const qint64 frames = source.frames();
        // The start is held within 0 to frames - 1 and the end within start + 1 to frames, so the
        // selection keeps at least one frame after the shift.
        shown.first = std::max<qint64>(0, std::min(frames - 1, shown.first + shift));
        shown.second = std::max(shown.first + 1, std::min(frames, shown.second + shift));
        updated = with_selection(current, source, shown);
        if (edits_dropped) *edits_dropped = true;
    }

    perform(path, std::make_shared<const SelectStep>(path, snapshot(path), updated, shown));
    return updated;
}

std::optional<Analysis> RecordingSession::confirm(const QString& path) {
    const auto known = known_analysis(path);
    if (!known) return std::nullopt;
    // Works on the known analysis rather than the displayed one, so the bounds confirmed are
    // frames of the recording as read.
    Analysis updated = *known;
    updated.review = kept_by_confirm(updated.review);
    updated.detected = true;
    updated.note = QStringLiteral("Selection confirmed by user.");
    perform(path, std::make_shared<const ConfirmStep>(path, snapshot(path), updated));
    return updated;
}

void RecordingSession::set_room_tone(const QString& path, Side side, const SilenceEdit& edit) {
    // Starts from a copy of the current edits, so the other side's room tone is carried into the
    // new step.
    EditsMap edits = state(path).edits;
    edits.set(side, edit);
    perform(path, std::make_shared<const RoomToneStep>(path, snapshot(path), std::move(edits)));
}

void RecordingSession::reset_room_tone(const QString& path) {
    if (!state(path).edits.empty()) {
        perform(path, std::make_shared<const RoomToneStep>(path, snapshot(path), EditsMap()));
        return;
    }
    // Nothing to drop: no step, but the row and the views hear of it all the same.
    states_[path].edits = EditsMap();
    refresh_row(path);
    emit recordingChanged(path);
}

bool RecordingSession::can_undo(const QString& path) const {
    return !state(path).undo.empty();
}

QString RecordingSession::undo_name(const QString& path) const {
    return can_undo(path) ? state(path).undo.last()->name() : QString();
}

bool RecordingSession::undo(const QString& path) {
    if (!can_undo(path)) return false;
    // The step is kept alive while it unmakes itself; it leaves the history only then.
    const EditHistory::Step step = states_[path].undo.last();
    // A throw here leaves both the state and the history as they were; the step is dropped only
    // after it has been unmade.
    step->check(*this, EditCommand::Way::Unmake);
    step->unmake(*this);
    states_[path].undo.drop_last();
    emit recordingChanged(path);
    emit workChanged(path);
    return true;
}

// ---------------------------------------------------------------------------------------
// The recordings as read

void SourceKeeper::keep(const QString& path, SharedSamples samples) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An earlier buffer for the path is removed first, so a path has one entry and moves to the
    // front as the most recent.
    std::erase_if(kept_, [&](const auto& k) { return k.first == path; });
    kept_.insert(kept_.begin(), {path, std::move(samples)});
    trim();
}

void SourceKeeper::set_shown(std::vector<QString> paths) {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_ = std::move(paths);
    trim();
}

// The caller must hold mutex_, which cannot be locked twice by one thread. The counter follows the
// list's order, newest first: with A, B, C, D kept and only D shown, A and B stay as the two
// newest, D because it is shown, and C goes.
void SourceKeeper::trim() {
    std::size_t recency = 0;
    std::erase_if(kept_, [&](const auto& k) {
        return recency++ >= LIMIT && std::find(shown_.begin(), shown_.end(), k.first) == shown_.end();
    });
}

// The caller shares ownership of the buffer, so it stays valid even if the keeper drops it
// afterwards. Asking does not make an entry more recent.
SharedSamples SourceKeeper::kept(const QString& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [p, samples] : kept_)
        if (p == path) return samples;
    return nullptr;
}

// A buffer read from the file here is not handed to the keeper, and the read runs on the calling
// thread.
SharedSamples RecordingSession::read_source(const QString& path) const {
    if (SharedSamples kept = sources_->kept(path)) return kept;
    return std::make_shared<const SampleBuffer>(read_audio(path));
}

void RecordingSession::check_showable(const QString& path, const Analysis& analysis) const {
    if (sources_->kept(path)) return;
    const WavShape shape = read_wav_shape(path);
    // A longer file is accepted, since only the frames up to the analysis's end are needed: with
    // an end of 48000, a file of 48000 frames passes and one of 47999 fails.
    if (shape.rate != analysis.rate || shape.channels != analysis.channels || shape.frames < analysis.end)
        throw Failure(Tr::tr("Recording or sentence boundaries changed. Reset silence and choose it again."));
}

// ---------------------------------------------------------------------------------------
// Export

void RecordingSession::mark_exported(const QString& path) {
    // Looks the path up rather than indexing the map, so marking an unknown recording adds no
    // state for it.
    if (const auto it = states_.find(path); it != states_.end()) it->second.unexported = false;
}

int RecordingSession::unexported_count() const {
    return int(
        std::count_if(states_.begin(), states_.end(), [](const auto& s) { return s.second.unexported; }));
}

} // namespace pelmora
