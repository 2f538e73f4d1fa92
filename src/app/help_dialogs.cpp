/*
 * Builds the Keys sheet and the About box, and holds the one list of keys that the sheet and the
 * command line's help page both print. The list is made by walking a fixed table of editor actions
 * and looking each one up in the shortcut map, with the fixed keys placed around it. Both dialogs
 * take their shared look first, fill a column of labels, cards and buttons, and fit themselves to
 * the screen last. The two show functions at the end first look for a visible dialog of the same
 * type under the owner and build a new one only if there is none. The main window's size limits
 * are also worked out here, from the screen's available area alone.
 */
#include "app/help_dialogs.h"

#include "app/tr.h"
#include "gui/look/ui.h"
#include "gui/settings/settings_dialog.h"
#include "gui/settings/settings_surfaces.h"
#include "gui/updates/update_controller.h"
#include "updates/version.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora {

namespace {

// What each editor action does, in the words of the list of keys, where it follows the
// action's name: "Room tone before IN: replace the silence before IN with room tone."
const std::pair<const char*, const char*> ACTION_TEXTS[] = {
    {"left", QT_TRANSLATE_NOOP("pelmora::App", "replace the silence before IN with room tone.")},
    {"right", QT_TRANSLATE_NOOP("pelmora::App", "replace the silence after OUT with room tone.")},
    {"undo", QT_TRANSLATE_NOOP("pelmora::App", "undo the last edit of this recording.")},
    {"previous", QT_TRANSLATE_NOOP("pelmora::App", "go to the recording above in the table.")},
    {"next", QT_TRANSLATE_NOOP("pelmora::App", "go to the recording below in the table.")},
    {"confirm", QT_TRANSLATE_NOOP("pelmora::App", "confirm the selection of a flagged recording.")},
    {"in_earlier", QT_TRANSLATE_NOOP("pelmora::App", "move IN 10 ms earlier; with Shift, 100 ms.")},
    {"in_later", QT_TRANSLATE_NOOP("pelmora::App", "move IN 10 ms later; with Shift, 100 ms.")},
    {"out_earlier", QT_TRANSLATE_NOOP("pelmora::App", "move OUT 10 ms earlier; with Shift, 100 ms.")},
    {"out_later", QT_TRANSLATE_NOOP("pelmora::App", "move OUT 10 ms later; with Shift, 100 ms.")},
    {"set_in", QT_TRANSLATE_NOOP("pelmora::App", "put IN where the playhead stands.")},
    {"set_out", QT_TRANSLATE_NOOP("pelmora::App", "put OUT where the playhead stands.")},
    {"play_selection", QT_TRANSLATE_NOOP("pelmora::App", "play from IN to OUT only.")},
    {"zoom_selection", QT_TRANSLATE_NOOP("pelmora::App", "show the selection across the plot.")},
};

// The look both dialogs share with Settings: its object name, palette and style sheet.
void style_light(QDialog* dialog, const QString& title) {
    dialog->setObjectName(QStringLiteral("rarazoSettings"));
    dialog->setWindowTitle(title);
    dialog->setPalette(light_dialog_palette());
    dialog->setAutoFillBackground(true);
    dialog->setStyleSheet(QString::fromLatin1(SETTINGS_STYLE));
}

// A key as a small key cap.
QLabel* key_cap(const QString& keys) {
    auto* cap = settings_label(keys, 13, QStringLiteral("#413791"), true);
    // Keeps an entry such as "Tab, Shift+Tab" on one line, so the key column becomes as wide as
    // its widest cap.
    cap->setWordWrap(false);
    // setStyleSheet replaces the whole sheet, so the label's own is read back and the cap's look
    // added behind it. The addition is bare declarations without a selector, so the label's sheet
    // has to be written that way too.
    cap->setStyleSheet(cap->styleSheet() +
                       QStringLiteral("background:#f4f2ff; border:1px solid #c5cce1; border-radius:6px; "
                                      "padding:3px 8px;"));
    return cap;
}

// Sizes a dialog for its screen as Settings is sized.
void fit_dialog(QDialog* dialog, const QSize& wanted) {
    // The dialog has not been shown yet, so the parent tells which screen it will appear on; a
    // dialog without a parent asks for itself.
    const QWidget* owner = dialog->parentWidget() ? dialog->parentWidget() : dialog;
    const QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QSize area = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    const auto [minimum, initial] = settings_dialog_sizes(area);
    // The minimum is cut to the wanted size first, so that a small dialog is not forced larger
    // than it asked to be. The wanted size is then cut to the initial one and raised to that
    // minimum. Wanting 720 × 760 with a minimum of 600 × 500 and an initial size of 900 × 650
    // gives 720 × 650.
    dialog->setMinimumSize(minimum.boundedTo(wanted));
    dialog->resize(wanted.boundedTo(initial).expandedTo(dialog->minimumSize()));
}

} // namespace

