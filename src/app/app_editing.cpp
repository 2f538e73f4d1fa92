// Keeping the table, the main panel, the editor windows and the per-recording maps in
// step when the user drags, confirms, undoes or moves between recordings.

#include "app.h"

#include "audio_core.h"
#include "audition.h"
#include "editor_window.h"
#include "folder_listing.h"
#include "playback.h"
#include "text_format.h"
#include "ui.h"
#include "wave_panel.h"
#include "waveform.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTableWidget>

namespace pelmora {

namespace {

QString file_name(const QString& path) { return QFileInfo(path).fileName(); }

} // namespace

std::optional<RowKey> App::table_key(const QString& path) const {
    for (const auto& [key, p] : paths)
        if (p == path && items.count(key)) return key;
    return std::nullopt;
}

std::optional<Analysis> App::known_analysis(const QString& path, const std::optional<RowKey>& key) const {
    if (key) return items.at(*key);
    if (const auto cached = cache.find(path); cached != cache.end()) return cached->second;
    return std::nullopt;
}

std::vector<WavePanel*> App::panels_showing(const QString& path) const {
    std::vector<WavePanel*> out;
    if (panel && panel->path() && *panel->path() == path) out.push_back(panel);
    const auto w = windows.find(resolved(path));
    if (w != windows.end() && w->second->panel() != panel) out.push_back(w->second->panel());
    return out;
}

void App::open_in_audition(QString path) {
    if (path.isEmpty()) return;
    if (audition->open(path))
        status->setText(QStringLiteral("%1 opened in Adobe Audition. Reanalyze after saving changes there.")
                            .arg(file_name(path)));
}

std::pair<SharedSamples, Analysis> App::editor_audio(const QString& path) {
    SharedSamples samples;
    {
        std::lock_guard<std::mutex> lock(read_source->mutex);
        if (read_source->path == path) samples = read_source->samples;
    }
    if (!samples) samples = std::make_shared<const SampleBuffer>(read_audio(path));
    const auto known = known_analysis(path, table_key(path));
    Analysis analysis = known ? *known : detect(*samples, file_name(path), sensitivity, padding);
    const auto manual = overrides.find(path);
    if (manual != overrides.end() && selection_fits(manual->second, samples->frames()))
        analysis = with_selection(std::move(analysis), *samples, manual->second, confirmed.contains(path));
    cache[path] = analysis;
    const auto e = silence_edits.find(path);
    const EditsMap* edits = e == silence_edits.end() ? nullptr : &e->second;
    return {apply_silence(samples, analysis, edits), preview_analysis(analysis, edits)};
}

void App::open_editor(QString path) {
    const QString key = resolved(path);
    if (const auto open = windows.find(key); open != windows.end()) {
        open->second->raise();
        open->second->activateWindow();
        return;
    }
    std::pair<SharedSamples, Analysis> audio;
    try {
        audio = editor_audio(path);
    } catch (const std::exception& e) {
        show_message(QMessageBox::Warning, QStringLiteral("Cannot open recording"),
                     file_name(path) + QStringLiteral("\n\n") + failure_text(e));
        return;
    }
    auto* window = new WaveWindow(this, this, path, audio.first, audio.second,
                                  [this](QString p, qint64 a, qint64 b, SharedSamples s) { change_region(std::move(p), a, b, std::move(s)); });
    windows[key] = window;
    const auto e = silence_edits.find(path);
    window->panel()->set_edits(e == silence_edits.end() ? EditsMap{} : e->second);
    window->panel()->set_editable(!busy);
    connect(window, &QObject::destroyed, this, [this](QObject* w) { forget_editor(w); });
    sync_undo_buttons();
}

void App::forget_editor(QObject* window) {
    for (auto it = windows.begin(); it != windows.end();) {
        if (static_cast<QObject*>(it->second) == window)
            it = windows.erase(it);
        else
            ++it;
    }
}

void App::open_fullscreen(QString path) {
    if (path.isEmpty()) return;
    open_editor(path);
    const auto w = windows.find(resolved(path));
    if (w == windows.end()) return;
    if (panel->path() && *panel->path() == path) w->second->panel()->set_spectral(panel->spectral());
    if (!w->second->isFullScreen()) w->second->toggle_fullscreen();
}

void App::navigate_recording(QString path, int direction) {
    if (busy || path.isEmpty()) return;
    const QString here = resolved(path);
    const auto own = windows.find(here);
    WaveWindow* window = own == windows.end() ? nullptr : own->second;

    const bool main_active = QApplication::activeWindow() == this;
    std::vector<std::pair<RowKey, QString>> list;
    if (main_active) {
        for (const auto& [key, analysis] : items)
            if (!table->isRowHidden(key)) list.emplace_back(key, resolved(paths.at(key)));
    } else {
        const QDir folder = QFileInfo(here).absoluteDir();
        QStringList names = wav_names(folder);
        sort_numeric_stem(names);
        for (const QString& n : names) list.emplace_back(-1, resolved(folder.filePath(n)));
    }
    qsizetype index = -1;
    for (qsizetype i = 0; i < qsizetype(list.size()); ++i)
        if (list[std::size_t(i)].second == here) index = i;
    if (index < 0) return;
    const qsizetype target = index + (direction > 0 ? 1 : -1);
    if (target < 0 || target >= qsizetype(list.size())) return;

    if (main_active) {
        table->selectRow(list[std::size_t(target)].first);
        table->scrollToItem(table->item(list[std::size_t(target)].first, 0));
        return;
    }
    if (!window) return;
    // Outside the table the listing's paths are the keys everywhere.
    const QString target_path = list[std::size_t(target)].second;
    const auto key = [&]() -> QString {
        const auto k = list[std::size_t(target)].first;
        return k >= 0 ? paths.at(k) : target_path;
    }();
    std::pair<SharedSamples, Analysis> audio;
    try {
        audio = editor_audio(key);
    } catch (const std::exception& e) {
        show_message(QMessageBox::Warning, QStringLiteral("Cannot open recording"),
                     file_name(key) + QStringLiteral("\n\n") + failure_text(e));
        return;
    }
    emit audioChanged(path);
    if (const auto other = windows.find(target_path); other != windows.end() && other->second != window) {
        WaveWindow* doomed = other->second;
        windows.erase(other);
        doomed->close();
    }
    windows.erase(here);
    windows[target_path] = window;
    // The pyramid of a long recording is built on a worker, as when the window opened.
    window->panel()->load_later(
        key, [samples = audio.first] { return samples; }, audio.second);
    const auto e = silence_edits.find(key);
    window->panel()->set_edits(e == silence_edits.end() ? EditsMap{} : e->second);
    window->setWindowTitle(WaveWindow::title_for(key));
    sync_undo_buttons();
    window->panel()->focus_plot();
    status->setText(QStringLiteral("%1 · %2 of %3 recordings")
                        .arg(file_name(key), grouped(target + 1), grouped(qint64(list.size()))));
}

void App::change_region(QString path, qint64 start, qint64 end, SharedSamples samples) {
    if (busy || path.isEmpty()) return;
    const auto key = table_key(path);
    const auto known = known_analysis(path, key);
    if (!known) return;
    const Analysis& current = *known;
    if (!samples || !selection_fits({start, end}, samples->frames())) return;

    const EditSnapshot snapshot = edit_snapshot(path);
    const auto e = silence_edits.find(path);
    const bool had_edits = e != silence_edits.end() && !e->second.empty();
    SharedSamples source = samples;
    if (had_edits) {
        try {
            source = std::make_shared<const SampleBuffer>(read_audio(path));
        } catch (const std::exception& failure) {
            status->setText(failure_text(failure));
            return;
        }
        // The panel shows the edited timeline; the selection is kept in source frames.
        const Analysis display = preview_analysis(current, &e->second);
        const qint64 shift = current.start - display.start;
        const qint64 frames = source->frames();
        start = std::max<qint64>(0, std::min(frames - 1, start + shift));
        end = std::max(start + 1, std::min(frames, end + shift));
        silence_edits.erase(e);
    }

    const Analysis updated = with_selection(current, *source, {start, end});
    overrides[path] = {start, end};
    cache[path] = updated;
    if (key) {
        items[*key] = updated;
        row(*key, updated);
    }
    for (WavePanel* p : panels_showing(path)) p->set_analysis(updated);
    if (had_edits) {
        try {
            refresh_audio(path);
        } catch (const std::exception& failure) {
            status->setText(failure_text(failure));
        }
    } else {
        emit audioChanged(path);
    }
    update_stats();
    unexported.insert(path);
    // The new peak or flags may move the row out of the filter shown.
    set_filter(review_filter);
    QString text = QStringLiteral("%1 · selection saved for the next export: %2–%3s")
                       .arg(file_name(path), fixed(updated.start_seconds(), 3), fixed(updated.end_seconds(), 3));
    if (had_edits) text += QStringLiteral(" · Silence reset because boundaries changed.");
    status->setText(text);
    remember_edit(path, snapshot);
}

void App::confirm_region(QString path) {
    if (busy || path.isEmpty()) return;
    const auto key = table_key(path);
    const auto known = known_analysis(path, key);
    if (!known) return;
    const Analysis& current = *known;
    const EditSnapshot snapshot = edit_snapshot(path);
    Analysis updated = current;
    updated.review.clear();
    updated.detected = true;
    updated.note = QStringLiteral("Selection confirmed by user.");
    confirmed.insert(path);
    overrides[path] = {updated.start, updated.end};
    cache[path] = updated;
    if (key) {
        items[*key] = updated;
        row(*key, updated);
    }
    const auto e = silence_edits.find(path);
    const Analysis display = preview_analysis(updated, e == silence_edits.end() ? nullptr : &e->second);
    for (WavePanel* p : panels_showing(path)) p->set_analysis(display);
    emit audioChanged(path);
    update_stats();
    unexported.insert(path);
    set_filter(review_filter);
    status->setText(QStringLiteral("%1 · sentence boundaries confirmed. Low-volume/clipping warnings, if any, remain.")
                        .arg(file_name(path)));
    remember_edit(path, snapshot);
}

void App::refresh_audio(const QString& path) {
    const auto c = cache.find(path);
    if (c == cache.end()) return;
    const Analysis analysis = c->second;
    const auto samples = std::make_shared<const SampleBuffer>(read_audio(path));
    const auto e = silence_edits.find(path);
    const EditsMap edits = e == silence_edits.end() ? EditsMap{} : e->second;
    const SharedSamples preview = apply_silence(samples, analysis, &edits);
    const Analysis display = preview_analysis(analysis, &edits);
    for (WavePanel* p : panels_showing(path)) {
        // A panel still loading the older audio takes the new one instead; its pending
        // result is dropped.
        if (p->loading()) p->load(path, preview, display);
        else
            p->replace_samples(preview, display);
        p->set_analysis(display);
        p->set_edits(edits);
    }
    if (player->path && *player->path == path) player->select(path, preview, display.rate);
    if (const auto key = table_key(path)) row(*key, items.at(*key));
    emit audioChanged(path);
    sync_undo_buttons();
}

App::EditSnapshot App::edit_snapshot(const QString& path) const {
    EditSnapshot s;
    if (const auto c = cache.find(path); c != cache.end()) s.analysis = c->second;
    if (const auto e = silence_edits.find(path); e != silence_edits.end()) s.edits = e->second;
    if (const auto o = overrides.find(path); o != overrides.end()) s.selection = o->second;
    s.confirmed = confirmed.contains(path);
    return s;
}

void App::remember_edit(const QString& path, const std::optional<EditSnapshot>& snapshot) {
    if (!snapshot || !snapshot->analysis) return;
    auto& history = undo_history[path];
    history.push_back(*snapshot);
    if (history.size() > UNDO_LIMIT) history.erase(history.begin(), history.end() - qsizetype(UNDO_LIMIT));
    sync_undo_buttons();
}

void App::sync_undo_buttons() {
    if (!panel) return;
    const QString key_text = shortcut_of(hotkeys, QStringLiteral("undo"));
    std::vector<WavePanel*> all{panel};
    for (const auto& [p, w] : windows)
        all.push_back(w->panel());
    for (WavePanel* each : all) {
        bool available = false;
        if (each->path()) {
            const auto h = undo_history.find(*each->path());
            available = h != undo_history.end() && !h->second.empty();
        }
        each->set_undo(available, key_text);
    }
}

void App::restore_edit(const QString& path, const EditSnapshot& snapshot) {
    if (snapshot.analysis)
        cache[path] = *snapshot.analysis;
    else
        cache.erase(path);
    if (snapshot.edits.empty())
        silence_edits.erase(path);
    else
        silence_edits[path] = snapshot.edits;
    if (snapshot.selection)
        overrides[path] = *snapshot.selection;
    else
        overrides.erase(path);
    if (snapshot.confirmed)
        confirmed.insert(path);
    else
        confirmed.remove(path);
    if (const auto key = table_key(path); key && snapshot.analysis) items[*key] = *snapshot.analysis;
    refresh_audio(path);
    update_stats();
    set_filter(review_filter);
}

void App::undo_edit(QString path) {
    if (busy || path.isEmpty()) return;
    auto h = undo_history.find(path);
    if (h == undo_history.end() || h->second.empty()) return;
    const EditSnapshot now = edit_snapshot(path);
    try {
        restore_edit(path, h->second.back());
    } catch (const std::exception& e) {
        try {
            restore_edit(path, now);
        } catch (...) {
            // The recording cannot be read at all: the maps hold the state from before
            // the undo and the views stay as they were.
        }
        show_message(QMessageBox::Warning, QStringLiteral("Cannot undo"), failure_text(e));
        return;
    }
    h->second.pop_back();
    sync_undo_buttons();
    status->setText(QStringLiteral("%1 · last edit undone. Saved for export.").arg(file_name(path)));
}

} // namespace pelmora
