#include "analysis_builder.h"
#include "gui/editor/wave_panel.h"
#include "gui/settings/preferences.h"
#include "widget_parts.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace pelmora;
using pelmora::test::AnalysisBuilder;
using pelmora::test::only;
using pelmora::test::part;

namespace {

using Entries = QList<std::pair<QString, QVariant>>;

ShortcutMap map_of(const QStringList& keys) {
    ShortcutMap map;
    for (int i = 0; i < keys.size(); ++i)
        map.emplace_back(DEFAULT_KEYS[std::size_t(i)].first, keys[i]);
    return map;
}

// The defaults of the boundary keys, which follow the first six actions.
const QStringList BOUNDARY_DEFAULTS{"A", "S", "K", "L", "I", "O", "P", "F"};

QStringList keys_of(const ShortcutMap& map) {
    QStringList keys;
    for (const auto& [action, key] : map)
        keys << key;
    return keys;
}

// Delivers one key event the way the window system does: to the focus widget, through
// every application event filter.
bool send_key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              bool repeat = false) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    QKeyEvent event(type, key, modifiers, QString(), repeat);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

class FakeHost : public HotkeyHost, public EditDoor {
  public:
    bool busy = false;
    QWidget* main_window = nullptr;
    WavePanel* main_panel = nullptr;
    QWidget* editor_window = nullptr;
    WavePanel* editor_panel = nullptr;
    ShortcutMap map = DEFAULT_KEYS;
    QStringList calls;

    bool hotkeys_paused() const override { return busy; }
    WavePanel* panel_for_window(const QWidget* window) const override {
        if (window && window == main_window) return main_panel;
        if (window && window == editor_window) return editor_panel;
        return nullptr;
    }
    const ShortcutMap& shortcut_map() const override { return map; }
    void undo(QString path) override { calls << "undo " + path; }
    void neighbour(QString path, int direction) override {
        calls << QString("navigate %1 %2").arg(path).arg(direction);
    }
    void find_room_tone(QString path, Side side) override {
        calls << "silence " + side_name(side) + " " + path;
    }
    void confirm(QString path) override { calls << "confirm " + path; }
    void reset_room_tone(QString path) override { calls << "reset " + path; }
    EditDoor& edits() override { return *this; }
    void say(QString text) override { calls << "say " + text; }
};

SharedSamples tone_buffer() {
    auto buffer = std::make_shared<SampleBuffer>();
    buffer->rate = 16000;
    buffer->channels = 1;
    buffer->samples.assign(16000, 0);
    for (std::size_t i = 4000; i < 12000; ++i)
        buffer->samples[i] = qint16((i % 40) < 20 ? 8000 : -8000);
    return buffer;
}

// The sentence of tone_buffer, in a one-second recording.
const AnalysisBuilder TONE = AnalysisBuilder().format(16000).seconds(1.0).sentence(4000, 12000).peak(8000);

} // namespace

