// A review done with the keyboard alone: what each key does where the focus is, the
// boundary keys, confirmation moving on to the next flagged recording, editors
// following the main window's filter, and a recording's actions held while it loads.

#include "app/app.h"
#include "app_parts.h"
#include "core/review.h"
#include "core/silence.h"
#include "core/wav_io.h"
#include "gui/editor/editor_window.h"
#include "gui/editor/wave_panel.h"
#include "gui/editor/waveform.h"
#include "gui/look/ui.h"
#include "gui/playback/playback.h"
#include "gui/settings/preferences.h"
#include "sample_folder.h"
#include "wav_fixture.h"
#include "widget_parts.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// 2.wav and 5.wav are flagged for their boundaries, 3.wav for its level, which confirmation
// does not clear.
QStringList make_review_folder(const QTemporaryDir& dir) {
    return write_flagged_folder(dir.path(), 3);
}

// Flagged for its boundaries: the reasons a confirmation clears.
bool confirmable(const Analysis& a) {
    return !a.review.isEmpty() || !a.detected;
}

// One key event as the window system delivers it: through every application filter to
// the focus widget.
void send(QWidget* to, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers mods, bool repeat) {
    QKeyEvent e(type, key, mods, QString(), repeat);
    QApplication::sendEvent(to, &e);
}

} // namespace

class TestKeyboardReview : public QObject {
    Q_OBJECT

    std::unique_ptr<App> app;
    QTemporaryDir settings_home;
    QList<App::MessageRequest> messages;

