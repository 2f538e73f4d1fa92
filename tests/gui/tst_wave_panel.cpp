/*
 * Drives the editor's WavePanel and WaveWindow through their child widgets and signals, and checks
 * texts, button states, focus, playback and background loading. Panels get short buffers of one
 * constant value and analyses from AnalysisBuilder, so the expected frames and times can be worked
 * out by hand at 16 kHz. Tests of playback share one Playback over a silent backend, declared
 * before the panels that point to it so that it outlives them. Tests of background work hold a
 * worker behind a Gate, check the waiting state, release it and let QTRY checks run the event loop
 * until the result arrives.
 */
#include "analysis_builder.h"
#include "gui/audition/audition.h"
#include "gui/editor/editor_window.h"
#include "gui/editor/wave_panel.h"
#include "gui/editor/waveform.h"
#include "gui/look/ui.h"
#include "gui/playback/playback.h"
#include "widget_parts.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <future>

using namespace pelmora;
using pelmora::test::AnalysisBuilder;
using pelmora::test::only;
using pelmora::test::part;

namespace {

// Stands in for the sound device, so the transport can be started and stopped without audio
// hardware. position() gives the same answer each time, so no progress ever comes from the device
// itself.
struct SilentOutput final : AudioBackend {
    bool open = false;
    void start(const SampleBuffer&, int, qint64) override { open = true; }
    std::pair<qint64, bool> position() override { return {0, false}; }
    void pause() override {}
    void resume() override {}
    void close() override { open = false; }
};

// Each call allocates a new buffer, so two calls with equal arguments give different pointers.
// Tests that compare samples() therefore keep the returned pointer and check for that very buffer,
// not for equal contents. Pass another value where two recordings should differ in content.
SharedSamples tone(qint64 frames, std::int16_t value = 1000) {
    return std::make_shared<const SampleBuffer>(
        SampleBuffer{16000, 1, std::vector<std::int16_t>(std::size_t(frames), value)});
}

// Recording 7 of a made-up folder: one second at 16 kHz, its sentence in the middle half.
const AnalysisBuilder SEVEN = AnalysisBuilder("7.wav").format(16000).seconds(1.0).sentence(4000, 12000);

// The donor range is frames 0 to 16000 at 16000 frames a second, which the panel shows as
// "0.000–1.000s · 1.00s continuous". Only the file name of the donor path appears in that text.
SilenceEdit edit(Side side, qint64 start, qint64 end) {
    return SilenceEdit(side, start, end, tone(16000, 3), "d", "/donors/12.wav", 0, 16000, 16000);
}

// Records what an editor window asks of its owner.
struct Host final : EditorHost, EditDoor {
    // Requests are logged as a word and the path, in order of arrival, so one comparison covers
    // what was asked, for which recording and how often.
    QStringList calls;
    // Stays null until a test sets it; shared_player() hands it to the window, so set it before
    // constructing one.
    Playback* player = nullptr;
    void open_in_audition(QString p) override { calls << "audition " + p; }
    void confirm(QString p) override { calls << "confirm " + p; }
    void find_room_tone(QString p, Side side) override { calls << "silence " + side_name(side) + " " + p; }
    void reset_room_tone(QString p) override { calls << "reset " + p; }
    void undo(QString p) override { calls << "undo " + p; }
    void neighbour(QString p, int direction) override {
        calls << QStringLiteral("neighbour %1 ").arg(direction) + p;
    }
    // The host is its own EditDoor, so requests made through either interface end up in the same
    // list.
    EditDoor& edits() override { return *this; }
    Playback* shared_player() const override { return player; }
    void announce_audio_changed(QString p) override { calls << "changed " + p; }
};

// Holds a loading worker until the test lets it go, and always lets it go in the end so
// that no thread stays blocked past a failing test.
struct Gate {
    std::promise<void> promise;
    // A shared future can be copied into several sources, and each copy may be waited on from its
    // own thread.
    std::shared_future<void> opened = promise.get_future().share();
    bool open = false;
    // Safe to call twice: a second set_value() on the same promise would throw, and the destructor
    // calls this again after a test has released the gate itself.
    void release() {
        if (!open) promise.set_value();
        open = true;
    }
    // Declare a Gate after its panel. Locals are destroyed in reverse order, so the worker is let
    // go before the panel is torn down, even when a failed check returns early.
    ~Gate() { release(); }
};

// Both the future and the samples are captured by value, since the source runs on a worker and may
// outlast the caller's locals. The source thus keeps the buffer alive until it is destroyed
// itself.
SampleSource held(const std::shared_future<void>& opened, SharedSamples samples) {
    return [opened, samples] {
        opened.wait();
        return samples;
    };
}

} // namespace

