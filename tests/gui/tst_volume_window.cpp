#include "gui/library/tile_model.h"
#include "gui/library/tile_view.h"
#include "gui/library/volume_window.h"
#include "gui/look/ui.h"
#include "wav_fixture.h"
#include "widget_parts.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace pelmora;
using namespace pelmora::test;

// Stands in for the main window: a parent whose changes are wired to the library.
class Owner : public QWidget {
    Q_OBJECT
  signals:
    void audioChanged(const QString& path);
};

namespace {

// A measurement that can be held at one call until the test lets it go. Its state is
// shared with the measure function, which the worker may still run after a test ends.
struct Gate {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int hold_at = -1; // 1-based call number to hold at; -1: never
        bool reached = false;
        bool open = false;
        std::atomic<int> calls{0};
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    explicit Gate(int hold_at = -1) { state->hold_at = hold_at; }

    MeasureFunction measure(int peak = 6000) const {
        return [s = state, peak](const QString&, const MeasurementSnapshot& snapshot) {
            const int call = ++s->calls;
            if (call == s->hold_at) {
                std::unique_lock<std::mutex> lock(s->mutex);
                s->reached = true;
                s->changed.notify_all();
                s->changed.wait(lock, [&] { return s->open; });
            }
            MeasurementRecord r;
            // A peak that shows which snapshot the measurement saw.
            r.peak = snapshot.detection.sensitivity != DEFAULT_SENSITIVITY
                         ? int(snapshot.detection.sensitivity * 1000)
                         : peak;
            r.source_peak = r.peak;
            r.band = peak_band(r.peak);
            r.noise_peak = 12;
            r.noise_avg = 4.5;
            r.noise_note = "Measured.";
            return r;
        };
    }
    int calls() const { return state->calls.load(); }
    void wait_reached() const {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->changed.wait(lock, [&] { return state->reached; });
    }
    void release() const {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->open = true;
        state->changed.notify_all();
    }
};

QStringList fake_paths(int n) {
    QStringList paths;
    for (int i = 1; i <= n; ++i)
        paths.append(QString("/library/%1.wav").arg(i));
    return paths;
}

QString counts_text(int blue, int green, int yellow, int red, int purple, int error) {
    return QString("Blue %1   ·   Green %2   ·   Yellow %3   ·   Red %4   ·   Purple %5   ·   Error %6")
        .arg(blue)
        .arg(green)
        .arg(yellow)
        .arg(red)
        .arg(purple)
        .arg(error);
}

// A measurement that puts a tile in `band`; the band filter looks at nothing else.
MeasurementRecord in_band(const QString& band) {
    MeasurementRecord m;
    m.band = band;
    return m;
}

} // namespace

class TestVolumeWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<Owner> owner;
    QStringList recordings; // loud, green, quiet, unreadable

    // Drives polls by hand: stops the timer and waits until `n` results wait.
    static void wait_for_results(VolumeWindow* w, std::size_t n) {
        QTRY_VERIFY_WITH_TIMEOUT(w->worker_channel()->events.size() >= n, 20000);
    }

  private slots:
    void initTestCase() {
        const auto sentence = [](double amplitude) {
            Signal s(16000, 1, 32000);
            s.noise(30, 2).tone(8000, 24000, 700, amplitude);
            return s;
        };
        recordings.append(write_wav(dir.filePath("1.wav"), sentence(30000)));
        recordings.append(write_wav(dir.filePath("2.wav"), sentence(9000)));
        recordings.append(write_wav(dir.filePath("3.wav"), sentence(600)));
        recordings.append(write_file(
            dir.filePath("4.wav"), riff(chunk("fmt ", fmt_body(1, 1, 16000, 24)) + chunk("data", "abcdef"))));
    }
    void init() { owner = std::make_unique<Owner>(); }
    void cleanup() { owner.reset(); }

    void layout() {
        QPointer<VolumeWindow> w =
            new VolumeWindow(owner.get(), dir.path(), recordings, {}, Gate().measure());
        w->results().pause();
        QCOMPARE(w->windowTitle(), QString("Volume library • Pelmora"));
        QCOMPARE(w->size(), QSize(1180, 790));
        QCOMPARE(w->minimumSize(), QSize(880, 540));
        QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(w->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(w->isVisible());
        QCOMPARE(w->layout()->contentsMargins(), QMargins(26, 24, 26, 22));
        QCOMPARE(w->layout()->spacing(), 13);
        QCOMPARE(part<QLineEdit>(w, "search")->placeholderText(), QString("Find a recording…"));
        QCOMPARE(part<QLineEdit>(w, "search")->maximumWidth(), 260);
        QCOMPARE(part<QLabel>(w, "summary")->text(),
                 "Scanning  0 / 4     ·     " + counts_text(0, 0, 0, 0, 0, 0));
        QCOMPARE(only<QProgressBar>(w)->maximum(), 4);
        QVERIFY(!only<QProgressBar>(w)->isTextVisible());
        QCOMPARE(part<Button>(w, "stopScan")->text(), QString("Stop scan"));
        QCOMPARE(part<Button>(w, "fullScreen")->text(), QString("Full screen"));
        QCOMPARE(part<Button>(w, "done")->text(), QString("Done"));

        QStringList texts;
        for (QLabel* l : w->findChildren<QLabel*>())
            texts.append(l->text());
        for (const char* t :
             {"VOLUME LIBRARY", "Every recording, at a glance.", "Recording peak · current audio",
              "Noise peak · outside IN / OUT", "● 5,000–23,000", "● 0–9", "● > 300"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);

        // The ⓘ is drawn beside the caption, so a font without U+24D8 shows no box;
        // readers of the accessible name still get the whole caption.
        QLabel* noise_caption = nullptr;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->text() == "Noise peak · outside IN / OUT") noise_caption = l;
        QVERIFY(noise_caption);
        QCOMPARE(noise_caption->accessibleName(), QString("Noise peak · outside IN / OUT ⓘ"));
        auto* mark = w->findChild<QWidget*>("info_mark");
        QVERIFY(mark && mark->isVisible());
        QCOMPARE(mark->toolTip(), noise_caption->toolTip());
        QCOMPARE(mark->parentWidget(), noise_caption->parentWidget());
        QVERIFY(mark->mapTo(w, QPoint(0, 0)).x() >=
                noise_caption->mapTo(w, QPoint(noise_caption->width(), 0)).x());
        const QImage drawn = mark->grab().toImage();
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                inked += drawn.pixelColor(x, y).lightness() < 200;
        QVERIFY(inked > 8);
        // The ring leaves its corners blank and the stem marks the middle column.
        QVERIFY(drawn.pixelColor(0, 0).lightness() > 200);
        QVERIFY(drawn.pixelColor(drawn.width() / 2, drawn.height() * 3 / 5).lightness() < 200);
        QVERIFY(texts.contains(dir.path()));

        // Chips: their band's colours as their whole sheet; the blue one is a button.
        QCOMPARE(part<Button>(w, "blueChip")->text(), QString("● > 23,000"));
        QCOMPARE(part<Button>(w, "blueChip")->styleSheet(),
                 QString("background:#dfedff;color:#245eae;border-radius:8px;padding:8px 8px;"));
        QCOMPARE(*part<Button>(w, "blueChip")->hover_color(), QColor("#c9dfff"));
        QLabel* red_noise = nullptr;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->text() == "● > 300") red_noise = l;
        QCOMPARE(red_noise->styleSheet(),
                 QString("background:#fbe3e6;color:#b34154;border-radius:8px;padding:8px 8px;"));
        QVERIFY(red_noise->toolTip().startsWith("The small tile excludes the selected sentence."));
        QVERIFY(part<Button>(w, "blueChip")->toolTip().endsWith("click the blue legend to filter."));

        QCOMPARE(only<TileView>(w)->viewMode(), QListView::IconMode);
        QCOMPARE(only<TileView>(w)->resizeMode(), QListView::Adjust);
        QCOMPARE(only<TileView>(w)->movement(), QListView::Static);
        QVERIFY(only<TileView>(w)->uniformItemSizes());
        QVERIFY(only<TileView>(w)->hasMouseTracking());
        QCOMPARE(only<TileView>(w)->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
        w->close();
        QTRY_VERIFY(w.isNull());
    }

    // The real measurement over a folder with every kind of tile, and Escape closing it.
    void scan_to_completion() {
        QPointer<VolumeWindow> w = new VolumeWindow(owner.get(), dir.path(), recordings);
        QTRY_VERIFY_WITH_TIMEOUT(w->scan_finished(), 30000);
        QCOMPARE(part<QLabel>(w, "summary")->text(),
                 "Complete  4 / 4     ·     " + counts_text(1, 1, 0, 0, 1, 1));
        QCOMPARE(only<QProgressBar>(w)->value(), 4);
        QVERIFY(!part<Button>(w, "stopScan")->isEnabled());
        const TileRecord& broken = part<TileModel>(w, "tiles")->records()[3];
        QCOMPARE(broken.band, QString("error"));
        QVERIFY(!broken.error.isEmpty());
        QCOMPARE(tile_tooltip(broken), broken.error);
        QCOMPARE(part<TileModel>(w, "tiles")->records()[0].band, QString("blue"));
        QVERIFY(part<TileModel>(w, "tiles")->records()[1].noise_peak.has_value());
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(w.isNull());
    }

    void one_unreadable_file() {
        QPointer<VolumeWindow> w = new VolumeWindow(owner.get(), dir.path(), {recordings[3]});
        QTRY_VERIFY_WITH_TIMEOUT(w->scan_finished(), 30000);
        QCOMPARE(part<QLabel>(w, "summary")->text(),
                 "Complete  1 / 1     ·     " + counts_text(0, 0, 0, 0, 0, 1));
        w->close();
    }

    // "Stop scan" with 37 of 120 measured: waiting initial jobs are skipped unread, and
    // a change afterwards is still measured.
    void stop_then_change() {
        const Gate gate(37);
        QPointer<VolumeWindow> w =
            new VolumeWindow(owner.get(), "/library", fake_paths(120), {}, gate.measure());
        // The main window wires its session's changes the same way.
        QObject::connect(owner.get(), &Owner::audioChanged, w, &VolumeWindow::refresh_path);
        gate.wait_reached();
        w->stop_scan();
        QVERIFY(!part<Button>(w, "stopScan")->isEnabled());
        gate.release(); // the measurement under way completes
        QTRY_VERIFY_WITH_TIMEOUT(w->scan_finished(), 20000);
        QCOMPARE(gate.calls(), 37);
        QCOMPARE(part<QLabel>(w, "summary")->text(),
                 "Stopped  37 / 120     ·     " + counts_text(0, 37, 0, 0, 0, 0));
        QCOMPARE(part<TileModel>(w, "tiles")->records()[37].band, QString("pending"));
        QVERIFY(!part<TileModel>(w, "tiles")->records()[37].peak);

        emit owner->audioChanged("/library/100.wav");
        QVERIFY(part<QLabel>(w, "summary")->text().startsWith("Scanning  37 / 120"));
        QVERIFY(!part<Button>(w, "stopScan")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w->scan_finished(), 20000);
        QCOMPARE(gate.calls(), 38);
        QCOMPARE(part<QLabel>(w, "summary")->text(),
                 "Stopped  38 / 120     ·     " + counts_text(0, 38, 0, 0, 0, 0));
        QCOMPARE(part<TileModel>(w, "tiles")->records()[99].peak, 6000);
        w->close();
    }

    // Two changes before the first answer is taken: only the newest result counts, and
    // the scan is finished only once both are answered. Moving from red to green moves
    // the counts, not the number completed.
    void newest_change_wins() {
        double sensitivity = 1.5; // read from the owner when a job is queued
        LibraryOwner o;
        o.detection = [&] { return DetectionSettings{sensitivity, DEFAULT_MARGIN_MS}; };
        const Gate gate(4); // holds the second change's measurement until the stale answer is polled
        QPointer<VolumeWindow> w =
            new VolumeWindow(owner.get(), "/library", fake_paths(2), o, gate.measure());
        // The main window wires its session's changes the same way.
        QObject::connect(owner.get(), &Owner::audioChanged, w, &VolumeWindow::refresh_path);
        w->results().pause();
        wait_for_results(w, 2);
        w->poll();
        QCOMPARE(part<QLabel>(w, "summary")->text(),
                 "Complete  2 / 2     ·     " + counts_text(0, 0, 0, 2, 0, 0));

        sensitivity = 2.0;
        emit owner->audioChanged("/library/1.wav");
        wait_for_results(w, 1);
        sensitivity = 7.0;
        emit owner->audioChanged("/library/1.wav");
        gate.wait_reached();
        w->poll(); // the first answer is stale
        QCOMPARE(w->jobs_pending(), 1);
        QCOMPARE(part<TileModel>(w, "tiles")->records()[0].peak, 1500);
        QVERIFY(!w->scan_finished());
        QVERIFY(part<QLabel>(w, "summary")->text().startsWith("Scanning  2 / 2"));

        gate.release();
        wait_for_results(w, 1);
        w->poll();
        QCOMPARE(w->jobs_pending(), 0);
        QCOMPARE(part<TileModel>(w, "tiles")->records()[0].peak, 7000);
        QCOMPARE(part<QLabel>(w, "summary")->text(),
                 "Complete  2 / 2     ·     " + counts_text(0, 1, 0, 1, 0, 0));
        QCOMPARE(w->measured(), 2);
        w->close();
    }

    // The keyboard is on the tiles, and the tile it acts on shows it with the accent
    // ring, as the table shows its focus; without the keyboard there is no ring.
    void current_tile_shows_focus() {
        QPointer<VolumeWindow> w =
            new VolumeWindow(owner.get(), "/library", fake_paths(3), {}, Gate().measure());
        w->activateWindow();
        auto* view = only<TileView>(w.data());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view));
        QCOMPARE(view->currentIndex().row(), 0);
        const QRect tile = view->visualRect(view->currentIndex());
        // On the ring's left edge, half-way down: outside the tile's own body.
        const QPoint on_ring(tile.left() + 3, tile.center().y());
        const auto accent_at = [&] {
            const QImage shot = view->viewport()->grab().toImage();
            const QColor c = shot.pixelColor(on_ring * shot.devicePixelRatio());
            return std::abs(c.red() - 0x63) < 40 && std::abs(c.green() - 0x5b) < 40 &&
                   std::abs(c.blue() - 0xdf) < 40;
        };
        QVERIFY(accent_at());
        w->findChild<QLineEdit*>()->setFocus();
        QTRY_VERIFY(!view->hasFocus());
        QVERIFY(!accent_at());
        w->close();
    }

    void changes_elsewhere_are_ignored() {
        QPointer<VolumeWindow> w =
            new VolumeWindow(owner.get(), "/library", fake_paths(3), {}, Gate().measure());
        // The main window wires its session's changes the same way.
        QObject::connect(owner.get(), &Owner::audioChanged, w, &VolumeWindow::refresh_path);
        w->results().pause();
        const qint64 queued = w->jobs_queued();
        emit owner->audioChanged("/elsewhere/1.wav");
        QCOMPARE(w->jobs_queued(), queued);
        emit owner->audioChanged("/library/2.wav");
        QCOMPARE(w->jobs_queued(), queued + 1);
        QCOMPARE(w->measurements_requested(1), 2);
        w->close();
        w->refresh_path("/library/2.wav"); // closed: nothing more is queued
        QCOMPARE(w->jobs_queued(), queued + 1);
    }

    // What a job carries is read from the owner when it is queued.
    void snapshot_from_owner() {
        Analysis cached;
        cached.name = "1.wav";
        cached.start = 100;
        LibraryOwner o;
        o.cache = [&](const QString& p) {
            return p.endsWith("1.wav") ? std::optional(cached) : std::nullopt;
        };
        o.overrides = [](const QString&) { return std::optional(Selection{5, 50}); };
        o.detection = [] { return DetectionSettings{DEFAULT_SENSITIVITY, -40}; };
        QPointer<VolumeWindow> w =
            new VolumeWindow(owner.get(), "/library", fake_paths(2), o, Gate().measure());
        const MeasurementSnapshot s = w->snapshot("/library/1.wav");
        QCOMPARE(s.analysis->start, qint64(100));
        QCOMPARE(*s.override, Selection(5, 50));
        QVERIFY(s.edits.empty());
        QCOMPARE(s.detection.sensitivity, 3.0); // the owner's default
        QCOMPARE(s.detection.margin_ms, -40);
        QVERIFY(!w->snapshot("/library/2.wav").analysis);
        w->close();
    }

    // A poll takes at most 200 results; the worker stops at 256 waiting ones.
    void poll_is_bounded() {
        QPointer<VolumeWindow> w =
            new VolumeWindow(owner.get(), "/library", fake_paths(300), {}, Gate().measure());
        w->results().pause();
        wait_for_results(w, 256);
        QCOMPARE(w->worker_channel()->events.size(), std::size_t(256));
        w->poll();
        QCOMPARE(w->jobs_pending(), 100);
        QCOMPARE(w->measured(), 200);
        QCOMPARE(only<QProgressBar>(w)->value(), 200);
        wait_for_results(w, 100);
        w->poll();
        QCOMPARE(w->measured(), 300);
        QVERIFY(w->scan_finished());
        w->close();
    }

    void blue_chip_filters() {
        LibraryOwner o;
        QPointer<VolumeWindow> w =
            new VolumeWindow(owner.get(), "/library", fake_paths(12), o, Gate().measure());
        w->results().pause();
        wait_for_results(w, 12);
        w->poll();
        part<TileModel>(w, "tiles")->merge(0, in_band("blue")); // 1.wav
        part<TileModel>(w, "tiles")->merge(9, in_band("blue")); // 10.wav
        part<QLineEdit>(w, "search")->setText("1");             // 1, 10, 11, 12
        QCOMPARE(part<TileModel>(w, "tiles")->rowCount(), 4);
        QTest::mouseClick(part<Button>(w, "blueChip"), Qt::LeftButton);
        QCOMPARE(part<Button>(w, "blueChip")->text(), QString("● > 23,000 ✓"));
        QCOMPARE(part<TileModel>(w, "tiles")->rowCount(), 2);
        part<QLineEdit>(w, "search")->setText("10");
        QCOMPARE(part<TileModel>(w, "tiles")->rowCount(), 1);
        QTest::mouseClick(part<Button>(w, "blueChip"), Qt::LeftButton);
        QCOMPARE(part<Button>(w, "blueChip")->text(), QString("● > 23,000"));
        part<QLineEdit>(w, "search")->setText("1");
        QCOMPARE(part<TileModel>(w, "tiles")->rowCount(), 4);
        w->close();
    }

    void tile_click_asks_for_the_editor() {
        QPointer<VolumeWindow> w =
            new VolumeWindow(owner.get(), "/library", fake_paths(3), {}, Gate().measure());
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QSignalSpy opened(w, &VolumeWindow::openRequested);
        const QModelIndex second = part<TileModel>(w, "tiles")->index(1);
        QTest::mouseClick(only<TileView>(w)->viewport(), Qt::LeftButton, {},
                          only<TileView>(w)->visualRect(second).center());
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened[0][0].toString(), QString("/library/2.wav"));
        w->close();
    }

    // The keyboard starts on the tiles: the arrows walk them, Return opens one, and a
    // search that leaves none says so.
    void tiles_by_keyboard() {
        QPointer<VolumeWindow> w =
            new VolumeWindow(owner.get(), "/library", fake_paths(3), {}, Gate().measure());
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        TileView* view = only<TileView>(w);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view));
        QCOMPARE(view->currentIndex().row(), 0);
        QSignalSpy opened(w, &VolumeWindow::openRequested);
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->currentIndex().row(), 1);
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened[0][0].toString(), QString("/library/2.wav"));

        auto* no_match = part<QLabel>(w, "noMatch");
        QVERIFY(no_match->isHidden());
        part<QLineEdit>(w, "search")->setText("zzz");
        QCOMPARE(part<TileModel>(w, "tiles")->rowCount(), 0);
        QVERIFY(!no_match->isHidden());
        QCOMPARE(no_match->text(), QString("No recording matches"));
        part<QLineEdit>(w, "search")->setText("3");
        QVERIFY(no_match->isHidden());
        w->close();
    }

    // F11 from maximised enters full screen; Escape returns to maximised; a second
    // Escape closes.
    void full_screen_and_escape() {
        QPointer<VolumeWindow> w =
            new VolumeWindow(owner.get(), "/library", fake_paths(1), {}, Gate().measure());
        w->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTest::keyClick(w, Qt::Key_F11);
        QVERIFY(w->isFullScreen());
        QVERIFY(w->restores_maximized());
        QCOMPARE(part<Button>(w, "fullScreen")->text(), QString("Exit full screen"));
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!w->isFullScreen());
        QVERIFY(w->isMaximized());
        QCOMPARE(part<Button>(w, "fullScreen")->text(), QString("Full screen"));
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(w.isNull());
    }

    // Closing while a measurement runs returns at once; the worker lets go of the
    // shared queues once that measurement ends, and nothing reaches the window.
    void close_during_measurement() {
        const Gate gate(1);
        QPointer<VolumeWindow> w =
            new VolumeWindow(owner.get(), "/library", fake_paths(5), {}, gate.measure());
        gate.wait_reached();
        const std::weak_ptr<LibraryChannel> channel = w->worker_channel();
        w->close();
        QVERIFY(w->worker_channel()->closed_event.is_set());
        QVERIFY(!w->results().ticking());
        QTRY_VERIFY(w.isNull());
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(channel.expired(), 5000);
        QCOMPARE(gate.calls(), 1);
    }

    // The owner going away takes the window with it; the worker still ends.
    void owner_deleted() {
        const std::weak_ptr<LibraryChannel> channel =
            (new VolumeWindow(owner.get(), "/library", fake_paths(50), {}, Gate().measure()))
                ->worker_channel();
        owner.reset();
        QTRY_VERIFY_WITH_TIMEOUT(channel.expired(), 5000);
    }
};

QTEST_MAIN(TestVolumeWindow)
#include "tst_volume_window.moc"
