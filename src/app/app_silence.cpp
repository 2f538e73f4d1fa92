// Room-tone replacement: the donor search job and the handling of its results.

#include "app/app.h"

#include "core/text_format.h"
#include "gui/editor/wave_panel.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

namespace pelmora {

void App::replace_silence(QString path, QString side) {
    if (busy || path.isEmpty()) return;
    const RecordingState& state = session_.state(path);
    if (!state.analysis) return;
    std::optional<SilenceEdit> previous;
    if (const SilenceEdit* edit = state.edits.find(side)) previous = *edit;

    const std::shared_ptr<StopFlag> stop = jobs_.next_job();
    set_busy(true);
    completed = 0;
    progress->setRange(0, 0);
    status->setText(QStringLiteral("%1 · finding one continuous quiet section of at least 1 second…")
                        .arg(QFileInfo(path).fileName()));

    start_worker(stop, [stop, events = jobs_.queue(), path, analysis = *state.analysis, side, previous,
                        detection = session_.detection(), kept = kept_source(path)]() {
        try {
            auto report = [&events](int current, int total) {
                if (current == 1 || current % 20 == 0) events->post(SilenceProgressEvent{current, total});
            };
            SilenceEdit edit = choose_silence(path, analysis, side, previous, stop.get(), report,
                                              detection.sensitivity, detection.padding_ms, nullptr, kept);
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
    try {
        session_.reset_room_tone(path, [this, path] { refresh_audio(path); });
    } catch (const std::exception& e) {
        status->setText(failure_text(e));
        return;
    }
    status->setText(QStringLiteral("%1 · original audio restored on both sides. Sentence selection kept.")
                        .arg(QFileInfo(path).fileName()));
    set_filter(review_filter);
    sync_undo_buttons();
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
    if (!jobs_.stopping())
        show_message(QMessageBox::Information, QStringLiteral("Silence not replaced"), e.text);
}

void App::handle(const SilenceReadyEvent& e) {
    set_busy(false);
    progress->setRange(0, 1);
    completed = 1;
    if (jobs_.stopping()) {
        status->setText(QStringLiteral("Silence replacement cancelled. No changes were made."));
        return;
    }
    try {
        session_.set_room_tone(e.path, e.side, e.edit, [this, path = e.path] { refresh_audio(path); });
        const RecordingState& state = session_.state(e.path);
        const double length = preview_analysis(*state.analysis, &state.edits).duration;
        say_when_shown(e.path, QStringLiteral("%1 · %2: %3. New length %4s. Saved for export.")
                                   .arg(QFileInfo(e.path).fileName(),
                                        e.side == QLatin1String("left") ? QStringLiteral("Before IN")
                                                                        : QStringLiteral("After OUT"),
                                        e.edit.description(), fixed(length, 3)));
        set_filter(review_filter);
        sync_undo_buttons();
    } catch (const std::exception& failure) {
        try {
            refresh_audio(e.path);
        } catch (...) {
            // The warning below says what went wrong; the views keep what they showed.
        }
        show_message(QMessageBox::Warning, QStringLiteral("Silence not applied"), failure_text(failure));
    }
}

} // namespace pelmora