class TestPreferences : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QString ini;

    std::unique_ptr<Preferences> fresh(const Entries& entries = {}) {
        QFile::remove(ini);
        {
            QSettings store(ini, QSettings::IniFormat);
            store.clear();
            for (const auto& [key, value] : entries)
                store.setValue(key, value);
            store.sync();
        }
        return std::make_unique<Preferences>();
    }

  private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        ini = home.filePath("settings.ini");
        qputenv("PELMORA_SETTINGS", ini.toLocal8Bit());
    }

    // --- the store ----------------------------------------------------------------------

    void store_follows_the_environment() {
        auto prefs = fresh();
        prefs->set("keys/left", "Q");
        prefs->storage->sync();
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value("keys/left").toString(), QString("Q"));
        QCOMPARE(prefs->get("keys/left"), QVariant("Q"));
        QCOMPARE(prefs->get("missing"), QVariant(QString()));
        QCOMPARE(prefs->get("missing", 7), QVariant(7));

        // A store handed in is used as it is, whatever the environment says.
        const QString other = home.filePath("other.ini");
        Preferences handed(std::make_unique<QSettings>(other, QSettings::IniFormat));
        handed.set_flag(AUTO_CHECK_KEY, false);
        QCOMPARE(QSettings(other, QSettings::IniFormat).value(AUTO_CHECK_KEY).toString(), QString("false"));
        QVERIFY(!QSettings(ini, QSettings::IniFormat).contains(AUTO_CHECK_KEY));
    }

    void flag_reading_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: absent
        QTest::addColumn<bool>("on");
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("boolean true") << QVariant(true) << true;
        QTest::newRow("boolean false") << QVariant(false) << false;
        QTest::newRow("text true") << QVariant("true") << true;
        QTest::newRow("text True") << QVariant("True") << true;
        QTest::newRow("text TRUE") << QVariant("TRUE") << false;
        QTest::newRow("text false") << QVariant("false") << false;
        QTest::newRow("text 1") << QVariant("1") << false; // an INI file gives text back
        QTest::newRow("empty text") << QVariant("") << false;
        QTest::newRow("list") << QVariant(QStringList{"true", "true"}) << false;
    }
    void flag_reading() {
        QFETCH(QVariant, stored);
        QFETCH(bool, on);
        auto prefs = fresh(stored.isValid() ? Entries{{AUTO_CHECK_KEY, stored}} : Entries{});
        QCOMPARE(prefs->flag(AUTO_CHECK_KEY), on);
        prefs->set_flag(AUTO_CHECK_KEY, !on);
        QCOMPARE(Preferences().flag(AUTO_CHECK_KEY), !on);
    }

    void typed_integer_flag() {
        // Typed stores (registry DWORDs, property lists) hand back integers.
        for (const auto& [value, on] : {std::pair{1, true}, std::pair{0, false}, std::pair{2, false}}) {
            auto prefs = fresh();
            prefs->set(AUTO_DOWNLOAD_KEY, QVariant(value)); // still typed in memory
            QCOMPARE(prefs->flag(AUTO_DOWNLOAD_KEY), on);
        }
    }

    // --- the export options ------------------------------------------------------------

    // Off unless stored as on; a rate the export does not offer reads as the recording's own.
    void reading_export_options_data() {
        QTest::addColumn<QVariant>("trimmed");
        QTest::addColumn<QVariant>("rate");
        QTest::addColumn<bool>("trimmed_read");
        QTest::addColumn<int>("rate_read");
        QTest::newRow("absent") << QVariant() << QVariant() << false << 0;
        QTest::newRow("stored as text") << QVariant("true") << QVariant("22050") << true << 22050;
        QTest::newRow("typed") << QVariant(true) << QVariant(48000) << true << 48000;
        QTest::newRow("unusable") << QVariant("yes") << QVariant("8000") << false << 0;
        QTest::newRow("not a number") << QVariant("false") << QVariant("fast") << false << 0;
    }
    void reading_export_options() {
        QFETCH(QVariant, trimmed);
        QFETCH(QVariant, rate);
        QFETCH(bool, trimmed_read);
        QFETCH(int, rate_read);
        Entries entries;
        if (trimmed.isValid()) entries.push_back({EXPORT_TRIMMED_KEY, trimmed});
        if (rate.isValid()) entries.push_back({EXPORT_RATE_KEY, rate});
        auto prefs = fresh(entries);
        const ExportFormat read = prefs->export_format();
        QCOMPARE(read.trimmed, trimmed_read);
        QCOMPARE(read.rate, rate_read);
        QVERIFY(!read.mono);
        prefs->save_export_format({!trimmed_read, 16000, true});
        QVERIFY((Preferences().export_format() == ExportFormat{!trimmed_read, 16000, true}));
    }

    // --- the shortcut map ---------------------------------------------------------------

    void reading_keys_data() {
        QTest::addColumn<Entries>("stored");
        QTest::addColumn<QStringList>("expected"); // left, right, undo, previous, next, confirm
        QTest::newRow("fresh store") << Entries{} << QStringList{"Z", "X", "Ctrl+Z", "Up", "Down", "Return"};
        QTest::newRow("left took Up")
            << Entries{{"keys/left", "Up"}} << QStringList{"Up", "X", "Ctrl+Z", "", "Down", "Return"};
        QTest::newRow("undo took Down")
            << Entries{{"keys/undo", "Down"}} << QStringList{"Z", "X", "Down", "Up", "", "Return"};
        QTest::newRow("both taken") << Entries{{"keys/left", "Down"}, {"keys/right", "Up"}}
                                    << QStringList{"Down", "Up", "Ctrl+Z", "", "", "Return"};
        QTest::newRow("stored previous kept even when shared")
            << Entries{{"keys/left", "Up"}, {"keys/previous", "Up"}}
            << QStringList{"Up", "X", "Ctrl+Z", "Up", "Down", "Return"};
        QTest::newRow("empty previous stays unassigned")
            << Entries{{"keys/previous", ""}} << QStringList{"Z", "X", "Ctrl+Z", "", "Down", "Return"};
        // previous is decided first: a stored next of "Up" takes Up from the default.
        QTest::newRow("next stored as Up")
            << Entries{{"keys/next", "Up"}} << QStringList{"Z", "X", "Ctrl+Z", "", "Up", "Return"};
        QTest::newRow("odd types become text")
            << Entries{{"keys/left", 5}, {"keys/right", QStringList{"a", "b"}}, {"keys/undo", true}}
            << QStringList{"5", "a, b", "true", "Up", "Down", "Return"};
        QTest::newRow("left took Return")
            << Entries{{"keys/left", "Return"}} << QStringList{"Return", "X", "Ctrl+Z", "Up", "Down", ""};
        QTest::newRow("empty confirm stays unassigned")
            << Entries{{"keys/confirm", ""}} << QStringList{"Z", "X", "Ctrl+Z", "Up", "Down", ""};
        QTest::newRow("unknown keys ignored") << Entries{{"keys/jump", "J"}, {"other", "x"}}
                                              << QStringList{"Z", "X", "Ctrl+Z", "Up", "Down", "Return"};
        // Keys the windows use themselves never act as shortcuts, however stored.
        QTest::newRow("stored Space and Escape") << Entries{{"keys/confirm", "Space"}, {"keys/undo", "Esc"}}
                                                 << QStringList{"Z", "X", "", "Up", "Down", ""};
        QTest::newRow("stored F11 on a boundary key")
            << Entries{{"keys/set_in", "F11"}}
            << QStringList{"Z", "X", "Ctrl+Z", "Up", "Down", "Return", "A", "S", "K", "L", "", "O", "P", "F"};
        // A boundary key whose default another action already uses starts unassigned.
        QTest::newRow("left took A") << Entries{{"keys/left", "A"}, {"keys/zoom_selection", "S"}}
                                     << QStringList{"A", "X", "Ctrl+Z", "Up", "Down", "Return", "",
                                                    "",  "K", "L",      "I",  "O",    "P",      "S"};
    }
    void reading_keys() {
        QFETCH(Entries, stored);
        QFETCH(QStringList, expected);
        const ShortcutMap map = fresh(stored)->keys();
        QStringList actions;
        for (const auto& [action, key] : map)
            actions << action;
        QCOMPARE(actions, (QStringList{"left", "right", "undo", "previous", "next", "confirm", "in_earlier",
                                       "in_later", "out_earlier", "out_later", "set_in", "set_out",
                                       "play_selection", "zoom_selection"}));
        // Rows that name six keys leave the boundary keys at their defaults.
        QCOMPARE(keys_of(map), expected.size() == 6 ? expected + BOUNDARY_DEFAULTS : expected);
    }

    void saving_keys() {
        auto prefs = fresh({{"keys/left", "Q"}});
        try {
            prefs->save_keys(map_of({"Z", "X", "Ctrl+Z", "Z", "Down"}));
            QFAIL("a duplicate was stored");
        } catch (const DuplicateShortcut& f) {
            QCOMPARE(f.text(), QString("Choose a different key for each action, or clear the duplicate."));
        }
        // Nothing was written, not even the actions before the duplicate.
        QSettings disk(ini, QSettings::IniFormat);
        QCOMPARE(disk.allKeys(), QStringList{"keys/left"});
        QCOMPARE(keys_of(prefs->keys()),
                 (QStringList{"Q", "X", "Ctrl+Z", "Up", "Down", "Return"}) + BOUNDARY_DEFAULTS);

        // Two unassigned actions are no conflict, and a cleared key stays cleared.
        prefs->save_keys(map_of({"Up", "", "Ctrl+Z", "", "Down", ""}));
        QCOMPARE(keys_of(Preferences().keys()),
                 (QStringList{"Up", "", "Ctrl+Z", "", "Down", ""}) + BOUNDARY_DEFAULTS);
        QSettings after(ini, QSettings::IniFormat);
        QCOMPARE(after.value("keys/previous").toString(), QString());
        QVERIFY(after.contains("keys/previous"));
    }

    void unwritable_store_is_reported() {
        const QString blocked = home.filePath("no-such-folder-file");
        QFile(blocked).open(QIODevice::WriteOnly);
        // A path under a plain file can never be created.
        Preferences prefs(std::make_unique<QSettings>(blocked + "/settings.ini", QSettings::IniFormat));
        QVERIFY_THROWS_EXCEPTION(Failure, prefs.save_keys(DEFAULT_KEYS));
        QVERIFY_THROWS_EXCEPTION(Failure, prefs.set_flag(AUTO_CHECK_KEY, false));
    }

    // --- recent folders -----------------------------------------------------------------

    void recent_folders() {
        QTemporaryDir root;
        QStringList made; // commas, quotes and non-ASCII letters must come back as written
        for (int i = 0; i < 12; ++i) {
            const QString name = QString("take, \"%1\" ä").arg(i);
            QVERIFY(QDir(root.path()).mkdir(name));
            made << QFileInfo(root.filePath(name)).canonicalFilePath();
        }
        auto prefs = fresh();
        QCOMPARE(prefs->recent_folders(), QStringList());

        // One entry survives the INI file as a list of one.
        prefs->add_recent_folder(made[0]);
        QCOMPARE(Preferences().recent_folders(), QStringList{made[0]});

        // Newest first, at most ten, written to disk at once.
        for (const QString& f : made.mid(1))
            prefs->add_recent_folder(f);
        QStringList expected;
        for (int i = 11; i >= 2; --i)
            expected << made[i];
        QCOMPARE(Preferences().recent_folders(), expected);

        // Analysed again, a folder moves to the front and is not listed twice.
        prefs->add_recent_folder(made[5]);
        expected.removeAll(made[5]);
        expected.prepend(made[5]);
        QCOMPARE(Preferences().recent_folders(), expected);

        // A folder that is gone is not shown, but stays stored for when it comes back.
        QVERIFY(QDir(made[11]).removeRecursively());
        QStringList shown = expected;
        shown.removeAll(made[11]);
        QCOMPARE(Preferences().recent_folders(), shown);
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value(RECENT_FOLDERS_KEY).toStringList(), expected);
        QVERIFY(QDir(root.path()).mkdir(QFileInfo(made[11]).fileName()));
        QCOMPARE(Preferences().recent_folders(), expected);

        // Edited by hand: empty entries and a plain file are not offered.
        const QString file = root.filePath("notes.txt");
        QFile(file).open(QIODevice::WriteOnly);
        QCOMPARE(fresh({{RECENT_FOLDERS_KEY, QStringList{"", file, made[3]}}})->recent_folders(),
                 QStringList{made[3]});
    }

    // --- key text -----------------------------------------------------------------------

    void event_text_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("letter") << int(Qt::Key_Z) << int(Qt::NoModifier) << "Z";
        QTest::newRow("ctrl letter") << int(Qt::Key_Z) << int(Qt::ControlModifier) << "Ctrl+Z";
        QTest::newRow("ctrl shift") << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                    << "Ctrl+Shift+Z";
        QTest::newRow("arrow") << int(Qt::Key_Up) << int(Qt::NoModifier) << "Up";
        QTest::newRow("keypad") << int(Qt::Key_1) << int(Qt::KeypadModifier) << "Num+1";
        QTest::newRow("shift alone") << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << "Shift";
        QTest::newRow("ctrl alone") << int(Qt::Key_Control) << int(Qt::ControlModifier) << "Control";
        QTest::newRow("alt alone") << int(Qt::Key_Alt) << int(Qt::AltModifier) << "Alt";
        QTest::newRow("meta alone") << int(Qt::Key_Meta) << int(Qt::MetaModifier) << "Meta";
    }
    void event_text() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease, QEvent::ShortcutOverride}) {
            const QKeyEvent event(type, key, Qt::KeyboardModifiers(modifiers));
            QCOMPARE(event_sequence(&event), text);
        }
    }

    // --- capturing a key ----------------------------------------------------------------

    void capture_button_captions() {
        KeyCaptureButton b("Up");
        QCOMPARE(b.text(), QString("↑ Up"));
        QCOMPARE(b.toolTip(),
                 QString("Click, then press the key or key combination you want. Use Clear to remove it."));
        b.set_key("Down");
        QCOMPARE(b.text(), QString("↓ Down"));
        b.set_key("Ctrl+Z");
        QCOMPARE(b.text(), QString("Ctrl+Z"));
        b.clear_key();
        QCOMPARE(b.text(), QString("Unassigned"));
        QVERIFY(b.key().isEmpty());
    }

    void capturing_keys() {
        QDialog dialog; // a dialog, so that Escape and Return would close it if not captured
        auto* layout = new QVBoxLayout(&dialog);
        auto* other = new QPushButton("other");
        auto* b = new KeyCaptureButton("Z");
        layout->addWidget(other);
        layout->addWidget(b);
        bool shortcut_fired = false;
        auto* shortcut = new QShortcut(QKeySequence("Q"), &dialog);
        connect(shortcut, &QShortcut::activated, [&] { shortcut_fired = true; });
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));

        // Modifier alone: press and release Shift.
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(b->armed());
        QVERIFY(b->hasFocus());
        QCOMPARE(b->text(), QString("Press a key…"));
        QTest::keyPress(b, Qt::Key_Shift, Qt::ShiftModifier);
        QVERIFY(b->armed());
        QCOMPARE(b->pending_modifier(), int(Qt::Key_Shift));
        QTest::keyRelease(b, Qt::Key_Shift);
        QVERIFY(!b->armed());
        QCOMPARE(b->key(), QString("Shift"));
        QCOMPARE(b->text(), QString("Shift"));

        // Ctrl, then Z: the combination; the later release of Ctrl changes nothing.
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::keyPress(b, Qt::Key_Control, Qt::ControlModifier);
        QTest::keyPress(b, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(b->key(), QString("Ctrl+Z"));
        QVERIFY(!b->armed());
        QCOMPARE(b->pending_modifier(), 0);
        QTest::keyRelease(b, Qt::Key_Control);
        QCOMPARE(b->key(), QString("Ctrl+Z"));
        QVERIFY(!b->armed());

        // An auto-repeated press while armed is swallowed.
        QTest::mouseClick(b, Qt::LeftButton);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", true);
        QApplication::sendEvent(b, &repeat);
        QVERIFY(repeat.isAccepted());
        QVERIFY(b->armed());
        QCOMPARE(b->key(), QString("Ctrl+Z"));

        // Keys that normally move focus, close the dialog or click are taken as keys.
        for (const auto& [key, text] :
             {std::pair{Qt::Key_Tab, "Tab"}, std::pair{Qt::Key_Escape, "Esc"},
              std::pair{Qt::Key_Return, "Return"}, std::pair{Qt::Key_Space, "Space"}}) {
            if (!b->armed()) QTest::mouseClick(b, Qt::LeftButton);
            QVERIFY(b->armed());
            QTest::keyClick(b, key);
            QCOMPARE(b->key(), QString(text));
            QVERIFY(!b->armed());
            QVERIFY(dialog.isVisible());
            QVERIFY(b->hasFocus());
        }

        // While armed, a window shortcut on the same key stays quiet and the key is taken.
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::keyClick(b, Qt::Key_Q);
        QVERIFY(!shortcut_fired);
        QCOMPARE(b->key(), QString("Q"));
        // Not armed, the shortcut works as usual.
        QTest::keyClick(b, Qt::Key_Q);
        QVERIFY(shortcut_fired);

        // Not armed, Space activates the button like any push button: it arms.
        QTest::keyClick(b, Qt::Key_Space);
        QVERIFY(b->armed());
        QTest::keyClick(b, Qt::Key_Down);
        QCOMPARE(b->key(), QString("Down"));
        QCOMPARE(b->text(), QString("↓ Down"));
    }

    // --- dispatch -----------------------------------------------------------------------

    void dispatch_rules();
};