// Qt Test runs each private slot as a test of its own. A slot ending in _data fills the table of
// rows for the slot of the same name, which then runs once per row.
class TestWavePanel : public QObject {
    Q_OBJECT
  private slots:
    // The rows sit on the edges of the volume rules: 999 is flagged but 1,000 is kept, and 23,000
    // is kept but 23,001 is reduced. 2,500 lies in the band that is raised, while 4,000 is left
    // alone again.
    void volume_texts_data() {
        QTest::addColumn<int>("peak");
        QTest::addColumn<bool>("detected");
        QTest::addColumn<QString>("text");
        QTest::newRow("1,000") << 1000 << true << "Selected peak 1,000. Volume kept under your rules.";
        QTest::newRow("2,500")
            << 2500 << true
            << "Selected peak 2,500 → target 4,500–6,500 on export. Silence edits, if chosen, are "
               "applied on export.";
        QTest::newRow("4,000") << 4000 << true << "Selected peak 4,000. Volume kept under your rules.";
        QTest::newRow("23,000") << 23000 << true << "Selected peak 23,000. Volume kept under your rules.";
        QTest::newRow("23,001") << 23001 << true
                                << "Selected peak 23,001 → reduce to a random 15,000–23,000 on export.";
        QTest::newRow("999") << 999 << true
                             << "Selected peak 999 is below 1,000. No boost; this recording will be flagged.";
        // A peak of 30000 would call for a reduction, so this row shows that a missing sentence
        // takes precedence over the peak.
        QTest::newRow("not detected")
            << 30000 << false
            << "No reliable sentence detected. Drag both handles to choose a region for review.";
    }
    void volume_texts() {
        QFETCH(int, peak);
        QFETCH(bool, detected);
        QFETCH(QString, text);
        WavePanel full;
        full.load("/x/7.wav", tone(16000), SEVEN.peak(peak).detected(detected));
        QCOMPARE(part<QLabel>(&full, "note")->text(), text);
        // The plot's tooltip repeats the note and adds the mouse and keyboard hints on the next
        // line.
        QVERIFY(only<Waveform>(&full)->toolTip().startsWith(text + "\nClick to seek; Space to play/pause."));
    }

    void review_line_and_confirm() {
        const QStringList three{"A first reason.", "A second reason.", "A third reason."};
        // The second constructor argument selects the compact form, which hides the note and
        // review lines and moves the reasons into the title's tooltip.
        WavePanel full, compact({}, true);
        // isVisible() is false for children of a window that has not been shown, so both panels
        // must be shown before the checks below mean anything.
        full.show();
        compact.show();
        for (WavePanel* p : {&full, &compact})
            p->load("/x/7.wav", tone(16000), SEVEN.peak(5000).review(three));
        // Only the first reason is spelled out; the suffix counts the rest, so three reasons give
        // "+2 more".
        QCOMPARE(part<QLabel>(&full, "review")->text(),
                 QString("Needs review · A first reason. (+2 more; hover for details)"));
        QVERIFY(part<QLabel>(&full, "review")->isVisible());
        QVERIFY(!part<QLabel>(&compact, "review")->isVisible());
        QVERIFY(!part<QLabel>(&compact, "note")->isVisible());
        QCOMPARE(part<QLabel>(&compact, "title")->toolTip(), three.join('\n'));
        QVERIFY(part<Button>(&compact, "confirm")->isVisible());
        full.set_analysis(SEVEN.peak(5000).review({"Only one."}));
        // With a single reason there is nothing left to count, and the suffix is dropped.
        QCOMPARE(part<QLabel>(&full, "review")->text(), QString("Needs review · Only one."));
        // A low peak alone flags the recording but offers no confirmation.
        full.set_analysis(SEVEN.peak(800));
        QVERIFY(!part<Button>(&full, "confirm")->isVisible());
        QVERIFY(part<QLabel>(&full, "review")->isVisible());
        QCOMPARE(part<QLabel>(&full, "title")->toolTip(),
                 QString("Sentence peak is below 1,000; check the recording."));
    }

    void silence_buttons_follow_the_selection() {
        WavePanel p;
        // The sentence covers the whole recording, frames 0 to 16000, so nothing lies before IN or
        // after OUT to replace and both buttons are disabled.
        p.load("/x/7.wav", tone(16000), SEVEN.peak(5000).sentence(0, 16000));
        QVERIFY(!part<Button>(&p, "silenceLeft")->isEnabled());
        QVERIFY(!part<Button>(&p, "silenceRight")->isEnabled());
        // Back to the sentence at 4000 to 12000, which leaves 4000 frames on each side.
        p.set_analysis(SEVEN.peak(5000));
        QVERIFY(part<Button>(&p, "silenceLeft")->isEnabled());
        QVERIFY(part<Button>(&p, "silenceRight")->isEnabled());
        // This panel is never shown, so the test asks whether the button would be visible inside
        // it; isVisible() would be false either way.
        QVERIFY(!part<Button>(&p, "resetSilence")->isVisibleTo(&p));
        EditsMap m;
        // The two edits fill exactly the stretches outside the sentence: 12000 to 16000 after OUT
        // and 0 to 4000 before IN.
        m.set(Side::Right, edit(Side::Right, 12000, 16000));
        m.set(Side::Left, edit(Side::Left, 0, 4000));
        p.set_edits(m);
        QCOMPARE(part<Button>(&p, "silenceLeft")->text(), QString("Silence ✓"));
        QVERIFY(part<Button>(&p, "silenceLeft")
                    ->toolTip()
                    .startsWith("Preview replacement: 12.wav · 0.000–1.000s · 1.00s continuous\n"));
        QCOMPARE(part<QLabel>(&p, "silenceEdits")->text(),
                 QString("After OUT: 12.wav · 0.000–1.000s · 1.00s continuous   ·   Before IN: "
                         "12.wav · 0.000–1.000s · 1.00s continuous"));
        QVERIFY(part<Button>(&p, "resetSilence")->isVisibleTo(&p));
        p.set_editable(false); // busy
        // Edits that arrive while the panel is held refresh the texts but must not enable the
        // buttons again.
        p.set_edits(m);
        QVERIFY(!part<Button>(&p, "silenceLeft")->isEnabled());
        QVERIFY(!part<Button>(&p, "resetSilence")->isEnabled());
        // An undo step exists, yet the button stays disabled while the panel is held. The tooltip
        // still takes up the shortcut.
        p.set_undo(true, "Ctrl+Z");
        QVERIFY(!part<Button>(&p, "undo")->isEnabled());
        QCOMPARE(part<Button>(&p, "undo")->toolTip(),
                 QString("Undo the last edit for this recording (Ctrl+Z)"));
    }

