/*
 * Builds a settings page that mirrors an update controller and passes the user's clicks on to it.
 * The constructor lays out two cards, one with switches bound to stored preferences and one with
 * status, notes, progress and buttons, and then subscribes to the controller's change signal.
 * State flows one way: a button only calls the controller, and the page alters when that signal
 * runs the refresh, which reads everything anew. The panel keeps no copy of the update state, so a
 * refresh can run at any time after construction.
 */
#include "gui/updates/update_panel.h"

#include "core/types.h"
#include "gui/look/ui.h"
#include "gui/settings/settings_surfaces.h"
#include "gui/tr.h"
#include "gui/updates/update_controller.h"
#include "updates/updates.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// One switch row: a bold title over its description, then the switch, which starts in
// its setting's state and stores every flip at once.
SettingsToggle* add_switch_row(UpdateController* controller, QVBoxLayout* card,
                               const QString& accessible_name, const QString& title,
                               const QString& description, const QString& key) {
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(settings_label(title, 15, TEXT, true));
    texts->addWidget(settings_label(description, 13, QUIET));
    row->addLayout(texts, 1);

    auto* toggle = new SettingsToggle(accessible_name);
    // Set before the connection below exists, so showing the stored state does not write it back.
    toggle->setChecked(controller->preferences().flag(key));
    // The toggle is also the context object, so the connection ends with it. The key is captured
    // by value because the lambda outlives this call.
    QObject::connect(toggle, &QAbstractButton::toggled, toggle, [controller, key](bool on) {
        try {
            // A Failure from storing is caught here, since an exception must not travel out of a
            // slot into Qt's event loop.
            controller->preferences().set_flag(key, on);
        } catch (const Failure& f) {
            controller->warn(Tr::tr("Settings"), f.text());
        }
    });
    row->addWidget(toggle);
    card->addLayout(row);
    return toggle;
}

} // namespace

QString first_code_points(const QString& text, qsizetype count) {
    // `i` counts UTF-16 units and `n` code points. For "a", an emoji and "b" with a count of 2,
    // `i` goes 0, 1, 3, so three units are kept. An unpaired surrogate counts as one, and a count
    // of zero or less gives an empty string.
    qsizetype i = 0;
    for (qsizetype n = 0; n < count && i < text.size(); ++n)
        i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(i);
}

UpdatePanel::UpdatePanel(QWidget* app, UpdateController* controller, QWidget* parent)
    : QWidget(parent), app(app), controller(controller) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    layout->addWidget(settings_label(Tr::tr("Application updates"), 21, TEXT, true));
    // Both values go into one arg() call, so a percent sign followed by a digit in the first is
    // not taken for a placeholder.
    layout->addWidget(settings_label(
        Tr::tr("Installed version %1 · %2").arg(QLatin1String(VERSION), update_host()), 14, SECONDARY));

    auto [background, background_layout] = setting_card();
    background_layout->addWidget(settings_label(Tr::tr("Background updates"), 16, TEXT, true));
    auto_check =
        add_switch_row(controller, background_layout, Tr::tr("Check for updates automatically"),
                       Tr::tr("Check automatically"), Tr::tr("Look for new versions when the app opens."),
                       QString::fromLatin1(AUTO_CHECK_KEY));
    auto_download =
        add_switch_row(controller, background_layout, Tr::tr("Download new versions automatically"),
                       Tr::tr("Download automatically"), Tr::tr("Save available updates in the background."),
                       QString::fromLatin1(AUTO_DOWNLOAD_KEY));
    layout->addWidget(background);

    auto [state, state_layout] = setting_card();
    state_layout->addWidget(settings_label(Tr::tr("Update status"), 16, TEXT, true));
    status = settings_label(QString(), 15, TEXT);
    state_layout->addWidget(status);
    notes = settings_label(QString(), 14, SECONDARY);
    state_layout->addWidget(notes);
    progress = new QProgressBar;
    // Controller progress is shown as a percentage; QProgressBar ignores a value outside this
    // range.
    progress->setRange(0, 100);
    progress->setTextVisible(false);
    state_layout->addWidget(progress);

    // `this->` is needed in these lambdas: a plain `controller` would name the constructor's
    // parameter, which they do not capture.
    check = settings_button(
        new Button(Tr::tr("Check for updates"), [this] { this->controller->check(false); }), true);
    download =
        settings_button(new Button(Tr::tr("Download update"), [this] { this->controller->download(); }));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(check);
    buttons->addWidget(download);
    buttons->addStretch(1);
    state_layout->addLayout(buttons);
    open = settings_button(
        new Button(Tr::tr("Open downloaded update"), [this] { this->controller->open_download(); }), true);
    state_layout->addWidget(open, 0, Qt::AlignLeft);
    layout->addWidget(state);

    const std::pair<QObject*, const char*> names[] = {
        {auto_check, "autoCheck"},    {auto_download, "autoDownload"},
        {status, "updateStatus"},     {notes, "releaseNotes"},
        {progress, "updateProgress"}, {check, "checkUpdates"},
        {download, "downloadUpdate"}, {open, "openUpdate"},
    };
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));

    layout->addWidget(info_box(Tr::tr("Downloads are verified and saved separately from your recordings. "
                                      "Export your edits before opening a new version.")));
    layout->addStretch(1);

    following = connect(controller, &UpdateController::changed, this, &UpdatePanel::refresh);
    // Fills in the first state without waiting for a signal. It must come after every widget is
    // created, because refresh() uses them unchecked.
    refresh();
}

void UpdatePanel::refresh() {
    status->setText(controller->status());
    progress->setValue(controller->progress());
    // Work that has not reported progress above zero shows no bar, only the status text.
    progress->setVisible(controller->busy() && controller->progress() > 0);

    // Without a manifest the text is empty, which hides the label below.
    const QString text =
        controller->manifest() ? first_code_points(controller->manifest()->notes(), MAX_NOTES) : QString();
    notes->setText(text);
    notes->setVisible(!text.isEmpty());

    check->setEnabled(!controller->busy());
    download->setEnabled(!controller->busy() && controller->manifest().has_value());
    // Depends on the downloaded file alone, so opening stays possible while the controller is
    // busy.
    open->setEnabled(controller->downloaded().has_value());
    open->setVisible(controller->downloaded().has_value());
}

// Only the refresh subscription ends; the switches and buttons stay connected.
void UpdatePanel::shutdown() {
    if (following) disconnect(following);
    following = {};
}

} // namespace pelmora
