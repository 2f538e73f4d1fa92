#include "app/recording_panels.h"

#include "app/tr.h"
#include "core/audio_core.h"
#include "core/silence.h"
#include "core/wav_io.h"
#include "gui/editor/editor_window.h"

#include <QFileInfo>

#include <memory>

namespace pelmora {

namespace {

QString file_name(const QString& path) {
    return QFileInfo(path).fileName();
}

// The recording as the panels show it, made on a worker: `kept` (the buffer read before)
// or the file read now, with the edits applied. A recording with edits read here is kept,
// because a drag over the edits needs it as read.
SampleSource edited_audio(const QString& path, const Analysis& analysis, const EditsMap& edits,
                          SharedSamples kept, std::shared_ptr<SourceKeeper> sources) {
    return [path, analysis, edits, kept = std::move(kept), sources = std::move(sources)] {
        SharedSamples samples = kept;
        if (!samples) {
            samples = std::make_shared<const SampleBuffer>(read_audio(path));
            if (!edits.empty()) sources->keep(path, samples);
        }
        return apply_silence(samples, analysis, edits);
    };
}

} // namespace

RecordingPanels::RecordingPanels(RecordingSession& session, EditorWindows& editors, QObject* parent)
    : QObject(parent), session_(session), editors_(editors) {
    // The session checked a change before making it; the panels show it when they hear of it.
    connect(&session_, &RecordingSession::recordingChanged, this, [this](QString path) { refresh(path); });
    connect(&session_, &RecordingSession::sourcesRenewed, this, &RecordingPanels::pin_shown);
    connect(&editors_, &EditorWindows::changed, this, &RecordingPanels::pin_shown);
}

void RecordingPanels::set_undo_key(const QString& text) {
    undo_key_ = text;
    sync_undo();
}

std::vector<WavePanel*> RecordingPanels::showing(const QString& path) const {
    std::vector<WavePanel*> out;
    if (compact_ && compact_->path() && *compact_->path() == path) out.push_back(compact_);
    if (WaveWindow* w = editors_.find(path); w && w->panel() != compact_) out.push_back(w->panel());
    return out;
}

std::vector<WavePanel*> RecordingPanels::all() const {
    std::vector<WavePanel*> out;
    if (compact_) out.push_back(compact_);
    for (WavePanel* p : editors_.panels())
        out.push_back(p);
    return out;
}

void RecordingPanels::pin_shown() {
    std::vector<QString> shown;
    for (const WavePanel* p : all())
        if (p->path()) shown.push_back(*p->path());
    session_.sources()->set_shown(std::move(shown));
}

bool RecordingPanels::preview(const std::optional<QString>& path) {
    const std::optional<Analysis> display = path ? session_.displayed(*path) : std::nullopt;
    if (!display) {
        compact_->clear();
        pin_shown();
        return false;
    }
    bool another = false;
    if (compact_->path() && *compact_->path() == *path) {
        compact_->set_analysis(*display);
    } else {
        const Analysis analysis = *session_.known_analysis(*path);
        const EditsMap shown_edits = session_.state(*path).edits;
        // Read and prepared off the GUI thread: an hour-long recording takes seconds.
        // The panel shows the name at once; a failure comes back through loadFailed.
        compact_->load_later(
            *path,
            [path = *path, analysis, shown_edits, sources = session_.sources()] {
                const auto samples = std::make_shared<const SampleBuffer>(read_audio(path));
                sources->keep(path, samples);
                return apply_silence(samples, analysis, shown_edits);
            },
            *display);
        compact_->set_edits(shown_edits);
        another = true;
    }
    pin_shown();
    sync_undo();
    return another;
}

bool RecordingPanels::refresh(const QString& path) {
    const std::vector<WavePanel*> panels = showing(path);
    if (panels.empty()) return true;
    const std::optional<Analysis> known = session_.known_analysis(path);
    if (!known) return true;
    const Analysis analysis = *known;
    const EditsMap edits = session_.state(path).edits;
    const Analysis display = preview_analysis(analysis, edits);
    // A panel whose audio already has these edits (an undone drag, say) only moves its
    // handles: an hour-long recording is not read again for that.
    std::vector<WavePanel*> stale;
    for (WavePanel* p : panels)
        if (p->edits() != edits) stale.push_back(p);
    if (!stale.empty()) {
        // The session checked the change before making it; this checks again for the
        // callers that show work a run put back, whose file may have gone since.
        try {
            session_.check_showable(path, analysis);
        } catch (const std::exception&) {
            return false;
        }
        // The recording as read before, else from the file again, on the panels' worker
        // (once for all of them). A read that fails there clears the panels with its
        // sentence.
        const SharedSamples kept = session_.sources()->kept(path);
        const SampleSource source = read_once(edited_audio(path, analysis, edits, kept, session_.sources()));
        for (WavePanel* p : stale)
            p->replace_later(source, display, edits);
    }
    for (WavePanel* p : panels) {
        p->set_analysis(display);
        p->set_edits(edits);
    }
    sync_undo();
    return true;
}

void RecordingPanels::show_as_read(const std::vector<QString>& paths) {
    // A recording that cannot be read keeps what it showed: the run that follows reads
    // it again and says what is wrong with it.
    for (const QString& p : paths)
        refresh(p);
    sync_undo();
}

void RecordingPanels::analysed(const QString& path, const Analysis& analysis, bool edits_restored) {
    WaveWindow* open = editors_.find(path);
    if (!open) return;
    if (!edits_restored) {
        open->panel()->set_analysis(analysis);
        return;
    }
    // Should the file have gone, the editor keeps what it showed; the row has the
    // restored work.
    refresh(path);
}

std::pair<SampleSource, Analysis> RecordingPanels::editor_audio(const QString& path) {
    const RecordingState& state = session_.state(path);
    const EditsMap edits = state.edits;
    SharedSamples samples = session_.sources()->kept(path);
    Analysis analysis;
    if (const auto known = session_.known_analysis(path)) {
        // The analysis already holds the user's selection, so the audio is needed only
        // for the plot: read on the editor panel's worker. Its headers are checked now,
        // so that a recording that cannot be opened is said so before the window changes.
        analysis = *known;
        if (!samples) read_wav_shape(path);
    } else {
        // Never analysed (a recording of the folder outside this run): detection needs the
        // audio now.
        if (!samples) samples = std::make_shared<const SampleBuffer>(read_audio(path));
        analysis = detect_with_selection(*samples, file_name(path), session_.detection(), state.selection,
                                         state.confirmed);
        session_.keep_analysis(path, analysis);
    }
    return {edited_audio(path, analysis, edits, samples, session_.sources()),
            preview_analysis(analysis, edits)};
}

void RecordingPanels::move_editor(WaveWindow* window, const QString& from, const QString& to) {
    std::pair<SampleSource, Analysis> audio = editor_audio(to);
    session_.announce(from);
    editors_.move(window, to);
    // Read and prepared on a worker, as when the window opened.
    window->panel()->load_later(to, std::move(audio.first), audio.second);
    window->panel()->set_edits(session_.state(to).edits);
    window->setWindowTitle(WaveWindow::title_for(to));
    pin_shown();
    sync_undo();
    window->panel()->focus_plot();
}

void RecordingPanels::set_editable(bool editable) {
    for (WavePanel* each : all())
        each->set_editable(editable);
}

void RecordingPanels::sync_undo() {
    for (WavePanel* each : all())
        each->set_undo(each->path() && session_.can_undo(*each->path()), undo_key_);
}

void RecordingPanels::say(const QString& text) {
    waiting_.reset();
    emit statusChanged(text);
}

void RecordingPanels::say_when_shown(const QString& path, const QString& text) {
    waiting_.reset();
    for (WavePanel* p : showing(path))
        if (p->loading()) {
            // Said once the panels show the result, not while they still show the old audio.
            waiting_ = std::make_pair(path, text);
            emit statusChanged(Tr::tr("%1 · preparing the new audio…").arg(file_name(path)));
            return;
        }
    emit statusChanged(text);
}

void RecordingPanels::audio_shown(const QString& path) {
    if (!waiting_ || waiting_->first != path) return;
    for (WavePanel* p : showing(path))
        if (p->loading()) return;
    emit statusChanged(waiting_->second);
    waiting_.reset();
}

} // namespace pelmora
