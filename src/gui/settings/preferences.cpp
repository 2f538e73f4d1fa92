#include "gui/settings/preferences.h"

#include "core/types.h"
#include "gui/editor/wave_panel.h"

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
    {QStringLiteral("left"), QStringLiteral("Z")},      {QStringLiteral("right"), QStringLiteral("X")},
    {QStringLiteral("undo"), QStringLiteral("Ctrl+Z")}, {QStringLiteral("previous"), QStringLiteral("Up")},
    {QStringLiteral("next"), QStringLiteral("Down")},   {QStringLiteral("confirm"), QStringLiteral("Return")},
};

const ShortcutMap KEY_TITLES{
    {QStringLiteral("left"), QStringLiteral("Silence before IN")},
    {QStringLiteral("right"), QStringLiteral("Silence after OUT")},
    {QStringLiteral("undo"), QStringLiteral("Undo edit")},
    {QStringLiteral("previous"), QStringLiteral("Previous recording")},
    {QStringLiteral("next"), QStringLiteral("Next recording")},
    {QStringLiteral("confirm"), QStringLiteral("Confirm selection")},
};

namespace {

const QString DUPLICATE = QStringLiteral("Choose a different key for each action, or clear the duplicate.");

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

QString lone_key_text(int key) {
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

// Every store write goes through here so that a store that cannot be written is reported
// instead of silently keeping the old values on disk.
void write_out(QSettings& store) {
    store.sync();
    if (store.status() != QSettings::NoError)
        throw Failure(
            QStringLiteral("Cannot save the settings; check that the settings file can be written."));
}

} // namespace

QString shortcut_of(const ShortcutMap& map, const QString& action) {
    for (const auto& [name, key] : map)
        if (name == action) return key;
    return {};
}

QString key_title(const QString& action) {
    return shortcut_of(KEY_TITLES, action);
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

    // The navigation and confirm actions came later than the others: a user who had
    // already given their default key to another action keeps it, and the newcomer
    // starts unassigned.
    for (const QString& action :
         {QStringLiteral("previous"), QStringLiteral("next"), QStringLiteral("confirm")}) {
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

void Preferences::save_keys(const ShortcutMap& map) {
    QSet<QString> seen;
    for (const auto& [action, key] : map) {
        if (key.isEmpty()) continue;
        if (seen.contains(key)) throw DuplicateShortcut(DUPLICATE);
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
    setToolTip(
        QStringLiteral("Click, then press the key or key combination you want. Use Clear to remove it."));
    connect(this, &QAbstractButton::clicked, this, &KeyCaptureButton::capture);
    render();
}

void KeyCaptureButton::render() {
    if (armed_)
        setText(QStringLiteral("Press a key…"));
    else if (value == QLatin1String("Up"))
        setText(QStringLiteral("↑ Up"));
    else if (value == QLatin1String("Down"))
        setText(QStringLiteral("↓ Down"));
    else if (value.isEmpty())
        setText(QStringLiteral("Unassigned"));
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
    value = event_sequence(e);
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
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    if (app->hotkeys_paused()) return false;
    WavePanel* panel = app->panel_for_window(QApplication::activeWindow());
    if (!panel || !panel->path()) return false;
    if (typing_into(QApplication::focusWidget())) return false;

    auto* key_event = static_cast<QKeyEvent*>(event);
    const QString sequence = event_sequence(key_event);
    QString action;
    for (const auto& [name, key] : app->shortcut_map()) {
        if (!key.isEmpty() && key == sequence) {
            action = name;
            break;
        }
    }
    if (action.isEmpty()) return false;

    // Claimed: an override event keeps Qt's own shortcuts on the same key quiet, and the
    // key press that follows comes back here.
    event->accept();
    if (event->type() != QEvent::KeyPress || key_event->isAutoRepeat()) return true;

    // Copied: the action may load another recording into this very panel.
    const QString path = *panel->path();
    if (action == QLatin1String("undo"))
        app->undo_edit(path);
    else if (action == QLatin1String("previous"))
        app->navigate_recording(path, -1);
    else if (action == QLatin1String("next"))
        app->navigate_recording(path, 1);
    else if (action == QLatin1String("left") && panel->silence_offered(QStringLiteral("left")))
        app->replace_silence(path, QStringLiteral("left"));
    else if (action == QLatin1String("right") && panel->silence_offered(QStringLiteral("right")))
        app->replace_silence(path, QStringLiteral("right"));
    else if (action == QLatin1String("confirm") && panel->confirm_offered())
        app->confirm_region(path);
    return true;
}

} // namespace pelmora
