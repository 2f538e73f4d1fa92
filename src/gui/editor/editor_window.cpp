/*
 * Wraps one wave panel in a dialog and passes the panel's requests on to the host that owns the
 * recordings. The window keeps no edits itself: they go through the host's door as they are asked
 * for, so Done and Esc end in the same clean-up. That closing path runs through reject() and
 * done(), which stops playback of this recording and announces the change before the dialog
 * closes.
 */
#include "gui/editor/editor_window.h"

#include "gui/editor/waveform.h"
#include "gui/look/ui.h"
#include "gui/playback/playback.h"
#include "gui/tr.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace pelmora {

QString WaveWindow::title_for(const QString& path) {
    return Tr::tr("%1 • Pelmora").arg(QFileInfo(path).fileName());
}

// Wraps samples already in memory in a source that returns them, so both constructors share one
// loading path.
WaveWindow::WaveWindow(QWidget* parent, EditorHost* editor_host, const QString& path, SharedSamples samples,
                       const Analysis& analysis, RegionCallback callback)
    : WaveWindow(
          parent, editor_host, path, [samples = std::move(samples)] { return samples; }, analysis,
          std::move(callback)) {}

WaveWindow::WaveWindow(QWidget* parent, EditorHost* editor_host, const QString& path, SampleSource source,
                       const Analysis& analysis, RegionCallback callback)
    : QDialog(parent), host(editor_host) {
    // The window deletes itself once closed, so it must be created with new, and a plain pointer
    // kept to it dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title_for(path));
    resize(1120, 650);
    setMinimumSize(700, 450);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(28, 25, 28, 25);
    col->setSpacing(15);
    col->addWidget(label(Tr::tr("PELMORA  /  AUDIO EDITOR"), 11, ACCENT, true));
    // Created without a parent; adding it to the layout makes the window its owner. Without a host
    // it gets no shared player.
    panel_ = new WavePanel(std::move(callback), false, host ? host->shared_player() : nullptr);
    col->addWidget(panel_, 1);
    auto* footer = new QHBoxLayout;
    footer->addWidget(
        label(Tr::tr("Edits are saved for export · F11 full screen · Esc returns to window"), 12, MUTED));
    footer->addStretch();
    done_button = new Button(
        Tr::tr("Done"), [this] { done(QDialog::Accepted); }, true);
    done_button->setObjectName(QStringLiteral("done"));
    done_button->setToolTip(
        Tr::tr("Keep these edits for export and refresh the recording tile. Export copies "
               "writes the audio files."));
    footer->addWidget(done_button);
    col->addLayout(footer);

    // No button is the dialog's default: Return belongs to the confirm shortcut, and an
    // unclaimed Return (while busy, say) must not press Audition or Done.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);

    // Reading, the pyramid (and in spectral mode the spectrogram) of an hour-long
    // recording take seconds: done on a worker, while the window opens with the name and
    // an empty plot.
    panel_->load_later(path, std::move(source), analysis);
    // Without a host these requests go unanswered, but the window still opens. The lambdas reach
    // the host through the window, so the host must outlive it.
    if (host) {
        connect(panel_, &WavePanel::auditionRequested, this,
                [this](QString p) { host->open_in_audition(std::move(p)); });
        connect(panel_, &WavePanel::confirmRequested, this,
                [this](QString p) { host->edits().confirm(std::move(p)); });
        connect(panel_, &WavePanel::silenceRequested, this,
                [this](QString p, Side side) { host->edits().find_room_tone(std::move(p), side); });
        connect(panel_, &WavePanel::resetSilenceRequested, this,
                [this](QString p) { host->edits().reset_room_tone(std::move(p)); });
        connect(panel_, &WavePanel::undoRequested, this,
                [this](QString p) { host->edits().undo(std::move(p)); });
    }
    // Connected outside the host check because the window handles full screen alone.
    connect(panel_, &WavePanel::fullscreenRequested, this, [this](QString) { toggle_fullscreen(); });
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(f11, &QShortcut::activated, this, &WaveWindow::toggle_fullscreen);

    // The constructor shows the window itself, so the caller need not.
    show();
    fade_in(this);
}

// The window's own state decides the direction, so F11, the panel's request and Esc cannot
// disagree. The panel is told after each switch to keep its display in step.
void WaveWindow::toggle_fullscreen() {
    if (isFullScreen()) {
        showNormal();
        panel_->set_fullscreen_shown(false);
    } else {
        showFullScreen();
        panel_->set_fullscreen_shown(true);
    }
}

void WaveWindow::reject() {
    // Esc and every close request come here: in full screen they only leave it.
    if (isFullScreen()) {
        toggle_fullscreen();
        return;
    }
    // QDialog::reject() calls the virtual done() with Rejected, so this route also reaches the
    // override below.
    QDialog::reject();
}

void WaveWindow::done(int result) {
    Playback* player = panel_->player();
    // The player may be shared with other views, so it is stopped only if it holds this recording;
    // another one plays on.
    if (player && panel_->path() && player->path() == panel_->path()) player->stop();
    // Announced whatever the result, since edits made here are kept on Esc too. It comes before
    // QDialog::done(), which closes the window and leads to its deletion.
    if (host && panel_->path()) host->announce_audio_changed(*panel_->path());
    QDialog::done(result);
}

} // namespace pelmora