    void range_and_clock() {
        WavePanel p;
        p.load("/x/7.wav", tone(16000), SEVEN.peak(5000));
        // Frames are divided by the rate of 16000: 4000 gives 0.250s, 12000 gives 0.750s, and the
        // 8000 between them 0.500s.
        QCOMPARE(part<QLabel>(&p, "range")->text(),
                 QString("IN  0.250s     OUT  0.750s     ·     0.500s selected"));
        QVERIFY(part<QLabel>(&p, "zoom")->text().startsWith("Time 1.0× · ±"));
        QCOMPARE(WavePanel::clock_text(0), QString("0:00.000"));
        QCOMPARE(WavePanel::clock_text(3.25), QString("0:03.250"));
        // Whole minutes are split off and the seconds padded to two digits, so 65 seconds read
        // 1:05.000.
        QCOMPARE(WavePanel::clock_text(65), QString("1:05.000"));
        // Clearing brings back the placeholder texts and disables the buttons that need a
        // recording.
        p.clear();
        QCOMPARE(part<QLabel>(&p, "title")->text(), QString("Sentence selection"));
        QCOMPARE(part<QLabel>(&p, "range")->text(),
                 QString("Drag the IN and OUT handles to choose the sentence."));
        QVERIFY(!part<Button>(&p, "play")->isEnabled());
        QVERIFY(!part<Button>(&p, "fullScreen")->isEnabled());
    }

    void signals_carry_the_path() {
        WavePanel p;
        p.load("/x/7.wav", tone(16000), SEVEN.peak(5000));
        QSignalSpy silence(&p, &WavePanel::silenceRequested);
        QSignalSpy undo(&p, &WavePanel::undoRequested);
        // The undo button has to be enabled first, because a click on a disabled button emits
        // nothing.
        p.set_undo(true);
        QTest::mouseClick(part<Button>(&p, "silenceRight"), Qt::LeftButton);
        QTest::mouseClick(part<Button>(&p, "undo"), Qt::LeftButton);
        QCOMPARE(silence.count(), 1);
        QCOMPARE(silence[0][0].toString(), QString("/x/7.wav"));
        // The side is carried as a Side value inside the signal's QVariant, not as text or a
        // number.
        QCOMPARE(silence[0][1].value<Side>(), Side::Right);
        QCOMPARE(undo.count(), 1);
    }

    // A receiver that loads another recording into the panel while it handles a request
    // (as a filter change does) still sees the path it was asked about.
    void requests_keep_their_path_when_the_panel_reloads() {
        WavePanel p;
        p.load("/x/7.wav", tone(16000), SEVEN.peak(5000).review({"A reason."}));
        QStringList seen;
        // The path is noted after the reload on purpose: the argument must still name the old
        // recording once the panel has moved on to another.
        connect(&p, &WavePanel::confirmRequested, &p, [&](QString path) {
            p.load("/x/8.wav", tone(16000), SEVEN.peak(5000));
            seen << path;
        });
        connect(&p, &WavePanel::undoRequested, &p, [&](QString path) {
            p.clear();
            seen << path;
        });
        p.set_undo(true);
        QTest::mouseClick(part<Button>(&p, "confirm"), Qt::LeftButton);
        QCOMPARE(seen, QStringList{"/x/7.wav"});
        // The confirm handler left 8.wav in the panel, so this request names that one. The click
        // also needs the undo button to have stayed enabled across the load.
        QTest::mouseClick(part<Button>(&p, "undo"), Qt::LeftButton);
        QCOMPARE(seen, (QStringList{"/x/7.wav", "/x/8.wav"}));
    }