void TestPreferences::dispatch_rules() {
    fresh();
    FakeHost host;
    QWidget main_window;
    main_window.setWindowTitle("main");
    auto* main_layout = new QVBoxLayout(&main_window);
    auto* main_panel = new WavePanel({}, true);
    auto* field = new QLineEdit;
    auto* spin = new QSpinBox;
    auto* combo = new QComboBox;
    combo->addItems({"a", "b"});
    auto* capture = new KeyCaptureButton("Z");
    auto* plain = new QPushButton("plain");
    for (QWidget* w : std::initializer_list<QWidget*>{main_panel, field, spin, combo, capture, plain})
        main_layout->addWidget(w);
    QWidget editor;
    auto* editor_layout = new QVBoxLayout(&editor);
    auto* editor_panel = new WavePanel(RegionCallback{});
    editor_layout->addWidget(editor_panel);
    QDialog elsewhere;

    host.main_window = &main_window;
    host.main_panel = main_panel;
    host.editor_window = &editor;
    host.editor_panel = editor_panel;
    EditorHotkeys filter(&main_window, &host);
    QCOMPARE(filter.parent(), &main_window);

    bool window_shortcut = false;
    auto* shortcut = new QShortcut(QKeySequence("Z"), &main_window);
    connect(shortcut, &QShortcut::activated, [&] { window_shortcut = true; });

    main_window.show();
    main_window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main_window));
    plain->setFocus();

    // No recording loaded: keys pass on.
    QTest::keyClick(plain, Qt::Key_Z);
    QVERIFY(host.calls.isEmpty());
    QVERIFY(window_shortcut);
    window_shortcut = false;

    main_panel->load("/rec/1.wav", tone_buffer(), TONE.named("1.wav"));
    editor_panel->load("/rec/2.wav", tone_buffer(), TONE.named("2.wav"));

    // Every action, on the compact panel's recording; the claimed override keeps the
    // window's own Z shortcut quiet.
    part<Button>(main_panel, "silenceLeft")->setEnabled(true);
    part<Button>(main_panel, "silenceRight")->setEnabled(true);
    QTest::keyClick(plain, Qt::Key_Z);
    QTest::keyClick(plain, Qt::Key_X);
    QTest::keyClick(plain, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(plain, Qt::Key_Up);
    QTest::keyClick(plain, Qt::Key_Down);
    QCOMPARE(host.calls, (QStringList{"silence left /rec/1.wav", "silence right /rec/1.wav",
                                      "undo /rec/1.wav", "navigate /rec/1.wav -1", "navigate /rec/1.wav 1"}));
    QVERIFY(!window_shortcut);

    // Held down: one action, the repeats swallowed.
    host.calls.clear();
    QVERIFY(send_key(QEvent::KeyPress, Qt::Key_Down));
    QVERIFY(send_key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, true));
    QVERIFY(send_key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, true));
    QCOMPARE(host.calls, QStringList{"navigate /rec/1.wav 1"});

    // A disabled Silence button: nothing runs, the key is still swallowed, and the
    // window says why instead of staying silent.
    host.calls.clear();
    part<Button>(main_panel, "silenceLeft")->setEnabled(false);
    QTest::keyClick(plain, Qt::Key_Z);
    QCOMPARE(host.calls.size(), 1);
    QVERIFY2(host.calls.front().startsWith("say "), qPrintable(host.calls.front()));
    QVERIFY(!window_shortcut);
    host.calls.clear();

    // Typing into fields and capturing keys is never disturbed.
    for (QWidget* w : std::initializer_list<QWidget*>{field, spin, combo, capture}) {
        for (Qt::Key key : {Qt::Key_X, Qt::Key_Down}) {
            w->setFocus();
            QCOMPARE(QApplication::focusWidget(), w);
            QTest::keyClick(w, key);
        }
    }
    QCOMPARE(host.calls, QStringList{});
    QCOMPARE(field->text(), QString("x"));
    QCOMPARE(combo->currentIndex(), 1);
    plain->setFocus();

    // A key bound to nothing passes on.
    QVERIFY(!send_key(QEvent::KeyPress, Qt::Key_B));
    QVERIFY(host.calls.isEmpty());

    // Busy: keys pass on, the window shortcut fires.
    host.busy = true;
    QTest::keyClick(plain, Qt::Key_Z);
    QVERIFY(host.calls.isEmpty());
    QVERIFY(window_shortcut);
    host.busy = false;

    // An editor window acts on its own recording.
    editor.show();
    editor.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    editor_panel->setFocus();
    QTest::keyClick(editor_panel, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(host.calls, QStringList{"undo /rec/2.wav"});

    // Any other window: nothing.
    host.calls.clear();
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    QTest::keyClick(&elsewhere, Qt::Key_Down);
    QVERIFY(host.calls.isEmpty());

    // A remapped key acts; the old default no longer does. With one key bound twice, the
    // earlier action wins.
    main_window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main_window));
    plain->setFocus();
    host.map = map_of({"Z", "X", "Ctrl+Z", "N", "N"});
    QTest::keyClick(plain, Qt::Key_Up); // an arrow moves focus between push buttons
    plain->setFocus();
    QTest::keyClick(plain, Qt::Key_N);
    QCOMPARE(host.calls, QStringList{"navigate /rec/1.wav -1"});
}

QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
