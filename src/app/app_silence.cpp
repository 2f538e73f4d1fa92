// Room-tone replacement: the donor search job and the handling of its results.

#include "app.h"

#include "text_format.h"
#include "wave_panel.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

namespace pelmora {

void App::replace_silence(QString path, QString side) {
    if (busy || path.isEmpty()) return;
    const auto cached = cache.find(path);
    if (cached == cache.end()) return;
    std::optional<SilenceEdit> previous;
    if (const auto e = silence_edits.find(path); e != silence_edits.end())
        if (const SilenceEdit* edit = e->second.find(side)) previous = *edit;

    stop = std::make_shared<StopFlag>();
    set_busy(true);
    completed = 0;
    progress->setRange(0, 0);
    status->setText(QStringLiteral("%1 · finding one continuous quiet section of at least 1 second…")
                        .arg(QFileInfo(path).fileName()));

    start_worker(stop, [stop = stop, events = events, path, analysis = cached->second, side, previous,
                        sensitivity = sensitivity, padding = padding]() {
        try {
            auto report = [&events](int current, int total) {
                if (current == 1 || current % 20 == 0) events->post(SilenceProgressEvent{current, total});
            };
            SilenceEdit edit =
                choose_silence(path, analysis, side, previous, stop.get(), report, sensitivity, padding);
            events->post(SilenceReadyEvent{path, side, std::move(edit)});
        } catch (const std::exception& e) {
            events->post(SilenceErrorEvent{failure_text(e)});
        } catch (...) {
            events->post(SilenceErrorEvent{unexpected_failure()});
        }
    });
}

void App::reset_silence(QString path) {
    if (busy || path.isEmpty()) return;
    std::optional<EditSnapshot> snapshot;
    if (const auto e = silence_edits.find(path); e != silence_edits.end() && !e->second.empty())
        snapshot = edit_snapshot(path);
    silence_edits.erase(path);
    try {
        refresh_audio(path);
    } catch (const std::exception& e) {
        status->setText(failure_text(e));
        return;
    }
    status->setText(QStringLiteral("%1 · original audio restored on both sides. Sentence selection kept.")
                        .arg(QFileInfo(path).fileName()));
    if (snapshot) unexported.insert(path);
    set_filter(review_filter);
    remember_edit(path, snapshot);
}

void App::handle(const SilenceProgressEvent& e) {
    status->setText(QStringLiteral("Finding clean room tone · checked %1 of %2 other recordings…")
                        .arg(grouped(e.current), grouped(e.total)));
}

void App::handle(const SilenceErrorEvent& e) {
    set_busy(false);
    progress->setRange(0, 1);
    completed = 0;
    status->setText(e.text);
    if (!stop->is_set()) show_message(QMessageBox::Information, QStringLiteral("Silence not replaced"), e.text);
}

void App::handle(const SilenceReadyEvent& e) {
    set_busy(false);
    progress->setRange(0, 1);
    completed = 1;
    if (stop->is_set()) {
        status->setText(QStringLiteral("Silence replacement cancelled. No changes were made."));
        return;
    }
    const auto existing = silence_edits.find(e.path);
    const std::optional<EditsMap> kept =
        existing == silence_edits.end() ? std::nullopt : std::optional<EditsMap>(existing->second);
    const EditSnapshot snapshot = edit_snapshot(e.path);
    silence_edits[e.path].set(e.side, e.edit);
    try {
        refresh_audio(e.path);
        const double length = preview_analysis(cache.at(e.path), &silence_edits.at(e.path)).duration;
        status->setText(QStringLiteral("%1 · %2: %3. New length %4s. Saved for export.")
                            .arg(QFileInfo(e.path).fileName(),
                                 e.side == QLatin1String("left") ? QStringLiteral("Before IN") : QStringLiteral("After OUT"),
                                 e.edit.description(), fixed(length, 3)));
        unexported.insert(e.path);
        set_filter(review_filter);
        remember_edit(e.path, snapshot);
    } catch (const std::exception& failure) {
        if (kept)
            silence_edits[e.path] = *kept;
        else
            silence_edits.erase(e.path);
        try {
            refresh_audio(e.path);
        } catch (...) {
            // The warning below says what went wrong; the views keep what they showed.
        }
        show_message(QMessageBox::Warning, QStringLiteral("Silence not applied"), failure_text(failure));
    }
}

} // namespace pelmora