    void handle_released_in_place_is_no_edit() {
        QStringList calls;
        // The panel calls this when the user has changed the selection with a handle; the counts
        // below show when it does and when it does not.
        WavePanel p([&](QString path, qint64 start, qint64 end, SharedSamples) {
            calls << QString("%1 %2 %3").arg(path).arg(start).arg(end);
        });
        p.resize(900, 500);
        p.show();
        // The plot needs its final size before x_for() can turn a frame into a pixel that the
        // mouse events will really hit.
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        p.load("/x/7.wav", tone(16000), SEVEN.peak(5000));
        // Finds the IN handle on screen. The position is rounded because the simulated clicks take
        // whole pixels.
        const int x = int(std::lround(only<Waveform>(&p)->x_for(double(only<Waveform>(&p)->start()))));
        const QPoint at(x, only<Waveform>(&p)->height() / 2);
        QTest::mousePress(only<Waveform>(&p), Qt::LeftButton, {}, at);
        QTest::mouseRelease(only<Waveform>(&p), Qt::LeftButton, {}, at);
        // Press and release on the same pixel moves nothing, so no edit is reported and the note
        // keeps its text. Otherwise a mere click on a handle would count as a manual selection.
        QVERIFY(calls.isEmpty());
        QCOMPARE(part<QLabel>(&p, "note")->text(),
                 QString("Selected peak 5,000. Volume kept under your rules."));

        // A real drag still reports.
        QTest::mousePress(only<Waveform>(&p), Qt::LeftButton, {}, at);
        // The move is built by hand so that it lists the left button as held while naming no
        // button as its cause, which is how Qt describes a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(40, 0)),
                         only<Waveform>(&p)->mapToGlobal(QPointF(at + QPoint(40, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(only<Waveform>(&p), &move);
        QTest::mouseRelease(only<Waveform>(&p), Qt::LeftButton, {}, at + QPoint(40, 0));
        // The drag gives one report in total, not one for the move and another for the release.
        // The frames are left unchecked because they depend on the plot's width in pixels.
        QCOMPARE(calls.size(), 1);
        QVERIFY(calls[0].startsWith("/x/7.wav "));
    }

    void focus_returns_to_the_plot() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Adding the panel and button to the layout makes the window their parent, so they are
        // deleted with it.
        auto* p = new WavePanel;
        auto* after = new Button("Done");
        layout->addWidget(p);
        layout->addWidget(after);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // focusWidget() reports only focus in the active window, so the focus checks need this one
        // activated.
        QApplication::setActiveWindow(&window);
        p->load("/x/7.wav", tone(16000), SEVEN.peak(5000).review({"A reason."}));
        p->set_undo(true);

        // Confirm hides itself once the recording no longer needs review.
        part<Button>(p, "confirm")->setFocus();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(part<Button>(p, "confirm")));
        // Without review reasons the confirm button hides while it has the focus. Qt would
        // otherwise pass the focus to the next widget, so the panel has to send it to the plot.
        p->set_analysis(SEVEN.peak(5000));
        QVERIFY(!part<Button>(p, "confirm")->isVisible());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(only<Waveform>(p)));

        // Undo disables itself after the last step.
        part<Button>(p, "undo")->setFocus();
        p->set_undo(false);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(only<Waveform>(p)));