// Must work without a QApplication: main builds its help page from this list before it creates
// one, and before the translations are installed.
QList<KeyGuideEntry> key_guide(const ShortcutMap& map) {
    QList<KeyGuideEntry> guide;
    guide.append({QStringLiteral("Space"),
                  Tr::tr("Play or pause the recording shown, in the table, a wave panel or an editor "
                         "window.")});
    // The table sets the order and the choice of rows, not the map: an action the map knows but
    // the table lacks is not listed.
    for (const auto& [action, text] : ACTION_TEXTS) {
        const QString name = QLatin1String(action);
        const QString key = shortcut_of(map, name);
        // Both values go into one arg() call, so a percent sign in the title is not taken for a
        // place marker. The table's texts are only marked for translation; the lookup happens
        // here, in the language in force at the call.
        guide.append(
            {key.isEmpty() ? Tr::tr("(not set)") : key, Tr::tr("%1: %2").arg(key_title(name), Tr::tr(text))});
    }
    guide.append({QStringLiteral("Return"), Tr::tr("In the source field: analyse the folder typed there.")});
    guide.append({QStringLiteral("Tab, Shift+Tab"),
                  Tr::tr("Move between the source field, the buttons, the table and the wave panel.")});
    guide.append({QStringLiteral("F11"), Tr::tr("Full screen for an editor window or the Volume library, "
                                                "and back.")});
    guide.append({QStringLiteral("Esc"), Tr::tr("Leave full screen; otherwise close the editor window, the "
                                                "Volume library or the dialog.")});
    guide.append({Tr::tr("Arrow keys, Return"),
                  Tr::tr("In the Volume library: move between the tiles; Return opens the current tile's "
                         "recording.")});
    guide.append({QStringLiteral("F1"), Tr::tr("Show the list of keys.")});
    return guide;
}

// Both sizes are cut to the same usable area, each dimension by itself. An available area of 1366
// × 768 leaves 1350 × 728, so the minimum is 980 × 728 and the initial size 1250 × 728. The floors
// of 320 and 240 keep the results positive when the area is tiny or empty.
std::pair<QSize, QSize> main_window_sizes(const QSize& available) {
    // The available area includes the window's frame and title bar.
    const int w = std::max(available.width() - 16, 320);
    const int h = std::max(available.height() - 40, 240);
    const QSize minimum(std::min(980, w), std::min(740, h));
    const QSize initial = QSize(std::min(1250, w), std::min(930, h)).expandedTo(minimum);
    return {minimum, initial};
}