    void analyse(const QTemporaryDir& dir) {
        app_folder(*app)->setText(dir.path());
        app->jobs().resume();
        app->scan();
        QTRY_VERIFY_WITH_TIMEOUT(!app->jobs().busy(), 60000);
    }
    void wait_loaded(WavePanel* p) { QTRY_VERIFY_WITH_TIMEOUT(!p->loading(), 30000); }
    void select_row(int r) {
        app_select(*app, r);
        wait_loaded(app_panel(*app));
    }
    void show_main() {
        app->show();
        app->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(app.get()));
    }
    Waveform* plot(WavePanel* p) const { return only<Waveform>(p); }

  private slots:
    void initTestCase() {
        QVERIFY(settings_home.isValid());
        qputenv("PELMORA_SETTINGS", settings_home.filePath("settings.ini").toLocal8Bit());
    }
    void init() {
        app = std::make_unique<App>();
        app->jobs().pause();
        messages.clear();
        app->set_message_box([this](const App::MessageRequest& m) { messages.append(m); });
        app->set_close_question([](const QString&, const QString&) { return true; });
    }
    void cleanup() { app.reset(); }

    // What one key does, by the widget that has the keyboard. Outcomes: "confirm",
    // "filter F", "row N", "IN ±frames", "OUT ±frames", "zoom", "play", "play selection",
    // "say TEXT" (the status line), "nothing".
    void dispatch_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("outcome");
        const int none = int(Qt::NoModifier);
        const int shift = int(Qt::ShiftModifier);
        QTest::newRow("table Return, flagged") << "table" << 1 << int(Qt::Key_Return) << none << "confirm";
        QTest::newRow("table Return, quiet")
            << "table" << 2 << int(Qt::Key_Return) << none
            << "say Nothing to confirm: low volume stays flagged until the level changes.";
        QTest::newRow("table Return, clean")
            << "table" << 0 << int(Qt::Key_Return) << none
            << "say Nothing to confirm: these sentence boundaries need no review.";
        QTest::newRow("table Space") << "table" << 0 << int(Qt::Key_Space) << none << "play";
        QTest::newRow("table Down") << "table" << 0 << int(Qt::Key_Down) << none << "row 1";
        QTest::newRow("table A") << "table" << 0 << int(Qt::Key_A) << none << "IN -160";
        QTest::newRow("plot Down") << "plot" << 0 << int(Qt::Key_Down) << none << "row 1";
        QTest::newRow("plot Return") << "plot" << 4 << int(Qt::Key_Return) << none << "confirm";
        QTest::newRow("plot S") << "plot" << 0 << int(Qt::Key_S) << none << "IN +160";
        QTest::newRow("plot Shift+A") << "plot" << 0 << int(Qt::Key_A) << shift << "IN -1600";
        QTest::newRow("plot K") << "plot" << 0 << int(Qt::Key_K) << none << "OUT -160";
        QTest::newRow("plot Shift+L") << "plot" << 0 << int(Qt::Key_L) << shift << "OUT +1600";
        QTest::newRow("plot F") << "plot" << 0 << int(Qt::Key_F) << none << "zoom";
        QTest::newRow("plot P") << "plot" << 0 << int(Qt::Key_P) << none << "play selection";
        QTest::newRow("plot O, playhead before IN")
            << "plot" << 0 << int(Qt::Key_O) << none
            << "say OUT must stay after IN: the playhead is at or before IN.";
        QTest::newRow("plot Z, sentence from the start")
            << "plot" << 1 << int(Qt::Key_Z) << none
            << "say Nothing to replace before IN: the sentence starts at the very beginning.";
        QTest::newRow("review button Return")
            << "review" << 1 << int(Qt::Key_Return) << none << "filter review";
        QTest::newRow("review button Space")
            << "review" << 1 << int(Qt::Key_Space) << none << "filter review";
        QTest::newRow("Confirm button Return") << "confirm" << 1 << int(Qt::Key_Return) << none << "confirm";
        QTest::newRow("folder field A") << "folder" << 1 << int(Qt::Key_A) << none << "nothing";
        QTest::newRow("folder field Down") << "folder" << 1 << int(Qt::Key_Down) << none << "nothing";
    }
    void dispatch() {
        QFETCH(QString, focus);
        QFETCH(int, row);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, outcome);
        QTemporaryDir dir;
        const QStringList files = make_review_folder(dir);
        analyse(dir);
        show_main();
        select_row(row);
        const QString path = files[row];
        const Analysis before = *app->session().rows().at(row).analysis;
        const double span = plot(app_panel(*app))->span();
        const QString status = app_status(*app)->text();
        // Where a play started from: the transport says so also when no sound device
        // takes the stream (as on a machine without one).
        QSignalSpy plays(app->shared_player(), &Playback::started);

        QWidget* target = nullptr;
        if (focus == "table") target = app_table(*app);
        if (focus == "plot") target = plot(app_panel(*app));
        if (focus == "review") target = app_button(*app, "showReview");
        if (focus == "confirm") target = part<Button>(app_panel(*app), "confirm");
        if (focus == "folder") target = app_folder(*app);
        QVERIFY(target);
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::qWait(1); // a button pressed by Space clicks on its release
        QTRY_VERIFY(!plot(app_panel(*app))->animating());
        const qint64 played_from = plays.isEmpty() ? -1 : plays.last().at(0).toLongLong();
        app->shared_player()->stop();

        QStringList seen;
        if (app->session().state(path).confirmed) seen << "confirm";
        if (app->table_filter().mode() != RecordingFilter::Mode::All)
            seen << QString("filter %1")
                        .arg(app->table_filter().mode() == RecordingFilter::Mode::Review ? "review"
                                                                                         : "eligible");
        if (app_current(*app) != row && !app->session().state(path).confirmed)
            seen << QString("row %1").arg(app_current(*app));
        if (const auto& sel = app->session().state(path).selection;
            sel && !app->session().state(path).confirmed) {
            if (sel->first != before.start)
                seen << QString("IN %1%2")
                            .arg(sel->first > before.start ? "+" : "")
                            .arg(sel->first - before.start);
            if (sel->second != before.end)
                seen << QString("OUT %1%2")
                            .arg(sel->second > before.end ? "+" : "")
                            .arg(sel->second - before.end);
        }
        if (plot(app_panel(*app))->span() < span) seen << "zoom";
        if (played_from >= 0)
            seen << (played_from == before.start && before.start > 0 ? "play selection" : "play");
        const QString said = app_status(*app)->text();
        if (said != status && (said.startsWith("Nothing to confirm") || said.startsWith("OUT must") ||
                               said.startsWith("IN must") || said.startsWith("Play or click") ||
                               said.startsWith("Nothing to replace")))
            seen << "say " + said;
        if (seen.isEmpty()) seen << "nothing";
        QCOMPARE(seen.join(" · "), outcome);
    }

    // A held nudge key moves the handle with every repeat and leaves one selection and
    // one undo step, like a drag.
    void held_nudge_is_one_undo_step() {
        QTemporaryDir dir;
        const QStringList files = make_review_folder(dir);
        analyse(dir);
        show_main();
        select_row(0);
        const qint64 in = app_panel(*app)->analysis()->start;
        app_table(*app)->setFocus();
        send(app_table(*app), QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, false);
        for (int i = 0; i < 5; ++i) {
            send(app_table(*app), QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, true);
            send(app_table(*app), QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, true);
        }
        // Moved on the plot, not yet kept.
        QCOMPARE(plot(app_panel(*app))->start(), in - 6 * 160);
        QVERIFY(!app->session().state(files[0]).selection);
        send(app_table(*app), QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, false);
        QCOMPARE(app->session().state(files[0]).selection->first, in - 6 * 160);
        QCOMPARE(int(app->session().state(files[0]).undo.size()), 1);
        QVERIFY(app_status(*app)->text().startsWith("1.wav · selection saved for the next export"));
        app->undo_edit(files[0]);
        QCOMPARE(app_panel(*app)->analysis()->start, in);
    }

    // Set IN and OUT at the playhead: each one selection, refused when it would cross.
    void set_boundaries_at_the_playhead() {
        QTemporaryDir dir;
        const QStringList files = make_review_folder(dir);
        analyse(dir);
        show_main();
        select_row(0);
        const Analysis a = *app_panel(*app)->analysis();
        plot(app_panel(*app))->setFocus();
        app_panel(*app)->seek(a.start + 800);
        QTest::keyClick(plot(app_panel(*app)), Qt::Key_I);
        QCOMPARE(app->session().state(files[0]).selection->first, a.start + 800);
        app_panel(*app)->seek(a.end - 1600);
        QTest::keyClick(plot(app_panel(*app)), Qt::Key_O);
        QCOMPARE(*app->session().state(files[0]).selection, (Selection{a.start + 800, a.end - 1600}));
        QCOMPARE(int(app->session().state(files[0]).undo.size()), 2);
        app_panel(*app)->seek(a.start);
        QTest::keyClick(plot(app_panel(*app)), Qt::Key_O);
        QCOMPARE(app_status(*app)->text(),
                 QString("OUT must stay after IN: the playhead is at or before IN."));
        QCOMPARE(int(app->session().state(files[0]).undo.size()), 2);
    }

    // Confirmation under "Needs review" goes on with the next flagged row after the
    // confirmed one, from the top again after the last.
    void confirm_moves_to_the_next_flagged_row_data() {
        QTest::addColumn<int>("confirmed");
        QTest::addColumn<int>("next");
        QTest::newRow("2.wav goes on with 3.wav") << 1 << 2;
        QTest::newRow("5.wav wraps to 2.wav") << 4 << 1;
    }
    void confirm_moves_to_the_next_flagged_row() {
        QFETCH(int, confirmed);
        QFETCH(int, next);
        QTemporaryDir dir;
        const QStringList files = make_review_folder(dir);
        analyse(dir);
        show_main();
        app->set_filter(RecordingFilter::Mode::Review);
        select_row(confirmed);
        app_table(*app)->setFocus();
        QTest::keyClick(app_table(*app), Qt::Key_Return);
        QVERIFY(app->session().state(files[confirmed]).confirmed);
        QVERIFY(app_hidden(*app, confirmed));
        QCOMPARE(app_current(*app), next);
        wait_loaded(app_panel(*app));
        QCOMPARE(*app_panel(*app)->path(), files[next]);
    }

    // An editor window walks the rows the main window shows, and a confirmation in it
    // under "Needs review" takes it to the next flagged recording.
    void editor_follows_the_filter() {
        QTemporaryDir dir;
        const QStringList files = make_review_folder(dir);
        analyse(dir);
        show_main();
        app->set_filter(RecordingFilter::Mode::Review); // 2.wav, 3.wav, 5.wav
        select_row(1);
        app_panel(*app)->set_spectral(true);
        app->open_editor(files[1]);
        WaveWindow* editor = app->editors().find(files[1]);
        QVERIFY(editor->panel()->spectral()); // as the compact panel shows it
        editor->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(editor));
        wait_loaded(editor->panel());
        plot(editor->panel())->setFocus();

        QTest::keyClick(plot(editor->panel()), Qt::Key_Down);
        QCOMPARE(*editor->panel()->path(), files[2]);
        QCOMPARE(app_status(*app)->text(), QString("3.wav · 2 of 3 recordings"));
        QTest::keyClick(plot(editor->panel()), Qt::Key_Down);
        QCOMPARE(*editor->panel()->path(), files[4]);
        QTest::keyClick(plot(editor->panel()), Qt::Key_Down); // the last shown: stays
        QCOMPARE(*editor->panel()->path(), files[4]);
        QTest::keyClick(plot(editor->panel()), Qt::Key_Up);
        QCOMPARE(*editor->panel()->path(), files[2]);
        QTest::keyClick(plot(editor->panel()), Qt::Key_Up);
        QCOMPARE(*editor->panel()->path(), files[1]);

        // Return confirms 2.wav; the editor goes on with 3.wav, the next flagged row.
        wait_loaded(editor->panel());
        QTest::keyClick(plot(editor->panel()), Qt::Key_Return);
        QVERIFY(app->session().state(files[1]).confirmed);
        QCOMPARE(*editor->panel()->path(), files[2]);
        QVERIFY(app_status(*app)->text().startsWith("2.wav · sentence boundaries confirmed."));

        // Under "All" the editor walks every row again.
        app->set_filter(RecordingFilter::Mode::All);
        wait_loaded(editor->panel());
        QTest::keyClick(plot(editor->panel()), Qt::Key_Down);
        QCOMPARE(*editor->panel()->path(), files[3]);
    }

    // Walking in an editor moves the main window along: the table's selection, the
    // compact panel and the status line all name the recording the editor now shows,
    // and the editor keeps the keyboard.
    void editor_walk_moves_the_main_window() {
        QTemporaryDir dir;
        const QStringList files = make_review_folder(dir);
        analyse(dir);
        show_main();
        select_row(0);
        app->open_editor(files[0]);
        WaveWindow* editor = app->editors().find(files[0]);
        editor->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(editor));
        wait_loaded(editor->panel());
        plot(editor->panel())->setFocus();

        for (int to : {1, 2, 3, 2}) {
            QTest::keyClick(plot(editor->panel()),
                            to > app->selected().value_or(-1) ? Qt::Key_Down : Qt::Key_Up);
            QCOMPARE(*editor->panel()->path(), files[to]);
            QCOMPARE(app->selected(), std::optional<RowKey>(to));
            QCOMPARE(*app_panel(*app)->path(), files[to]);
            QCOMPARE(app_status(*app)->text(),
                     QString("%1.wav · %1 of %2 recordings").arg(to + 1).arg(files.size()));
            QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(editor));
            wait_loaded(editor->panel());
            wait_loaded(app_panel(*app));
        }
        // The compact panel shows what the table's row holds, not what it held before.
        QCOMPARE(app_panel(*app)->path(), app->editors().path_of(editor));
    }

    // While a recording loads, its plot says so and nothing acts on it.
    void loading_holds_the_actions() {
        QTemporaryDir dir;
        const QStringList files = make_review_folder(dir);
        analyse(dir);
        show_main();
        app_table(*app)->setFocus();
        app_select(*app, 1); // 2.wav, flagged; no event is handled before the checks
        QVERIFY(app_panel(*app)->loading());
        QCOMPARE(plot(app_panel(*app))->message(), QString("Loading 0:02 of audio…"));
        QVERIFY(!app_panel(*app)->confirm_offered());
        QVERIFY(!app_panel(*app)->silence_offered(Side::Left));
        QVERIFY(!app_panel(*app)->silence_offered(Side::Right));
        QVERIFY(!part<Button>(app_panel(*app), "confirm")->isEnabled());
        QTest::keyClick(app_table(*app), Qt::Key_Return);
        QVERIFY(!app->session().state(files[1]).confirmed);
        QCOMPARE(app_status(*app)->text(),
                 QString("Nothing to confirm yet: the recording is still loading."));
        QVERIFY(!app_panel(*app)->nudge("in", -10));

        wait_loaded(app_panel(*app));
        QVERIFY(plot(app_panel(*app))->message().isEmpty());
        QVERIFY(app_panel(*app)->confirm_offered());
        QTest::keyClick(app_table(*app), Qt::Key_Return);
        QVERIFY(app->session().state(files[1]).confirmed);
    }

    // A failed preview: the plot says so, Up and Down go on from that row, and the
    // error leaves the status line when another row loads.
    void failed_preview_keeps_the_keyboard() {
        QTemporaryDir dir;
        const QStringList files = make_review_folder(dir);
        analyse(dir);
        show_main();
        select_row(0);
        plot(app_panel(*app))->setFocus();
        QVERIFY(QFile::remove(files[2]));
        QTest::keyClick(plot(app_panel(*app)), Qt::Key_Down);
        QTest::keyClick(plot(app_panel(*app)), Qt::Key_Down);
        QCOMPARE(app_current(*app), 2);
        wait_loaded(app_panel(*app));
        QVERIFY(!app_panel(*app)->path());
        QVERIFY(app_status(*app)->text().startsWith("3.wav · "));
        QCOMPARE(plot(app_panel(*app))->message(),
                 QString("3.wav could not be read. Choose another recording."));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(app_current(*app), 3);
        wait_loaded(app_panel(*app));
        QCOMPARE(*app_panel(*app)->path(), files[3]);
        QVERIFY(!app_status(*app)->text().startsWith("3.wav"));
    }

    // Tab enters and leaves the table in one stop, and the focused table draws its frame
    // in the accent colour.
    void table_is_one_tab_stop_with_a_focus_frame() {
        QTemporaryDir dir;
        make_review_folder(dir);
        analyse(dir);
        show_main();
        select_row(1);
        app_table(*app)->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage focused = app_table(*app)->grab().toImage();
        const QColor frame = focused.pixelColor(1, focused.height() / 2);
        QCOMPARE(frame.name(), QString(ACCENT));
        QTest::keyClick(app_table(*app), Qt::Key_Tab);
        QVERIFY(!app_table(*app)->hasFocus());
        QCOMPARE(app_current(*app), 1);
        QApplication::processEvents();
        const QImage unfocused = app_table(*app)->grab().toImage();
        QVERIFY(unfocused.pixelColor(1, unfocused.height() / 2).name() != QString(ACCENT));
    }

    // "Saved for export" waits until the panel shows the audio it describes.
    void saved_for_export_when_shown() {
        QTemporaryDir dir;
        const QStringList files = make_review_folder(dir);
        analyse(dir);
        show_main();
        select_row(0);
        const Analysis a = *app->session().rows().at(0).analysis;
        SampleBuffer section{16000, 1, std::vector<std::int16_t>(32000, 1)};
        const SilenceEdit edit(Side::Left, 0, a.start, std::make_shared<const SampleBuffer>(section),
                               audio_digest(read_audio(files[0])), "/d/9.wav", 0, 32000, 16000);
        // Made on the session alone: the panel hears of it and reads the new audio.
        app->session().set_room_tone(files[0], Side::Left, edit);
        QVERIFY(app_panel(*app)->replacing());
        wait_loaded(app_panel(*app));
        app->undo_edit(files[0]);
        QVERIFY(app_panel(*app)->replacing());
        QCOMPARE(app_status(*app)->text(), QString("1.wav · preparing the new audio…"));
        wait_loaded(app_panel(*app));
        QCOMPARE(app_status(*app)->text(), QString("1.wav · last edit undone. Saved for export."));
        QCOMPARE(plot(app_panel(*app))->frames(), qint64(24000));
    }

    // The picker hands the keyboard back to the plot after a choice.
    void picker_hands_focus_back() {
        QTemporaryDir dir;
        const QStringList files = make_review_folder(dir);
        analyse(dir);
        show_main();
        select_row(0);
        auto* picker = part<QComboBox>(app_panel(*app), "mode");
        picker->setFocus();
        picker->setCurrentIndex(1);
        emit picker->activated(1);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(plot(app_panel(*app))));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(app_current(*app), 1);
        QVERIFY(app_panel(*app)->spectral());
    }

    // A keyboard-only review of the sample folder: the filter chosen with a focused
    // button, one boundary fixed with the nudge keys, Return to confirm, Down past what
    // cannot be confirmed. No recording flagged for its boundaries is left.
    void keyboard_review_of_the_sample_folder() {
        QTemporaryDir dir;
        write_sample_folder(dir.path(), 24);
        analyse(dir);
        QCOMPARE(int(app->session().rows().size()), 24);
        show_main();
        app_button(*app, "showReview")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(app_button(*app, "showReview"), Qt::Key_Return);
        QCOMPARE(app->table_filter().mode(), RecordingFilter::Mode::Review);
        QTest::keyClick(app_button(*app, "showReview"), Qt::Key_Tab);
        app_table(*app)->setFocus(Qt::TabFocusReason);
        int flagged = 0;
        for (const auto& [key, r] : app->session().rows())
            if (r.analysis && confirmable(*r.analysis)) ++flagged;
        QVERIFY(flagged >= 3);

        bool fixed = false;
        int idle = 0;
        int confirmed = 0;
        for (int round = 0; round < 200 && idle <= 24; ++round) {
            wait_loaded(app_panel(*app));
            QVERIFY(app_panel(*app)->path());
            const QString path = *app_panel(*app)->path();
            if (app_panel(*app)->confirm_offered()) {
                if (!fixed) {
                    // IN 10 ms earlier three times, then OUT 100 ms later: four steps.
                    const Analysis a = *app_panel(*app)->analysis();
                    for (int i = 0; i < 3; ++i)
                        QTest::keyClick(app_table(*app), Qt::Key_A);
                    QTest::keyClick(app_table(*app), Qt::Key_L, Qt::ShiftModifier);
                    const qint64 ten = a.rate / 100;
                    const Selection now = *app->session().state(path).selection;
                    QCOMPARE(now.first, std::max<qint64>(0, a.start - 3 * ten));
                    QCOMPARE(now.second,
                             std::min<qint64>(a.end + 10 * ten, qint64(a.duration * a.rate + 0.5)));
                    QCOMPARE(int(app->session().state(path).undo.size()), 4);
                    fixed = true;
                }
                QTest::keyClick(app_table(*app), Qt::Key_Return);
                QVERIFY(app->session().state(path).confirmed);
                ++confirmed;
                idle = 0;
                continue;
            }
            QTest::keyClick(app_table(*app), Qt::Key_Return);
            QVERIFY2(app_status(*app)->text().startsWith("Nothing to confirm"),
                     qPrintable(app_status(*app)->text()));
            const int at = app_current(*app);
            QTest::keyClick(app_table(*app), Qt::Key_Down);
            if (app_current(*app) == at) QTest::keyClick(app_table(*app), Qt::Key_Home, Qt::ControlModifier);
            ++idle;
        }
        QVERIFY(fixed);
        QCOMPARE(confirmed, flagged);
        for (const auto& [key, r] : app->session().rows())
            if (r.analysis) QVERIFY2(!confirmable(*r.analysis), qPrintable(r.analysis->name));
        QVERIFY(messages.isEmpty());
    }
};

QTEST_MAIN(TestKeyboardReview)
#include "tst_keyboard_review.moc"