        // The room-tone button pressed from the keyboard is held while the new audio is
        // made: the keyboard goes back to the plot, not on to Reset or Undo.
        part<Button>(p, "silenceLeft")->setFocus();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(part<Button>(p, "silenceLeft")));
        Gate gate;
        // The gate keeps the replacement unfinished, so the button stays disabled long enough for
        // the focus to be checked.
        p->replace_later(held(gate.opened, tone(20000)), SEVEN.peak(5000).sentence(8000, 16000), EditsMap{});
        QVERIFY(!part<Button>(p, "silenceLeft")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(only<Waveform>(p)));
        gate.release();
        // Wait until the new audio is in place; its arrival changes button states and could
        // disturb the Tab check.
        QTRY_VERIFY(!p->loading());

        // Tab still walks the chain as usual.
        part<Button>(p, "undo")->setEnabled(true);
        part<Button>(p, "undo")->setFocus();
        QTest::keyClick(part<Button>(p, "undo"), Qt::Key_Tab);
        // Leaving an enabled button with Tab is an ordinary move and must not be caught by the
        // return to the plot.
        QVERIFY(QApplication::focusWidget() != static_cast<QWidget*>(only<Waveform>(p)));
    }

    void one_transport_for_every_panel() {
        Playback player(nullptr, std::make_unique<SilentOutput>());
        // Both panels point at the same player, so starting or loading in one has to show in the
        // other.
        WavePanel a({}, true, &player), b({}, false, &player);
        a.load("/x/1.wav", tone(16000), SEVEN.peak(5000));
        b.load("/x/2.wav", tone(16000, 7), SEVEN.peak(5000));
        // Only the panel whose recording is playing turns its button to Pause and may show a
        // playhead.
        b.toggle_play();
        QCOMPARE(part<Button>(&b, "play")->text(), QString("Pause"));
        QCOMPARE(part<Button>(&a, "play")->text(), QString("▶ Play"));
        QVERIFY(!only<Waveform>(&a)->playhead());
        a.load("/x/3.wav", tone(8000), SEVEN.peak(5000)); // takes the transport: b stops
        QCOMPARE(player.state(), Playback::State::stopped);
        QCOMPARE(part<Button>(&b, "play")->text(), QString("▶ Play"));
        // The mode survives clearing.
        part<QComboBox>(&a, "mode")->setCurrentIndex(1);
        a.clear();
        QCOMPARE(part<QComboBox>(&a, "mode")->currentIndex(), 1);
        QCOMPARE(only<Waveform>(&a)->mode(), Waveform::Mode::spectral);
    }

    void space_only_with_focus_inside() {
        Playback player(nullptr, std::make_unique<SilentOutput>());
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit;
        auto* p = new WavePanel({}, true, &player);
        layout->addWidget(field);
        layout->addWidget(p);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        p->load("/x/1.wav", tone(16000), SEVEN.peak(5000));
        field->setFocus();
        // While the text field has the focus, Space belongs to the text and must not start
        // playback.
        QTest::keyClick(field, Qt::Key_Space);
        QCOMPARE(player.state(), Playback::State::stopped);
        only<Waveform>(p)->setFocus();
        QTest::keyClick(only<Waveform>(p), Qt::Key_Space);
        QCOMPARE(player.state(), Playback::State::playing);
    }

    void editor_window_lifecycle() {
        Playback player(nullptr, std::make_unique<SilentOutput>());
        Host host;
        host.player = &player;
        QWidget owner;
        // The window is made on the heap because it deletes itself on closing. Do not delete it
        // here as well.
        auto* w = new WaveWindow(&owner, &host, "/x/7.wav", tone(16000), SEVEN.peak(5000), {});
        QCOMPARE(w->windowTitle(), QString("7.wav • Pelmora"));
        QCOMPARE(part<QLabel>(w->panel(), "title")->text(),
                 QString("7.wav")); // at once, while the recording loads
        QTRY_VERIFY(!w->panel()->loading());
        QCOMPARE(only<Waveform>(w->panel())->frames(), qint64(16000));
        QCOMPARE(w->size(), QSize(1120, 650));
        QCOMPARE(w->minimumSize(), QSize(700, 450));
        QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
        // The sentence starts at frame 4000, so there is room before IN and the button is enabled.
        // Comparing the whole list also shows that opening the window asked nothing of the host.
        QTest::mouseClick(part<Button>(w->panel(), "silenceLeft"), Qt::LeftButton);
        QCOMPARE(host.calls, QStringList{"silence left /x/7.wav"});

        // This pointer turns null when the window is deleted, so it can be tested after w itself
        // would dangle.
        QPointer<WaveWindow> alive(w);
        w->toggle_fullscreen();
        QCOMPARE(part<Button>(w->panel(), "fullScreen")->text(), QString("Exit full screen"));
        w->close(); // a close request in full screen only leaves it
        QVERIFY(alive);
        QCOMPARE(part<Button>(w->panel(), "fullScreen")->text(), QString("Full screen"));
        QTest::mouseClick(part<Button>(w->panel(), "fullScreen"), Qt::LeftButton);
        QVERIFY(w->isFullScreen());
        // Escape works in two steps: in full screen it only leaves that state, and in the normal
        // window, further down, it closes the editor.
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(alive);
        QVERIFY(!w->isFullScreen());

        w->panel()->toggle_play();
        QCOMPARE(player.state(), Playback::State::playing);
        QTest::keyClick(w, Qt::Key_Escape);
        // Deletion on close is deferred to the event loop, so it has to be waited for.
        QTRY_VERIFY(!alive);
        QCOMPARE(player.state(), Playback::State::stopped);
        // Closing stops the window's own playback and tells the host as its last call.
        QCOMPARE(host.calls.last(), QString("changed /x/7.wav"));
    }

    // While a recording loads the panel shows its name over an empty plot and offers
    // nothing to play; when it arrives it is shown and selected on the transport with
    // the identity worked out on the worker.
    void loads_in_the_background() {
        Playback player(nullptr, std::make_unique<SilentOutput>());
        WavePanel p({}, true, &player);
        Gate gate;
        const SharedSamples samples = tone(16000, 3);
        p.load_later("/x/7.wav", held(gate.opened, samples), SEVEN.peak(5000));
        QVERIFY(p.loading());
        QCOMPARE(part<QLabel>(&p, "title")->text(), QString("7.wav"));
        QCOMPARE(*p.path(), QString("/x/7.wav"));
        QVERIFY(!only<Waveform>(&p)->loaded());
        QVERIFY(only<Waveform>(&p)->awaiting()); // an empty plot, without the invitation to select
        QVERIFY(!part<Button>(&p, "play")->isEnabled());
        // The transport is not given a recording before there is audio to play.
        QVERIFY(!player.path());
        gate.release();
        QTRY_VERIFY(!p.loading());
        QVERIFY(!only<Waveform>(&p)->awaiting());
        // The plot holds the very buffer the source returned, not a copy.
        QCOMPARE(only<Waveform>(&p)->samples(), samples);
        QCOMPARE(only<Waveform>(&p)->start(), qint64(4000));
        QVERIFY(!only<Waveform>(&p)->maximum().empty());
        QVERIFY(part<Button>(&p, "play")->isEnabled());
        QCOMPARE(*player.path(), QString("/x/7.wav"));
        QCOMPARE(player.digest(), samples->identity());
        QVERIFY(part<QLabel>(&p, "range")->text().startsWith("IN  0.250s"));
    }

    // A result that arrives after another recording was asked for, or after the panel
    // was cleared or loaded directly, is dropped.
    void stale_load_is_dropped_data() {
        QTest::addColumn<QString>("then");
        QTest::newRow("another recording") << "load_later";
        QTest::newRow("cleared") << "clear";
        QTest::newRow("loaded directly") << "load";
    }
    void stale_load_is_dropped() {
        QFETCH(QString, then);
        Playback player(nullptr, std::make_unique<SilentOutput>());
        WavePanel p({}, true, &player);
        Gate gate;
        p.load_later("/x/1.wav", held(gate.opened, tone(16000, 1)), SEVEN.peak(5000));
        // Shorter than the first recording, so the sentence used with it, 1000 to 6000, must fit
        // into 8000 frames.
        const SharedSamples second = tone(8000, 2);
        if (then == "load_later") {
            // This source is not gated and finishes while the first worker is still blocked.
            // loading() must turn false then, as it speaks for the newest request and not for
            // workers left behind.
            p.load_later(
                "/x/2.wav", [second] { return second; }, SEVEN.peak(5000).sentence(1000, 6000));
            QTRY_VERIFY(!p.loading());
        } else if (then == "clear") {
            p.clear();
        } else {
            p.load("/x/2.wav", second, SEVEN.peak(5000).sentence(1000, 6000));
        }
        // Counted once the second request has settled, so the one further job can only be the
        // stale load.
        const int before = p.finished_jobs();
        gate.release();
        QTRY_COMPARE(p.finished_jobs(), before + 1);
        // Gives the panel an explicit chance to take up the stale result. Without this the checks
        // below could pass merely because it had not looked yet.
        p.poll_loading();
        QVERIFY(!p.loading());
        if (then == "clear") {
            QVERIFY(!p.path());
            QVERIFY(!only<Waveform>(&p)->loaded());
            QCOMPARE(part<QLabel>(&p, "title")->text(), QString("Sentence selection"));
            QVERIFY(!player.path());
        } else {
            QCOMPARE(*p.path(), QString("/x/2.wav"));
            QCOMPARE(part<QLabel>(&p, "title")->text(), QString("2.wav"));
            // The pointer and the sentence's end are checked as well as the title, since a stale
            // result might replace the audio and leave the name alone.
            QCOMPARE(only<Waveform>(&p)->samples(), second);
            QCOMPARE(only<Waveform>(&p)->end(), qint64(6000));
            QCOMPARE(*player.path(), QString("/x/2.wav"));
            QCOMPARE(player.samples(), second);
        }
    }

    // New audio for the recording shown (a room-tone edit, its reset, an undo): the plot
    // keeps the audio it has, with the handles and edit buttons held, and takes the new
    // one when it arrives, the view following the sentence and the transport the buffer.
    void replaces_in_the_background() {
        Playback player(nullptr, std::make_unique<SilentOutput>());
        WavePanel p({}, false, &player);
        const SharedSamples shown = tone(16000);
        p.load("/x/7.wav", shown, SEVEN.peak(5000));
        Waveform* w = only<Waveform>(&p);
        // The view starts at frame 2000 and spans 8000, which puts IN, at 4000, 2000 frames from
        // the left edge.
        w->view(2000, 8000);
        Gate gate;
        // One second of room tone before IN in place of the 4,000 frames there were.
        const SharedSamples longer = tone(28000);
        // Replacing 4000 frames with 16000 adds 12000, so the length goes from 16000 to 28000 and
        // the sentence from 4000–12000 to 16000–24000.
        const Analysis edited = SEVEN.peak(5000).sentence(16000, 24000);
        p.replace_later(held(gate.opened, longer), edited, EditsMap{});
        QVERIFY(p.replacing());
        QVERIFY(p.loading());
        QCOMPARE(w->samples(), shown);
        QCOMPARE(w->start(), qint64(4000)); // the handles stay on the audio they are over
        // Handles moved now would set frames of the old audio, which no longer fit once the longer
        // buffer arrives.
        QVERIFY(!w->editable());
        QVERIFY(!part<Button>(&p, "silenceLeft")->isEnabled());
        p.set_editable(true); // a job ending meanwhile does not free them early
        QVERIFY(!w->editable());
        QVERIFY(part<Button>(&p, "play")->isEnabled()); // the old audio still plays
        gate.release();
        QTRY_VERIFY(!p.loading());
        QVERIFY(!p.replacing());
        QCOMPARE(w->samples(), longer);
        QCOMPARE(w->start(), qint64(16000));
        // IN keeps its place on screen: it was 2000 frames from the left edge, so the view now
        // starts at 16000 − 2000 = 14000 with its span unchanged.
        QCOMPARE(w->left(), 14000.0);
        QCOMPARE(w->span(), 8000.0);
        QVERIFY(w->editable());
        QVERIFY(part<Button>(&p, "silenceLeft")->isEnabled());
        QVERIFY(part<QLabel>(&p, "range")->text().startsWith("IN  1.000s"));
        // The transport must change buffers together with the plot, or Play would still give the
        // old audio.
        QCOMPARE(player.samples(), longer);
        QCOMPARE(player.digest(), longer->identity());
    }

    // A replacement overtaken by the next one (two quick undos) and finished after it
    // lets its audio go by itself, without waiting for another load to poll it away.
    void overtaken_replacement_lets_its_audio_go() {
        WavePanel p({}, true);
        p.load("/x/7.wav", tone(16000), SEVEN.peak(5000));
        Gate gate;
        // A weak pointer watches the buffer without keeping it alive.
        std::weak_ptr<const SampleBuffer> overtaken;
        {
            // The inner scope drops the test's own reference, leaving the buffer to the source and
            // whatever the panel made from it.
            const SharedSamples first = tone(20000);
            overtaken = first;
            p.replace_later(held(gate.opened, first), SEVEN.peak(5000).sentence(8000, 16000), EditsMap{});
        }
        const SharedSamples newest = tone(24000);
        p.replace_later([newest] { return newest; }, SEVEN.peak(5000).sentence(12000, 20000), EditsMap{});
        QTRY_VERIFY(!p.loading());
        QCOMPARE(only<Waveform>(&p)->samples(), newest);
        gate.release();
        // No load or poll_loading() call comes before this check, so the panel has to release the
        // late result from the event loop alone.
        QTRY_VERIFY(overtaken.expired());
        QCOMPARE(only<Waveform>(&p)->samples(), newest);
    }

    // Only the newest replacement is shown; a failing one clears the panel and says why.
    void replacing_again_or_failing() {
        WavePanel p({}, true);
        QSignalSpy failed(&p, &WavePanel::loadFailed);
        p.load("/x/7.wav", tone(16000), SEVEN.peak(5000));
        Gate gate;
        p.replace_later(held(gate.opened, tone(20000)), SEVEN.peak(5000).sentence(8000, 16000), EditsMap{});
        const SharedSamples newest = tone(24000);
        p.replace_later([newest] { return newest; }, SEVEN.peak(5000).sentence(12000, 20000), EditsMap{});
        // Only the ungated replacement can finish while the gate is closed, so the first finished
        // job is the newest request.
        QTRY_COMPARE(p.finished_jobs(), 1);
        const int before = p.finished_jobs();
        gate.release();
        QTRY_COMPARE(p.finished_jobs(), before + 1);
        QTRY_VERIFY(!p.loading());
        QCOMPARE(only<Waveform>(&p)->samples(), newest);
        QCOMPARE(only<Waveform>(&p)->start(), qint64(12000));

        // The exception is thrown where the source runs, on a worker, and has to reach the panel's
        // thread as a loadFailed signal with the path and the text.
        p.replace_later([]() -> SharedSamples { throw Failure("Incomplete WAV data."); }, SEVEN.peak(5000),
                        EditsMap{});
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed[0][0].toString(), QString("/x/7.wav"));
        QCOMPARE(failed[0][1].toString(), QString("Incomplete WAV data."));
        QVERIFY(!p.path());
        QVERIFY(!p.replacing());
        // A failure must lift the hold on the handles too, or the next recording would open with
        // them locked.
        QVERIFY(only<Waveform>(&p)->editable());
    }

    // Panels showing one recording share one read of it, and one failure.
    void read_once_shares_the_result() {
        int reads = 0;
        const SharedSamples samples = tone(100);
        // The counter can be captured by reference without a lock because the source is called
        // directly on this thread.
        const SampleSource once = read_once([&reads, samples] {
            ++reads;
            return samples;
        });
        QCOMPARE(once(), samples);
        QCOMPARE(once(), samples);
        QCOMPARE(reads, 1);
        const SampleSource failing = read_once([&reads]() -> SharedSamples {
            ++reads;
            throw Failure("Cannot read the recording.");
        });
        // Calling twice shows that the failure is kept and thrown again, not answered by a second
        // read.
        for (int i = 0; i < 2; ++i) {
            try {
                failing();
                QFAIL("no failure");
            } catch (const Failure& f) {
                QCOMPARE(failure_text(f), QString("Cannot read the recording."));
            }
        }
        // One read for the successful source and one for the failing one, although each was called
        // twice.
        QCOMPARE(reads, 2);
    }

    void failed_load_clears_the_panel() {
        WavePanel p({}, true);
        // The spy is connected before the load starts, so the failure cannot slip past it.
        QSignalSpy failed(&p, &WavePanel::loadFailed);
        p.load_later(
            "/x/9.wav", []() -> SharedSamples { throw Failure("9.wav is not a 16-bit PCM WAV file."); },
            SEVEN.peak(5000));
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed[0][0].toString(), QString("/x/9.wav"));
        QCOMPARE(failed[0][1].toString(), QString("9.wav is not a 16-bit PCM WAV file."));
        QVERIFY(!p.path());
        QVERIFY(!p.loading());
        QCOMPARE(part<QLabel>(&p, "title")->text(), QString("Sentence selection"));
    }

    // Switching a loaded recording to spectral mode makes its spectrogram on a worker;
    // one made for a recording the panel no longer shows is dropped.
    void spectrogram_comes_later() {
        WavePanel p({}, true);
        p.load("/x/1.wav", tone(16000), SEVEN.peak(5000));
        part<QComboBox>(&p, "mode")->setCurrentIndex(1);
        QCOMPARE(only<Waveform>(&p)->mode(), Waveform::Mode::spectral);
        // Still empty right after the switch, because the image is made on a worker and the plot
        // shows its new mode without waiting for it.
        QVERIFY(only<Waveform>(&p)->spectrum().isNull());
        part<QComboBox>(&p, "mode")->setCurrentIndex(0); // back and forth while it is made: made once
        part<QComboBox>(&p, "mode")->setCurrentIndex(1);
        QCOMPARE(p.spectra_pending(), 1);
        QTRY_VERIFY(!only<Waveform>(&p)->spectrum().isNull());
        // The width is one column plus one for each full 128 frames: 1 + 16000 / 128 = 126.
        QCOMPARE(only<Waveform>(&p)->spectrum().size(), QSize(1 + 16000 / 128, 513));

        // Leave spectral mode before loading 2.wav; a direct load in that mode makes the
        // spectrogram at once, and there would be no background job to overtake.
        part<QComboBox>(&p, "mode")->setCurrentIndex(0);
        p.load("/x/2.wav", tone(8000), SEVEN.peak(5000).sentence(1000, 6000));
        const int before = p.finished_jobs();
        part<QComboBox>(&p, "mode")->setCurrentIndex(1);
        p.load("/x/3.wav", tone(4000),
               SEVEN.peak(5000).sentence(1000, 3000)); // made at once, in spectral mode
        // The cache key identifies this particular image, so a late replacement is noticed even if
        // it looked the same.
        const qint64 shown = only<Waveform>(&p)->spectrum().cacheKey();
        QTRY_COMPARE(p.finished_jobs(), before + 1);
        p.poll_loading();
        QCOMPARE(only<Waveform>(&p)->spectrum().cacheKey(), shown);
        // Integer division drops the remainder: 4000 / 128 is 31, giving 32 columns, where the
        // 8000 frames of 2.wav would give 63.
        QCOMPARE(only<Waveform>(&p)->spectrum().width(), 1 + 4000 / 128);
    }

    // Two panels showing one buffer (the main window's and an editor's) share one
    // spectrogram, made once on their workers; another buffer, even of equal samples,
    // has its own; once no panel shows it, the next request makes it anew.
    void panels_share_one_spectrogram() {
        const SharedSamples samples = tone(16000);
        WavePanel a({}, true), b({}, false);
        for (WavePanel* p : {&a, &b}) {
            part<QComboBox>(p, "mode")->setCurrentIndex(1);
            // Both sources return the same pointer, and sharing goes by that buffer. Spectral mode
            // is chosen beforehand, so the image is ready when loading ends.
            p->load_later(
                "/x/1.wav", [samples] { return samples; }, SEVEN.peak(5000));
        }
        QTRY_VERIFY(!a.loading() && !b.loading());
        QVERIFY(!only<Waveform>(&a)->spectrum().isNull());
        QCOMPARE(only<Waveform>(&b)->spectrum().cacheKey(), only<Waveform>(&a)->spectrum().cacheKey());
        // They hold one envelope too: asked for now, it is theirs (held here and by both).
        {
            const std::shared_ptr<const Envelope> envelope = Envelope::shared(samples);
            // The three owners are panel a, panel b and the local pointer. A higher count would
            // mean that something else still holds the envelope.
            QCOMPARE(envelope.use_count(), 3L);
        }

        WavePanel c({}, true);
        part<QComboBox>(&c, "mode")->setCurrentIndex(1);
        // Same path and equal samples, but a new buffer, so nothing is shared with a and b.
        c.load("/x/1.wav", tone(16000), SEVEN.peak(5000));
        QVERIFY(!only<Waveform>(&c)->spectrum().isNull());
        QVERIFY(only<Waveform>(&c)->spectrum().cacheKey() != only<Waveform>(&a)->spectrum().cacheKey());

        // Keeps the views alive from outside the panels, so that clearing both can be told apart
        // from the last owner letting go.
        std::shared_ptr<const SpectrumViews> held = SpectrumViews::shared(samples, 16000);
        const qint64 first = held->image.cacheKey();
        QCOMPARE(first, only<Waveform>(&a)->spectrum().cacheKey());
        a.clear();
        b.clear();
        QCOMPARE(SpectrumViews::shared(samples, 16000)->image.cacheKey(), first); // still held here
        held.reset();
        // The panels let go of what they showed on a worker thread.
        QTRY_VERIFY(SpectrumViews::shared(samples, 16000)->image.cacheKey() != first);
    }

    void closing_leaves_other_playback() {
        Playback player(nullptr, std::make_unique<SilentOutput>());
        Host host;
        host.player = &player;
        WavePanel other({}, true, &player);
        other.load("/x/other.wav", tone(16000, 9), SEVEN.peak(5000));
        auto* w = new WaveWindow(nullptr, &host, "/x/7.wav", tone(16000), SEVEN.peak(5000), {});
        // The other panel owns the transport when the editor closes, so the editor may stop only
        // playback of its own recording.
        other.toggle_play();
        QTest::mouseClick(part<Button>(w, "done"), Qt::LeftButton);
        QCOMPARE(player.state(), Playback::State::playing);
        QCOMPARE(*player.path(), QString("/x/other.wav"));
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWavePanel)
#include "tst_wave_panel.moc"