KeysDialog::KeysDialog(QWidget* parent, const ShortcutMap& map) : QDialog(parent) {
    style_light(this, Tr::tr("Keys · Pelmora"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 20);
    outer->setSpacing(14);
    outer->addWidget(settings_label(Tr::tr("Keys"), 26, TEXT, true));
    outer->addWidget(settings_label(
        Tr::tr("Every key as it is set now. Change the editor keys in Settings › Keyboard."), 14));

    // Only the card of keys goes into the scrolled page; the heading and the buttons are added to
    // the outer column and stay in view on a low screen.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    auto* page_col = new QVBoxLayout(page);
    page_col->setContentsMargins(0, 0, 0, 0);
    auto [frame, card_col] = setting_card();
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(9);
    int row = 0;
    for (const KeyGuideEntry& e : key_guide(map)) {
        auto* cap = key_cap(e.keys);
        cap->setObjectName(QStringLiteral("key"));
        // Aligned to the top left, a cap keeps its own size beside a text that wraps over several
        // lines, instead of filling the cell.
        grid->addWidget(cap, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(settings_label(e.what, 13, TEXT), row, 1);
        ++row;
    }
    // All spare width goes to the descriptions; the caps' column stays as narrow as its contents.
    grid->setColumnStretch(1, 1);
    card_col->addLayout(grid);
    page_col->addWidget(frame);
    // Takes up the spare height, so a tall dialog does not pull the card and its rows apart.
    page_col->addStretch();
    auto* scroll = new QScrollArea;
    // The page follows the viewport's width, which makes long descriptions wrap. The horizontal
    // bar is switched off below, so without this wide rows would be cut off with no way to reach
    // them.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    scroll->viewport()->setObjectName(QStringLiteral("settingsScrollViewport"));
    outer->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    // The sheet knows nothing of the folders the About box needs, so it only emits a signal and
    // leaves the opening to whoever connected. It stays open itself.
    auto* about = settings_button(new Button(Tr::tr("About Pelmora"), [this] { emit aboutRequested(); }));
    about->setObjectName(QStringLiteral("about"));
    footer->addWidget(about);
    footer->addStretch();
    auto* close = settings_button(new Button(
                                      Tr::tr("Close"), [this] { accept(); }, true),
                                  true);
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    footer->addWidget(close);
    outer->addLayout(footer);
    fit_dialog(this, QSize(720, 760));
}

// Paths are read from the folders once, while the dialog is built; nothing is kept to update them
// later.
AboutDialog::AboutDialog(QWidget* parent, const HelpFolders& folders) : QDialog(parent) {
    style_light(this, Tr::tr("About Pelmora"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 20);
    outer->setSpacing(12);
    auto* name = settings_label(QStringLiteral("Pelmora"), 26, TEXT, true);
    name->setObjectName(QStringLiteral("name"));
    outer->addWidget(name);
    auto* version = settings_label(Tr::tr("Version %1").arg(QLatin1String(VERSION)), 14, SECONDARY, true);
    version->setObjectName(QStringLiteral("version"));
    outer->addWidget(version);
    outer->addWidget(settings_label(
        Tr::tr("Finds the spoken sentence in every WAV recording of a folder, flags the recordings "
               "to look at, and exports levelled copies. The originals are never changed."),
        14));
    auto* licence = settings_label(
        Tr::tr("Licence: proprietary. © the Pelmora developers; all rights reserved."), 13, QUIET);
    licence->setObjectName(QStringLiteral("licence"));
    outer->addWidget(licence);

    auto [frame, card_col] = setting_card();
    // What a row shows and what its button opens can differ. A settings file /home/me/x.conf is
    // shown in full while its button opens /home/me; the reviews entry is a folder already and
    // serves as both.
    const struct {
        const char* title;
        const char* name;
        QString shown;  // what the row shows
        QString folder; // what its button opens
    } rows[] = {
        {QT_TRANSLATE_NOOP("pelmora::App", "Settings"), "settingsFolder",
         QDir::toNativeSeparators(folders.settings), QFileInfo(folders.settings).absolutePath()},
        {QT_TRANSLATE_NOOP("pelmora::App", "Saved reviews"), "reviewsFolder",
         QDir::toNativeSeparators(folders.reviews), folders.reviews},
    };
    for (const auto& r : rows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(settings_label(Tr::tr(r.title), 16, TEXT, true));
        auto* path = settings_label(r.shown, 13, QUIET);
        path->setObjectName(QLatin1String(r.name));
        // Lets the path be marked with the mouse and copied.
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(path);
        line->addLayout(column, 1);
        // The button is clicked long after the constructor has returned and the rows array is
        // gone, so the lambda holds its own copy of the string, not a reference to the row.
        const QString target = r.folder;
        auto* open = settings_button(new Button(Tr::tr("Open"), [target] {
            // A folder not made yet (nothing saved so far) is made, so the button always shows one.
            QDir().mkpath(target);
            open_with_desktop(target);
        }));
        // Gives each button a name of its own, settingsFolderOpen or reviewsFolderOpen, next to
        // the path label's settingsFolder or reviewsFolder.
        open->setObjectName(QLatin1String(r.name) + QStringLiteral("Open"));
        open->setToolTip(Tr::tr("Open %1 in the file manager.").arg(QDir::toNativeSeparators(target)));
        line->addWidget(open, 0, Qt::AlignVCenter);
        card_col->addLayout(line);
    }
    outer->addWidget(frame);
    outer->addStretch();
    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* close = settings_button(new Button(
                                      Tr::tr("Close"), [this] { accept(); }, true),
                                  true);
    close->setObjectName(QStringLiteral("close"));
    // Return presses Close unless another button has the focus.
    close->setDefault(true);
    footer->addWidget(close);
    outer->addLayout(footer);
    fit_dialog(this, QSize(620, 420));
}

namespace {

// The dialog of type `T` open over `owner`, brought forward; null when none is open.
template <typename T> T* raised(QWidget* owner) {
    // Relies on the dialogs being made with the owner as their parent, and on T having Q_OBJECT,
    // without which findChild could not tell the types apart. A closed dialog stays a child,
    // hidden, until the event loop deletes it; the visibility test treats it as gone, so a new one
    // is made.
    auto* open = owner->findChild<T*>(QString(), Qt::FindDirectChildrenOnly);
    if (!open || !open->isVisible()) return nullptr;
    open->raise();
    open->activateWindow();
    return open;
}

} // namespace

// When a sheet is already up, the map and the callback passed in are dropped: it keeps the keys
// and the About link it was built with.
void show_keys_sheet(QWidget* owner, const ShortcutMap& map, std::function<void()> about) {
    if (raised<KeysDialog>(owner)) return;
    auto* sheet = new KeysDialog(owner, map);
    // No pointer to the sheet is kept, so it has to delete itself on closing; otherwise each
    // opening would leave another hidden child until the owner goes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // With the owner as context the connection ends when either side is destroyed, so the callback
    // is not run for an owner that is gone.
    QObject::connect(sheet, &KeysDialog::aboutRequested, owner, std::move(about));
    sheet->open();
}

void show_about_box(QWidget* owner, const HelpFolders& folders) {
    // Looks for an About box only, so one can open from the Keys sheet while that sheet is still
    // showing.
    if (raised<AboutDialog>(owner)) return;
    auto* about = new AboutDialog(owner, folders);
    about->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and makes the box modal to its owner's window only, unlike exec(),
    // which would run a nested event loop here.
    about->open();
}

} // namespace pelmora
