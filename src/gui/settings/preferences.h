#pragma once

// The per-user settings store, the six editor shortcuts with the button that captures a
// key, and the application-wide filter that turns a key press into an editor action.

#include "gui/editor/edit_door.h"
#include "gui/look/ui.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/export_format.h"
#include "core/types.h"

class QKeyEvent;
#include <QSettings>

namespace pelmora {

class WavePanel;
enum class Side; // core/silence.h

// Editor action name -> key sequence text (Qt's portable form, empty = unassigned), always
// in the fixed action order: left, right, undo, previous, next, confirm, then the boundary
// keys in_earlier, in_later, out_earlier, out_later, set_in, set_out, play_selection,
// zoom_selection. The order decides which
// action wins when an edited store binds one key twice.
using ShortcutMap = std::vector<std::pair<QString, QString>>;

extern const ShortcutMap DEFAULT_KEYS;
// The title of every action, in the same order.
extern const ShortcutMap KEY_TITLES;

// Why `key` cannot be the shortcut of `action` ("Space is taken: it plays and pauses in
// every window. Choose another key."), or empty when it can. The windows' own keys
// (Space, Escape, F11, Tab) are never shortcuts; Up and Down only move between recordings.
QString reserved_key_reason(const QString& action, const QString& key);
// The four actions that move IN or OUT by 10 ms (100 ms with Shift held as well).
bool is_nudge(const QString& action);

// The key of `action` in `map`; empty when unassigned or unknown.
QString shortcut_of(const ShortcutMap& map, const QString& action);
// The title of `action` from KEY_TITLES.
QString key_title(const QString& action);

inline constexpr char AUTO_CHECK_KEY[] = "updates/auto_check";
inline constexpr char AUTO_DOWNLOAD_KEY[] = "updates/auto_download";
// The folders analysed last, newest first, as resolved paths.
inline constexpr char RECENT_FOLDERS_KEY[] = "recent/folders";
inline constexpr int MAX_RECENT_FOLDERS = 10;
// What the next export writes: "trimmed" (a flag), "rate" (frames per second, 0 for the
// recording's own) and "mono" (a flag). Absent or unusable values read as the defaults.
inline constexpr char EXPORT_TRIMMED_KEY[] = "export/trimmed";
inline constexpr char EXPORT_RATE_KEY[] = "export/rate";
inline constexpr char EXPORT_MONO_KEY[] = "export/mono";

// Two actions were given the same key; nothing was stored.
class DuplicateShortcut : public Failure {
  public:
    using Failure::Failure;
};

// The program's settings store: the store handed in, else the INI file named by
// "PELMORA_SETTINGS" when that is set and not empty, else the native per-user store of
// organisation "Pelmora" and application "Pelmora". GUI thread only.
// The language of the window: "system" (the desktop's, also when absent), "en" or "de";
// read once at start.
inline constexpr char LANGUAGE_KEY[] = "ui/language";

class Preferences {
  public:
    explicit Preferences(std::unique_ptr<QSettings> store = nullptr);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // The stored value as the store delivers it, or `fallback` when the key is absent.
    QVariant get(const QString& key, const QVariant& fallback = QString()) const;
    // Stores a value without forcing a write to disk.
    void set(const QString& key, const QVariant& value);

    // A boolean setting: on when stored as true, "true", "True" or the integer 1, and when
    // absent; off for anything else.
    bool flag(const QString& key) const;
    // Stores a boolean setting and writes the store to disk at once.
    void set_flag(const QString& key, bool on);

    // The recent folders, newest first, without those that are no longer folders (a
    // missing one stays stored: a drive plugged in again brings it back).
    QStringList recent_folders() const;
    // Puts `folder`, a resolved path, first, drops an older entry of it, keeps the newest
    // MAX_RECENT_FOLDERS and writes the store to disk. A store that cannot be written
    // only loses the list: it never stops the analysis that asked for this.
    void add_recent_folder(const QString& folder);

    // The shape of the copies the next export writes; the defaults when nothing usable is stored.
    ExportFormat export_format() const;
    // Stores it and writes the store to disk; fails with a sentence when it cannot.
    void save_export_format(const ExportFormat& format);

    ShortcutMap keys() const;
    // Stores a complete map and writes it to disk; refuses a key used by two actions
    // ("Choose a different key for each action, or clear the duplicate.") and then
    // writes nothing.
    void save_keys(const ShortcutMap& map);

    std::unique_ptr<QSettings> storage;
};

// The key sequence text of a key press, release or shortcut-override event; a modifier
// key on its own gives just that key's name.
QString event_sequence(const QKeyEvent* event);

// A button that shows one shortcut and, once clicked, takes the next key (or key
// combination, or a lone modifier) as its new value, unless `refuse` gives a reason not
// to. Duplicates are checked when the whole map is saved.
class KeyCaptureButton : public Button {
    Q_OBJECT

  public:
    explicit KeyCaptureButton(const QString& value, QWidget* parent = nullptr);

    void render();
    void capture();
    void clear_key();
    // Shows `key` ("" for none) and ends any capture under way.
    void set_key(const QString& key);

    // The key shown, "" for none; whether the next key press is captured; and the
    // Qt::Key of a modifier held while armed, 0 when none.
    const QString& key() const { return value; }
    bool armed() const { return armed_; }
    int pending_modifier() const { return pending_modifier_; }

    // Says why a captured key cannot be taken (empty: it can); unset takes every key.
    std::function<QString(const QString& key)> refuse;

  signals:
    // A captured key was refused for this reason; the button kept its value.
    void refused(QString reason);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    // GUI thread only.
    QString value;
    bool armed_ = false;
    int pending_modifier_ = 0;
};

// What the shortcut filter needs from the main window.
class HotkeyHost {
  public:
    virtual ~HotkeyHost() = default;
    // True while a background job runs.
    virtual bool hotkeys_paused() const = 0;
    // The panel whose recording the keys act on when `window` is active: the compact
    // panel for the main window, the window's own panel for an open editor, else none.
    virtual WavePanel* panel_for_window(const QWidget* window) const = 0;
    virtual const ShortcutMap& shortcut_map() const = 0;
    // Where the keys' edits and moves go.
    virtual EditDoor& edits() = 0;
    // Shows a sentence in the status line (why a key did nothing).
    virtual void say(QString text) = 0;
};

// Application-wide key filter: a shortcut pressed while an editor is active acts on that
// editor's recording. Keys pass on untouched while busy, in other windows and while the
// user types into a text or number field or captures a key.
class EditorHotkeys : public QObject {
    Q_OBJECT

  public:
    // Becomes a child of `owner` and filters every event of the application.
    EditorHotkeys(QObject* owner, HotkeyHost* app);
    ~EditorHotkeys() override;

    HotkeyHost* const app;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace pelmora
