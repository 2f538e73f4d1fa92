// Room-tone replacement as the window sees it: starting the donor search, and putting
// what it found (or the reset) in place in the session and the panels.

#include "app/app.h"

#include "app/app_texts.h"
#include "app/tr.h"
#include "core/core_text.h"
#include "core/text_format.h"
#include "gui/editor/wave_panel.h"

#include <QFileInfo>
#include <QLabel>

namespace pelmora {

void App::replace_silence(QString path, Side side) {
    jobs_.find_room_tone(path, side, session_.sources()->kept(path));
}

void App::reset_silence(QString path) {
    if (jobs_.busy() || path.isEmpty()) return;
    bool reset = false;
    refilter([&]() -> std::optional<RowKey> {
        try {
            session_.reset_room_tone(path);
            reset = true;
        } catch (const std::exception& e) {
            status->setText(core_text(failure_text(e)));
        }
        return std::nullopt;
    });
    if (!reset) return;
    status->setText(Tr::tr("%1 · original audio restored on both sides. Sentence selection kept.")
                        .arg(QFileInfo(path).fileName()));
    sync_undo_buttons();
}

void App::room_tone_found(const QString& path, Side side, const SilenceEdit& edit) {
    try {
        refilter([&]() -> std::optional<RowKey> {
            session_.set_room_tone(path, side, edit);
            return std::nullopt;
        });
        const RecordingState& state = session_.state(path);
        const double length = preview_analysis(*state.analysis, state.edits).duration;
        QString text = Tr::tr("%1 · %2: %3. New length %4s. Saved for export.")
                           .arg(QFileInfo(path).fileName(),
                                side == Side::Left ? Tr::tr("Before IN") : Tr::tr("After OUT"),
                                edit.description(), fixed(length, 3));
        // No section in the folder lay within 6 dB of this recording's room: say how far.
        if (const QString level = shown_level_sentence(edit); !level.isEmpty())
            text += QLatin1Char(' ') + level + QLatin1Char('.');
        say_when_shown(path, text);
        sync_undo_buttons();
    } catch (const std::exception& failure) {
        // Nothing changed: the views keep what they showed.
        show_message(QMessageBox::Warning, Tr::tr("Silence not applied"), core_text(failure_text(failure)));
    }
}

} // namespace pelmora
