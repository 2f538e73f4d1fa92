#include "app/recording_session.h"

#include <algorithm>

namespace pelmora {

namespace {

const RecordingState& empty_state() {
    static const RecordingState none;
    return none;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Rows of the current run

void RecordingSession::begin_run() {
    rows_.clear();
    for (auto& [path, state] : states_) {
        state.edits = EditsMap();
        state.undo.clear();
        state.unexported = false;
        // The run reads every recording afresh; one may have changed since.
        state.identity.clear();
    }
}

void RecordingSession::add_row(RowKey key, const QString& path, const Analysis& analysis,
                               const QString& identity) {
    rows_[key] = RunRow{path, analysis, QString()};
    states_[path].analysis = analysis;
    if (!identity.isEmpty()) states_[path].identity = identity;
    emit recordingChanged(path);
}

void RecordingSession::add_failed_row(RowKey key, const QString& path, const QString& text) {
    rows_[key] = RunRow{path, std::nullopt, text};
}

int RecordingSession::analysed_count() const {
    return int(std::count_if(rows_.begin(), rows_.end(),
                             [](const auto& r) { return r.second.analysis.has_value(); }));
}

int RecordingSession::failed_count() const {
    return int(rows_.size()) - analysed_count();
}

std::optional<RowKey> RecordingSession::row_of(const QString& path) const {
    for (const auto& [key, row] : rows_)
        if (row.path == path && row.analysis) return key;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// One recording

const RecordingState& RecordingSession::state(const QString& path) const {
    const auto it = states_.find(path);
    return it == states_.end() ? empty_state() : it->second;
}

std::optional<Analysis> RecordingSession::known_analysis(const QString& path) const {
    if (const auto key = row_of(path)) return rows_.at(*key).analysis;
    return state(path).analysis;
}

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

void RecordingSession::set_analysis(const QString& path, const Analysis& analysis) {
    states_[path].analysis = analysis;
    if (const auto key = row_of(path)) rows_[*key].analysis = analysis;
}

EditSnapshot RecordingSession::snapshot(const QString& path) const {
    const RecordingState& s = state(path);
    return EditSnapshot{s.analysis, s.edits, s.selection, s.confirmed};
}

void RecordingSession::restore(const QString& path, const EditSnapshot& snapshot) {
    RecordingState& s = states_[path];
    s.analysis = snapshot.analysis;
    s.edits = snapshot.edits;
    s.selection = snapshot.selection;
    s.confirmed = snapshot.confirmed;
    // A snapshot without an analysis leaves the row as it is: a row never loses its result.
    if (const auto key = row_of(path); key && snapshot.analysis) rows_[*key].analysis = snapshot.analysis;
}

void RecordingSession::put_back(const QString& path, const std::optional<Selection>& selection,
                                bool confirmed, const EditsMap& edits) {
    RecordingState& s = states_[path];
    s.selection = selection;
    s.confirmed = confirmed;
    s.edits = edits;
}

void RecordingSession::discard_work() {
    for (auto& [path, state] : states_) {
        state.selection.reset();
        state.confirmed = false;
        state.edits = EditsMap();
        state.undo.clear();
        state.unexported = false;
    }
}

void RecordingSession::remember(const QString& path, const EditSnapshot& snapshot) {
    RecordingState& s = states_[path];
    s.unexported = true;
    // A state without an analysis cannot be shown again; it is no step to go back to.
    if (!snapshot.analysis) return;
    s.undo.push_back(snapshot);
    if (s.undo.size() > UNDO_LIMIT) s.undo.erase(s.undo.begin(), s.undo.end() - qsizetype(UNDO_LIMIT));
}

// ---------------------------------------------------------------------------------------
// Edits

std::optional<Analysis> RecordingSession::select(const QString& path, Selection shown,
                                                 const SampleBuffer& shown_samples,
                                                 const std::function<SharedSamples()>& read_source,
                                                 bool* edits_dropped) {
    if (edits_dropped) *edits_dropped = false;
    const auto known = known_analysis(path);
    if (!known || !selection_fits(shown, shown_samples.frames())) return std::nullopt;
    const Analysis& current = *known;
    const EditSnapshot before = snapshot(path);

    const EditsMap& edits = state(path).edits;
    Analysis updated;
    if (edits.empty()) {
        updated = with_selection(current, shown_samples, shown);
    } else {
        // The panel shows the edited timeline; the selection is kept in frames of the
        // recording as read.
        const SharedSamples read = read_source();
        if (!read) throw Failure(QStringLiteral("The recording could not be read."));
        const SampleBuffer& source = *read;
        const Analysis display = preview_analysis(current, edits);
        const qint64 shift = current.start - display.start;
        const qint64 frames = source.frames();
        shown.first = std::max<qint64>(0, std::min(frames - 1, shown.first + shift));
        shown.second = std::max(shown.first + 1, std::min(frames, shown.second + shift));
        updated = with_selection(current, source, shown);
        if (edits_dropped) *edits_dropped = true;
    }

    RecordingState& s = states_[path];
    s.edits = EditsMap();
    s.selection = shown;
    set_analysis(path, updated);
    remember(path, before);
    emit recordingChanged(path);
    emit workChanged(path);
    return updated;
}

std::optional<Analysis> RecordingSession::confirm(const QString& path) {
    const auto known = known_analysis(path);
    if (!known) return std::nullopt;
    const EditSnapshot before = snapshot(path);
    Analysis updated = *known;
    updated.review.clear();
    updated.detected = true;
    updated.note = QStringLiteral("Selection confirmed by user.");
    RecordingState& s = states_[path];
    s.confirmed = true;
    s.selection = Selection{updated.start, updated.end};
    set_analysis(path, updated);
    remember(path, before);
    emit recordingChanged(path);
    emit workChanged(path);
    return updated;
}

EditSnapshot RecordingSession::show_edits(const QString& path, EditsMap edits, const ShowChange& show) {
    const EditSnapshot before = snapshot(path);
    states_[path].edits = std::move(edits);
    try {
        if (show) show();
    } catch (...) {
        states_[path].edits = before.edits;
        emit recordingChanged(path);
        throw;
    }
    return before;
}

void RecordingSession::set_room_tone(const QString& path, const QString& side, const SilenceEdit& edit,
                                     const ShowChange& show) {
    EditsMap edits = state(path).edits;
    edits.set(side, edit);
    remember(path, show_edits(path, std::move(edits), show));
    emit recordingChanged(path);
    emit workChanged(path);
}

void RecordingSession::reset_room_tone(const QString& path, const ShowChange& show) {
    const EditSnapshot before = show_edits(path, EditsMap(), show);
    if (!before.edits.empty()) remember(path, before);
    // Listeners read the recording again even when there was nothing to reset.
    emit recordingChanged(path);
    if (!before.edits.empty()) emit workChanged(path);
}

bool RecordingSession::can_undo(const QString& path) const {
    return !state(path).undo.empty();
}

bool RecordingSession::undo(const QString& path, const ShowChange& show) {
    if (!can_undo(path)) return false;
    const EditSnapshot now = snapshot(path);
    restore(path, states_[path].undo.back());
    emit recordingChanged(path);
    try {
        if (show) show();
    } catch (...) {
        restore(path, now);
        emit recordingChanged(path);
        try {
            if (show) show();
        } catch (...) {
            // The recording cannot be read at all: the state is as before the undo and
            // the views keep what they showed.
        }
        throw;
    }
    states_[path].undo.pop_back();
    emit workChanged(path);
    return true;
}

// ---------------------------------------------------------------------------------------
// Export

void RecordingSession::mark_exported(const QString& path) {
    if (const auto it = states_.find(path); it != states_.end()) it->second.unexported = false;
}

int RecordingSession::unexported_count() const {
    return int(
        std::count_if(states_.begin(), states_.end(), [](const auto& s) { return s.second.unexported; }));
}

} // namespace pelmora
