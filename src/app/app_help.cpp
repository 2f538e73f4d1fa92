// Help, window size and the keyboard's way through the main window.

#include "app/app.h"
#include "app/help_dialogs.h"

#include "core/saved_review.h"
#include "gui/editor/wave_panel.h"
#include "gui/editor/waveform.h"
#include "gui/look/ui.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>

namespace pelmora {

void App::show_keys() {
    // One sheet at a time: F1 again brings the open one forward.
    if (auto* open = findChild<KeysDialog*>(QString(), Qt::FindDirectChildrenOnly);
        open && open->isVisible()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* sheet = new KeysDialog(this, hotkeys);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &KeysDialog::aboutRequested, this, &App::show_about);
    sheet->open();
}

void App::show_about() {
    if (auto* open = findChild<AboutDialog*>(QString(), Qt::FindDirectChildrenOnly);
        open && open->isVisible()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* about = new AboutDialog(this, {preferences->storage->fileName(), review_store_folder()});
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
}

void App::fit_to_screen() {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (s) fit_to(s->availableGeometry().size());
}

void App::fit_to(const QSize& available) {
    const auto [minimum, initial] = main_window_sizes(available);
    setMinimumSize(minimum);
    resize(initial);
    if (initial.height() >= 930 || !wave_card) return;
    // On a short screen the wave card gives way first, down to what its panel needs, so
    // that the table keeps a few rows in view.
    wave_card->setMinimumHeight(std::clamp(initial.height() - 460, 200, 280));
}

void App::build_tab_order() {
    // What a reviewer goes through, in that order, and everything else behind it.
    QList<QWidget*> chain{folder, analyze_button, export_button, table};
    if (auto* plot = panel->findChild<Waveform*>()) chain.append(plot);
    for (const char* name : {"play", "silenceLeft", "mode", "resetSilence", "undo", "silenceRight", "confirm",
                             "zoomOut", "zoomIn", "fit", "fitSelection", "fullScreen", "audition"})
        if (auto* w = panel->findChild<QWidget*>(QLatin1String(name))) chain.append(w);
    chain.append({cancel_button, browse_button, scan_volume_button, all_button, review_button, discard_button,
                  output_button, settings_button, help_button});
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

} // namespace pelmora
