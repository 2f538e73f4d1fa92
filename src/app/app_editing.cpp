// Keeping the table, the main panel, the editor windows and the per-recording maps in
// step when the user drags, confirms, undoes or moves between recordings.

#include "app/app.h"

#include "app/tr.h"
#include "core/audio_core.h"
#include "core/core_text.h"
#include "core/folder_listing.h"
#include "core/silence.h"
#include "core/text_format.h"
#include "core/wav_io.h"
#include "gui/audition/audition.h"
#include "gui/editor/editor_window.h"
#include "gui/editor/wave_panel.h"
#include "gui/editor/waveform.h"
#include "gui/look/ui.h"
#include "gui/playback/playback.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTableView>

namespace pelmora {

namespace {

QString file_name(const QString& path) {
    return QFileInfo(path).fileName();
}

// The recording as the panels show it, made on a worker: `kept` (the buffer the selected
// row read) or the file read now, with the edits applied.
SampleSource edited_audio(const QString& path, const Analysis& analysis, const EditsMap& edits,
                          SharedSamples kept) {
    return [path, analysis, edits, kept = std::move(kept)] {
        const SharedSamples samples = kept ? kept : std::make_shared<const SampleBuffer>(read_audio(path));
        return apply_silence(samples, analysis, edits);
    };
}

} // namespace

std::vector<WavePanel*> App::panels_showing(const QString& path) const {
    std::vector<WavePanel*> out;
    if (panel && panel->path() && *panel->path() == path) out.push_back(panel);
    if (WaveWindow* w = editors_->find(path); w && w->panel() != panel) out.push_back(w->panel());
    return out;
}

std::vector<WavePanel*> App::all_panels() const {
    std::vector<WavePanel*> all{panel};
    for (WavePanel* p : editors_->panels())
        all.push_back(p);
    return all;
}

void App::open_in_audition(QString path) {
    if (path.isEmpty()) return;
    if (audition->open(path))
        status->setText(Tr::tr("%1 opened in Adobe Audition. Reanalyze after saving changes there.")
                            .arg(file_name(path)));
}

std::pair<SampleSource, Analysis> App::editor_audio(const QString& path) {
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
    return {edited_audio(path, analysis, edits, samples), preview_analysis(analysis, edits)};
}

void App::watch_editor_load(WaveWindow* window) {
    // A read that fails on the worker (the file changed after its headers were checked)
    // leaves an empty editor: it closes, saying why, as when it could not open.
    connect(window->panel(), &WavePanel::loadFailed, window, [this, window](QString path, QString message) {
        show_message(QMessageBox::Warning, Tr::tr("Cannot open recording"),
                     file_name(path) + QStringLiteral("\n\n") + message);
        window->close();
    });
}

void App::open_editor(QString path) {
    if (WaveWindow* open = editors_->find(path)) {
        open->raise();
        open->activateWindow();
        return;
    }
    std::pair<SampleSource, Analysis> audio;
    try {
        audio = editor_audio(path);
    } catch (const std::exception& e) {
        show_message(QMessageBox::Warning, Tr::tr("Cannot open recording"),
                     file_name(path) + QStringLiteral("\n\n") + core_text(failure_text(e)));
        return;
    }
    auto* window = new WaveWindow(this, this, path, audio.first, audio.second,
                                  [this](QString p, qint64 a, qint64 b, SharedSamples s) {
                                      change_region(std::move(p), a, b, std::move(s));
                                  });
    editors_->add(path, window);
    watch_editor_load(window);
    connect(window->panel(), &WavePanel::audioShown, this, &App::audio_shown);
    // The editor shows the recording as the compact panel does, waveform or spectral.
    window->panel()->set_spectral(panel->spectral());
    window->panel()->set_edits(session_.state(path).edits);
    window->panel()->set_editable(!jobs_.busy());
    sync_undo_buttons();
}

void App::open_fullscreen(QString path) {
    if (path.isEmpty()) return;
    open_editor(path);
    WaveWindow* w = editors_->find(path);
    if (!w) return;
    if (panel->path() && *panel->path() == path) w->panel()->set_spectral(panel->spectral());
    if (!w->isFullScreen()) w->toggle_fullscreen();
}

void App::navigate_recording(QString path, int direction) {
    if (jobs_.busy() || path.isEmpty()) return;
    WaveWindow* window = editors_->find(path);

    const bool main_active = QApplication::activeWindow() == this;
    // An editor of a recording of the table walks the rows the main window shows, under
    // its filter; one opened on a file outside the run walks the folder.
    std::vector<std::pair<RowKey, QString>> list;
    if (main_active || session_.row_of(path)) {
        list = shown_rows();
    } else {
        const QDir folder = QFileInfo(path).absoluteDir();
        QStringList names = wav_names(folder);
        sort_numeric_stem(names);
        for (const QString& n : names)
            list.emplace_back(-1, folder.filePath(n));
    }
    const std::optional<std::size_t> target =
        EditorWindows::neighbour(list, path, direction, session_.row_of(path));
    if (!target) return;

    if (main_active) {
        select_row(list[*target].first);
        return;
    }
    if (!window) return;
    move_editor(window, path, list[*target].first, list[*target].second, qsizetype(*target) + 1,
                qsizetype(list.size()));
}

bool App::move_editor(WaveWindow* window, const QString& from, RowKey row_key, const QString& target_path,
                      qsizetype position, qsizetype count) {
    // Outside the table the listing's paths are the keys everywhere.
    const QString key = row_key >= 0 ? session_.row(row_key)->path : target_path;
    std::pair<SampleSource, Analysis> audio;
    try {
        audio = editor_audio(key);
    } catch (const std::exception& e) {
        show_message(QMessageBox::Warning, Tr::tr("Cannot open recording"),
                     file_name(key) + QStringLiteral("\n\n") + core_text(failure_text(e)));
        return false;
    }
    session_.announce(from);
    editors_->move(window, key);
    // Read and prepared on a worker, as when the window opened.
    window->panel()->load_later(key, std::move(audio.first), audio.second);
    window->panel()->set_edits(session_.state(key).edits);
    window->setWindowTitle(WaveWindow::title_for(key));
    sync_undo_buttons();
    window->panel()->focus_plot();
    // One walk wherever it starts: the table's selection, and with it the compact panel,
    // goes where the editor went.
    if (row_key >= 0 && table_filter_->shows(row_key) && selected() != row_key) select_row(row_key);
    status->setText(Tr::tr("%1 · %2 of %3 recordings", nullptr, int(count))
                        .arg(file_name(key), grouped(qint64(position)), grouped(qint64(count))));
    return true;
}

void App::say(QString text) {
    shown_status.reset();
    status->setText(text);
}

void App::say_when_shown(const QString& path, const QString& text) {
    shown_status.reset();
    for (WavePanel* p : panels_showing(path))
        if (p->loading()) {
            // Said once the panels show the result, not while they still show the old audio.
            shown_status = std::make_pair(path, text);
            status->setText(Tr::tr("%1 · preparing the new audio…").arg(file_name(path)));
            return;
        }
    status->setText(text);
}

void App::audio_shown(const QString& path) {
    if (!shown_status || shown_status->first != path) return;
    for (WavePanel* p : panels_showing(path))
        if (p->loading()) return;
    status->setText(shown_status->second);
    shown_status.reset();
}

void App::change_region(QString path, qint64 start, qint64 end, SharedSamples samples) {
    actions_.select(path, start, end, samples);
}

void App::confirm_region(QString path) {
    actions_.confirm(path);
}

bool App::move_editor_on(const QString& from, RowKey key, const QString& path, qsizetype position,
                         qsizetype count) {
    WaveWindow* w = editors_->find(from);
    return w && move_editor(w, from, key, path, position, count);
}

bool App::refresh_audio(const QString& path) {
    const std::vector<WavePanel*> panels = panels_showing(path);
    if (panels.empty()) return true;
    const RecordingState& state = session_.state(path);
    const std::optional<Analysis> known = session_.known_analysis(path);
    if (!known) return true;
    const Analysis analysis = *known;
    const EditsMap edits = state.edits;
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
        // The recording as the selected row read it, else from the file again, on the
        // panels' worker (once for all of them). A read that fails there clears the
        // panels with its sentence.
        const SharedSamples kept = session_.sources()->kept(path);
        const SampleSource source = read_once(edited_audio(path, analysis, edits, kept));
        for (WavePanel* p : stale)
            p->replace_later(source, display, edits);
    }
    for (WavePanel* p : panels) {
        p->set_analysis(display);
        p->set_edits(edits);
    }
    sync_undo_buttons();
    return true;
}

void App::sync_undo_buttons() {
    if (!panel) return;
    const QString key_text = shortcut_of(hotkeys, QStringLiteral("undo"));
    for (WavePanel* each : all_panels()) {
        bool available = false;
        if (each->path()) available = session_.can_undo(*each->path());
        each->set_undo(available, key_text);
    }
}

void App::undo_edit(QString path) {
    actions_.undo(path);
}

} // namespace pelmora
