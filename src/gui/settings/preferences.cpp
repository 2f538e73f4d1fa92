#include "gui/settings/preferences.h"

#include "core/types.h"
#include "gui/editor/wave_panel.h"
#include "gui/tr.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QSettings>
#include <QTextEdit>

namespace pelmora {

const ShortcutMap DEFAULT_KEYS{
    {QStringLiteral("left"), QStringLiteral("Z")},
    {QStringLiteral("right"), QStringLiteral("X")},
    {QStringLiteral("undo"), QStringLiteral("Ctrl+Z")},
    {QStringLiteral("previous"), QStringLiteral("Up")},
    {QStringLiteral("next"), QStringLiteral("Down")},
    {QStringLiteral("confirm"), QStringLiteral("Return")},
    {QStringLiteral("in_earlier"), QStringLiteral("A")},
    {QStringLiteral("in_later"), QStringLiteral("S")},
    {QStringLiteral("out_earlier"), QStringLiteral("K")},
    {QStringLiteral("out_later"), QStringLiteral("L")},
    {QStringLiteral("set_in"), QStringLiteral("I")},
    {QStringLiteral("set_out"), QStringLiteral("O")},
    {QStringLiteral("play_selection"), QStringLiteral("P")},
    {QStringLiteral("zoom_selection"), QStringLiteral("F")},
};

const ShortcutMap KEY_TITLES{
    {QStringLiteral("left"), QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Silence before IN"))},
    {QStringLiteral("right"), QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Silence after OUT"))},
    {QStringLiteral("undo"), QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Undo edit"))},
    {QStringLiteral("previous"), QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Previous recording"))},
    {QStringLiteral("next"), QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Next recording"))},
    {QStringLiteral("confirm"), QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Confirm selection"))},
    {QStringLiteral("in_earlier"), QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Nudge IN earlier"))},
    {QStringLiteral("in_later"), QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Nudge IN later"))},
    {QStringLiteral("out_earlier"), QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Nudge OUT earlier"))},
    {QStringLiteral("out_later"), QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Nudge OUT later"))},
    {QStringLiteral("set_in"), QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Set IN at playhead"))},
    {QStringLiteral("set_out"), QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Set OUT at playhead"))},
    {QStringLiteral("play_selection"), QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Play selection"))},
    {QStringLiteral("zoom_selection"),
     QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Gui", "Zoom to selection"))},
};

namespace {

const char* const DUPLICATE =
    QT_TRANSLATE_NOOP("pelmora::Gui", "Choose a different key for each action, or clear the duplicate.");

QString key_path(const QString& action) {
    return QStringLiteral("keys/") + action;
}

// Whatever an edited store holds becomes text; an INI value with commas comes back as a
// list, which is joined again rather than lost.
QString as_text(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

bool is_modifier(int key) {
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta;
}

bool is_arrow(const QString& key) {
    return key == QLatin1String("Up") || key == QLatin1String("Down");
}

QString lone_key_text(int key) {
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

// Every store write goes through here so that a store that cannot be written is reported
// instead of silently keeping the old values on disk.
void write_out(QSettings& store) {
    store.sync();
    if (store.status() != QSettings::NoError)
        throw Failure(Tr::tr("Cannot save the settings; check that the settings file can be written."));
}

} // namespace

QString shortcut_of(const ShortcutMap& map, const QString& action) {
    for (const auto& [name, key] : map)
        if (name == action) return key;
    return {};
}

QString key_title(const QString& action) {
    return translated(shortcut_of(KEY_TITLES, action));
}

QString reserved_key_reason(const QString& action, const QString& key) {
    const bool escape = key == QLatin1String("Esc") || key == QLatin1String("Escape");
    // One whole sentence per key, with the key's name as its placeholder.
    const auto taken = [&](const QString& sentence) { return sentence.arg(escape ? Tr::tr("Escape") : key); };
    if (key == QLatin1String("Space"))
        return taken(Tr::tr("%1 is taken: it plays and pauses in every window. Choose another key."));
    if (escape)
        return taken(Tr::tr("%1 is taken: it closes the editor and leaves full screen. Choose another key."));
    if (key == QLatin1String("F11"))
        return taken(Tr::tr("%1 is taken: it switches full screen. Choose another key."));
    if (key == QLatin1String("Tab") || key == QLatin1String("Backtab") || key == QLatin1String("Shift+Tab") ||
        key == QLatin1String("Shift+Backtab"))
        return taken(Tr::tr("%1 is taken: it moves the keyboard focus. Choose another key."));
    // The arrows walk the table and the editors; they are the navigation keys' own.
    if ((key == QLatin1String("Up") || key == QLatin1String("Down")) && action != QLatin1String("previous") &&
        action != QLatin1String("next"))
        return taken(Tr::tr("%1 is taken: it moves between recordings. Choose another key."));
    return {};
}

bool is_nudge(const QString& action) {
    return action == QLatin1String("in_earlier") || action == QLatin1String("in_later") ||
           action == QLatin1String("out_earlier") || action == QLatin1String("out_later");
}

Preferences::Preferences(std::unique_ptr<QSettings> store) : storage(std::move(store)) {
    if (storage) return;
    const QString ini = qEnvironmentVariable("PELMORA_SETTINGS");
    if (!ini.isEmpty())
        storage = std::make_unique<QSettings>(ini, QSettings::IniFormat);
    else
        storage = std::make_unique<QSettings>(QStringLiteral("Pelmora"), QStringLiteral("Pelmora"));
}

Preferences::~Preferences() = default;

QVariant Preferences::get(const QString& key, const QVariant& fallback) const {
    return storage->contains(key) ? storage->value(key) : fallback;
}

void Preferences::set(const QString& key, const QVariant& value) {
    storage->setValue(key, value);
}

bool Preferences::flag(const QString& key) const {
    if (!storage->contains(key)) return true;
    const QVariant value = storage->value(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        // INI files and the registry keep booleans as text.
        return value.toString() == QLatin1String("true") || value.toString() == QLatin1String("True");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong() == 1;
    default:
        return false;
    }
}

void Preferences::set_flag(const QString& key, bool on) {
    storage->setValue(key, on);
    write_out(*storage);
}

namespace {

// The stored list as written, empty entries left out. An INI file gives a one-entry list
// back as plain text, which toStringList turns into that one entry.
QStringList stored_folders(const QSettings& store) {
    QStringList folders = store.value(QString::fromLatin1(RECENT_FOLDERS_KEY)).toStringList();
    folders.removeAll(QString());
    return folders;
}

} // namespace

QStringList Preferences::recent_folders() const {
    QStringList shown;
    for (const QString& f : stored_folders(*storage))
        if (QFileInfo(f).isDir()) shown.append(f);
    return shown;
}

void Preferences::add_recent_folder(const QString& folder) {
    QStringList folders = stored_folders(*storage);
    folders.removeAll(folder);
    folders.prepend(folder);
    while (folders.size() > MAX_RECENT_FOLDERS)
        folders.removeLast();
    storage->setValue(QString::fromLatin1(RECENT_FOLDERS_KEY), folders);
    storage->sync();
}

ShortcutMap Preferences::keys() const {
    ShortcutMap map;
    for (const auto& [action, fallback] : DEFAULT_KEYS)
        map.emplace_back(action, as_text(get(key_path(action), fallback)));

    // A key the windows use themselves (Space plays, Escape closes…) can never act as a
    // shortcut: one stored by an older version or an edited store counts as unassigned.
    // Up or Down on another action stays: older versions allowed it, and the navigation
    // actions give way to it below.
    for (auto& [action, key] : map)
        if (!reserved_key_reason(action, key).isEmpty() && !is_arrow(key)) key.clear();

    // Every action after the first three came later: a user who had already given its
    // default key to another action keeps it, and the newcomer starts unassigned.
    for (std::size_t i = 3; i < DEFAULT_KEYS.size(); ++i) {
        const QString& action = DEFAULT_KEYS[i].first;
        if (storage->contains(key_path(action))) continue;
        auto self =
            std::find_if(map.begin(), map.end(), [&](const auto& entry) { return entry.first == action; });
        const bool taken = std::any_of(map.begin(), map.end(), [&](const auto& entry) {
            return entry.first != action && entry.second == self->second;
        });
        if (taken) self->second.clear();
    }
    return map;
}

ExportFormat Preferences::export_format() const {
    // Unlike the update switches, an export option is off unless stored as on.
    auto on = [this](const char* key) {
        const QVariant v = storage->value(QString::fromLatin1(key));
        return v.typeId() == QMetaType::Bool ? v.toBool() : v.toString() == QLatin1String("true");
    };
    ExportFormat format;
    format.trimmed = on(EXPORT_TRIMMED_KEY);
    format.mono = on(EXPORT_MONO_KEY);
    bool ok = false;
    const int rate = storage->value(QString::fromLatin1(EXPORT_RATE_KEY)).toInt(&ok);
    format.rate = ok && is_export_rate(rate) ? rate : 0;
    return format;
}

void Preferences::save_export_format(const ExportFormat& format) {
    storage->setValue(QString::fromLatin1(EXPORT_TRIMMED_KEY), format.trimmed);
    storage->setValue(QString::fromLatin1(EXPORT_RATE_KEY), format.rate);
    storage->setValue(QString::fromLatin1(EXPORT_MONO_KEY), format.mono);
    write_out(*storage);
}

void Preferences::save_keys(const ShortcutMap& map) {
    QSet<QString> seen;
    for (const auto& [action, key] : map) {
        if (key.isEmpty()) continue;
        if (const QString reason = reserved_key_reason(action, key); !reason.isEmpty() && !is_arrow(key))
            throw Failure(reason);
        if (seen.contains(key)) throw DuplicateShortcut(Tr::tr(DUPLICATE));
        seen.insert(key);
    }
    // Empty values are written too, so a cleared shortcut stays cleared after a restart.
    for (const auto& [action, key] : map)
        storage->setValue(key_path(action), key);
    write_out(*storage);
}

QString event_sequence(const QKeyEvent* event) {
    if (is_modifier(event->key())) return lone_key_text(event->key());
    return QKeySequence(event->keyCombination()).toString(QKeySequence::PortableText);
}

// ---------------------------------------------------------------------------------------

KeyCaptureButton::KeyCaptureButton(const QString& initial, QWidget* parent)
    : Button(initial, {}, false, parent), value(initial) {
    setToolTip(Tr::tr("Click, then press the key or key combination you want. Use Clear to remove it."));
    connect(this, &QAbstractButton::clicked, this, &KeyCaptureButton::capture);
    render();
}

void KeyCaptureButton::render() {
    if (armed_)
        setText(Tr::tr("Press a key…"));
    else if (value == QLatin1String("Up"))
        setText(Tr::tr("↑ Up"));
    else if (value == QLatin1String("Down"))
        setText(Tr::tr("↓ Down"));
    else if (value.isEmpty())
        setText(Tr::tr("Unassigned"));
    else
        setText(value);
}

void KeyCaptureButton::capture() {
    armed_ = true;
    setFocus(Qt::OtherFocusReason);
    render();
}

void KeyCaptureButton::set_key(const QString& key) {
    value = key;
    armed_ = false;
    pending_modifier_ = 0;
    render();
}

void KeyCaptureButton::clear_key() {
    value.clear();
    armed_ = false;
    pending_modifier_ = 0;
    render();
}

bool KeyCaptureButton::event(QEvent* e) {
    if (armed_ && e->type() == QEvent::ShortcutOverride) {
        // No window or application shortcut may fire while a key is being captured.
        e->accept();
        return true;
    }
    if (armed_ && e->type() == QEvent::KeyPress) {
        // Straight to our handler: QWidget::event would take Tab and Backtab for focus
        // moves, and the dialog would take Escape and Return if the press went on.
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    return Button::event(e);
}

void KeyCaptureButton::keyPressEvent(QKeyEvent* e) {
    if (!armed_) {
        Button::keyPressEvent(e);
        return;
    }
    e->accept();
    if (is_modifier(e->key())) {
        pending_modifier_ = e->key();
        return;
    }
    if (e->isAutoRepeat()) return;
    const QString candidate = event_sequence(e);
    const QString reason = refuse ? refuse(candidate) : QString();
    if (!reason.isEmpty()) {
        // The key the button showed stays; the page says why the new one was not taken.
        armed_ = false;
        pending_modifier_ = 0;
        render();
        emit refused(reason);
        return;
    }
    value = candidate;
    armed_ = false;
    pending_modifier_ = 0;
    render();
}

void KeyCaptureButton::keyReleaseEvent(QKeyEvent* e) {
    // A modifier pressed and let go with nothing in between is the shortcut itself.
    if (armed_ && pending_modifier_ != 0 && e->key() == pending_modifier_ && !e->isAutoRepeat()) {
        e->accept();
        value = lone_key_text(pending_modifier_);
        armed_ = false;
        pending_modifier_ = 0;
        render();
        return;
    }
    Button::keyReleaseEvent(e);
}

// ---------------------------------------------------------------------------------------

EditorHotkeys::EditorHotkeys(QObject* owner, HotkeyHost* host) : QObject(owner), app(host) {
    qApp->installEventFilter(this);
}

EditorHotkeys::~EditorHotkeys() {
    if (qApp) qApp->removeEventFilter(this);
}

namespace {

// Typing into a field or capturing a key must never trigger an editor action.
bool typing_into(const QWidget* focus) {
    for (const QWidget* w = focus; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
            qobject_cast<const QComboBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
            qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const KeyCaptureButton*>(w))
            return true;
    }
    return false;
}

} // namespace

bool EditorHotkeys::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    WavePanel* panel = app->panel_for_window(QApplication::activeWindow());
    if (!panel) return false;
    auto* key_event = static_cast<QKeyEvent*>(event);

    if (type == QEvent::KeyRelease) {
        // A held nudge key ends its burst when it is let go: one selection, one undo step.
        if (!key_event->isAutoRepeat() && panel->nudge_pending()) panel->commit_nudge();
        return false;
    }

    // Return and Space on a focused push button press that button, never a shortcut or
    // the play key of the window around it.
    QWidget* focus = QApplication::focusWidget();
    if (auto* button = qobject_cast<QAbstractButton*>(focus);
        button && !qobject_cast<KeyCaptureButton*>(button)) {
        const int key = key_event->key();
        const Qt::KeyboardModifiers mods = key_event->modifiers() & ~Qt::KeypadModifier;
        const bool activates =
            mods == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space);
        if (activates) {
            event->accept();
            if (type == QEvent::ShortcutOverride) return true;
            // Space presses and releases the button as Qt does; Return clicks it at once.
            if (key == Qt::Key_Space) return false;
            if (!key_event->isAutoRepeat() && button->isEnabled()) button->click();
            return true;
        }
    }

    if (app->hotkeys_paused()) return false;
    if (!panel->path()) return false;
    if (typing_into(focus)) return false;

    const QString sequence = event_sequence(key_event);
    QString action;
    bool large = false;
    for (const auto& [name, key] : app->shortcut_map()) {
        if (!key.isEmpty() && key == sequence) {
            action = name;
            break;
        }
    }
    if (action.isEmpty() && sequence.startsWith(QLatin1String("Shift+"))) {
        // Shift with a nudge key moves ten times as far.
        const QString plain = sequence.mid(6);
        for (const auto& [name, key] : app->shortcut_map()) {
            if (!key.isEmpty() && key == plain && is_nudge(name)) {
                action = name;
                large = true;
                break;
            }
        }
    }
    if (action.isEmpty()) return false;

    // Claimed: an override event keeps Qt's own shortcuts on the same key quiet, and the
    // key press that follows comes back here.
    event->accept();
    if (type != QEvent::KeyPress) return true;

    if (is_nudge(action)) {
        // Held down, a nudge key keeps moving the handle; the burst becomes one selection.
        const int ms = (large ? 100 : 10) * (action.endsWith(QLatin1String("earlier")) ? -1 : 1);
        panel->nudge(action.startsWith(QLatin1String("in_")) ? QStringLiteral("in") : QStringLiteral("out"),
                     ms);
        return true;
    }
    if (key_event->isAutoRepeat()) return true;
    // Moves made by a nudge key are one selection of their own, before anything else.
    panel->commit_nudge();
    if (!panel->path()) return true;

    // Copied: the action may load another recording into this very panel.
    const QString path = *panel->path();
    if (action == QLatin1String("undo"))
        app->edits().undo(path);
    else if (action == QLatin1String("previous"))
        app->edits().neighbour(path, -1);
    else if (action == QLatin1String("next"))
        app->edits().neighbour(path, 1);
    else if (const std::optional<Side> side = side_named(action)) {
        // A key that does nothing says why, as the disabled button's look does for a click.
        if (panel->silence_offered(*side))
            app->edits().find_room_tone(path, *side);
        else
            app->say(panel->silence_refusal(*side));
    } else if (action == QLatin1String("confirm")) {
        if (panel->confirm_offered())
            app->edits().confirm(path);
        else
            app->say(panel->confirm_refusal());
    } else if (action == QLatin1String("set_in") || action == QLatin1String("set_out")) {
        const QString refusal = panel->set_boundary_at_playhead(
            action == QLatin1String("set_in") ? QStringLiteral("in") : QStringLiteral("out"));
        if (!refusal.isEmpty()) app->say(refusal);
    } else if (action == QLatin1String("play_selection"))
        panel->play_selection();
    else if (action == QLatin1String("zoom_selection"))
        panel->zoom_to_selection();
    return true;
}

} // namespace pelmora
