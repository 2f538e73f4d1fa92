#pragma once

// Help in the window: the list of every key as currently set, and the About box. The
// list of keys is written once, here, and also printed in the manual page.

#include "gui/settings/preferences.h"

#include <QDialog>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <utility>

namespace pelmora {

// One line of the list of keys: the keys, what they do, and where.
struct KeyGuideEntry {
    QString keys; // "Space", "Ctrl+Z", "Up / Down"
    QString what; // "Play or pause the recording shown."
};

// Every key of the program, the editor shortcuts as `map` sets them (an unassigned one
// says so), then the keys the windows keep for themselves.
QList<KeyGuideEntry> key_guide(const ShortcutMap& map);

// The window's first size and minimum size on a screen whose available area (without
// panels and docks) is `available`: the usual 1,250 × 930 and 980 × 740, each made
// smaller where the area, less room for the window's frame and title bar, is smaller.
// Returns (minimum, initial).
std::pair<QSize, QSize> main_window_sizes(const QSize& available);

// The folders a user may want to find: where the settings and the saved reviews live.
struct HelpFolders {
    QString settings; // the settings file (or the native store's name)
    QString reviews;  // the folder of saved reviews
};

// The keyboard sheet: every key as currently set, with a button to the About box. Light
// palette and style sheet, like Settings.
class KeysDialog : public QDialog {
    Q_OBJECT
  public:
    KeysDialog(QWidget* parent, const ShortcutMap& map);

  signals:
    void aboutRequested();
};

// The About box: name, version, licence, and the folders of the settings and the saved
// reviews, each with a button that opens it in the file manager.
class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    AboutDialog(QWidget* parent, const HelpFolders& folders);
};

// Opens the sheet of keys over `owner` without blocking, or brings forward the one open
// there: one sheet at a time. Its About link calls `about`.
void show_keys_sheet(QWidget* owner, const ShortcutMap& map, std::function<void()> about);
// The same for the About box.
void show_about_box(QWidget* owner, const HelpFolders& folders);

} // namespace pelmora
