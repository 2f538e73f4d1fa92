/*
 * Checks the waveform widget end to end: its view arithmetic, tick and label rules, painted
 * pixels, and response to mouse and wheel. A typical check builds a synthetic recording, loads it
 * into a widget of fixed size, then either calls the widget directly or sends it Qt events, and
 * reads back its getters, signal counts or a rendered image. Animations are moved by setting their
 * clock, so no check waits for real time. Slots ending in _data fill a table and the slot of the
 * same name runs once per row. Widgets are built inside the slots, so no widget state passes from
 * one check to the next.
 */
#include "gui/editor/waveform.h"
#include "wav_fixture.h"
#include "widget_parts.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QtTest>

#include <random>

#include <cmath>
#include <memory>

using namespace pelmora;
using pelmora::test::only;
using Mode = Waveform::Mode;
using Drag = Waveform::Drag;

namespace {

// 1102 × 364 gives a plot of exactly 1000 × 300 px at (18, 30): x = 18 + 1000 ·
// (frame − left) ÷ span, the vertical centre at y = 180.
constexpr int WIDTH = 1102;
constexpr int HEIGHT = 364;
// The default height for mouse events and the height of all wheel events sent by the helper. It
// lies inside the plot, so in those checks x alone decides whether the pointer is on a handle, the
// plot or the scale.
constexpr double MID = 180.0;

// The panel's background in waveform mode, which several checks tell apart from what
// is painted over it.
const QColor PANEL("#151e32");

// 100,000 frames at 16 kHz: 100 frames per pixel at the whole view. Silent unless
// filled; a sentence from 20,000 (x = 218) to 60,000 (x = 618).
test::Signal recording(int channels = 1, qint64 frames = 100000) {
    // The rate fixes several expected numbers further down: half of it, 8,000 Hz, is the top of
    // the frequency range, and the spectrogram of such a recording has a column every 128 frames.
    return test::Signal(16000, channels, frames);
}

// A widget that is sized and loaded in one step. The default sentence of 20,000 to 60,000 needs a
// recording of at least 60,000 frames, so checks with shorter ones pass their own limits.
struct Wave {
    Waveform w;
    explicit Wave(const test::Signal& s, qint64 in = 20000, qint64 out = 60000) {
        w.resize(WIDTH, HEIGHT);
        w.load(buffer_of(s), s.rate, in, out);
    }
};

// Sets the animation's clock to its full duration, which applies the end value within the call and
// needs no event loop. Call it after something that animates (animate_view, zoom, fit,
// fit_selection or a wheel zoom) and before reading left() or span().
void finish(Waveform& w) {
    only<QVariantAnimation>(&w)->setCurrentTime(only<QVariantAnimation>(&w)->duration());
}

// Delivers one event synchronously, so its effect can be checked on the next line. The button
// argument is the one that changed and held is what is down after the event: a press lists its
// button in both, a release only in the first, a move only in the second.
void mouse(Waveform& w, QEvent::Type type, double x, Qt::MouseButton button = Qt::LeftButton,
           Qt::MouseButtons held = Qt::NoButton, double y = MID) {
    const QPointF pos(x, y);
    QMouseEvent e(type, pos, w.mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}
void press(Waveform& w, double x, Qt::MouseButton b = Qt::LeftButton) {
    mouse(w, QEvent::MouseButtonPress, x, b, b);
}
// With the default held button this is a drag; with Qt::NoButton it is a hover, which the cursor
// checks use.
void move(Waveform& w, double x, Qt::MouseButtons held = Qt::LeftButton) {
    mouse(w, QEvent::MouseMove, x, Qt::NoButton, held);
}
void release(Waveform& w, double x, Qt::MouseButton b = Qt::LeftButton) {
    mouse(w, QEvent::MouseButtonRelease, x, b, Qt::NoButton);
}
// What a real double-click delivers: press, release, double-click, release.
void double_click(Waveform& w, double x) {
    press(w, x);
    release(w, x);
    mouse(w, QEvent::MouseButtonDblClick, x, Qt::LeftButton, Qt::LeftButton);
    release(w, x);
}
// Fills in the vertical angle delta only and leaves the pixel delta empty. A usual wheel notch is
// 120, positive when turned away from the user. Sideways steps need an event built by hand.
void wheel(Waveform& w, double x, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QPointF pos(x, MID);
    QWheelEvent e(pos, w.mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(&w, &e);
}

QImage render(Waveform& w) {
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    // Without the window background, so what lies outside the rounded panel stays white.
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QString rgb(const QColor& c) {
    return c.name();
}
// Gives a pixel as "#rrggbb", so a failed comparison prints both colours in readable form.
QString at(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y)).name();
}

// The trace colour #70d9de and its blends with the dark backgrounds: clearly more green
// than red. Labels, grid, handles and backgrounds are not.
bool trace_like(QRgb p) {
    // The pure trace colour is (112, 217, 222), giving 217 − 112 = 105 and a green of 217, well
    // inside both limits. The selection fill (36, 54, 87) has a difference of only 18 and fails.
    return qGreen(p) - qRed(p) > 60 && qGreen(p) > 120;
}
// The second trace #a69bfd and its blends: blue well above green, red near green.
bool second_trace_like(QRgb p) {
    // The pure colour (166, 155, 253) gives 98, 166 and 196 > 155. The handle colour #b7a7ff,
    // (183, 167, 255), passes as well, so regions counted with this test must keep clear of
    // handles and their label boxes.
    return qBlue(p) - qGreen(p) > 50 && qRed(p) > 100 && qRed(p) + 30 > qGreen(p);
}

// The ruler's #97a7c2 on the dark panel and its blends: light and clearly bluer than red,
// unlike the white outside the panel's rounded corners.
bool label_like(QRgb p) {
    // Both halves are needed. The panel (21, 30, 50) passes the first with 50 − 21 = 29, and only
    // its lightness of about 35 rules it out. The label colour (151, 167, 194) gives 43 and about
    // 172.
    return qBlue(p) - qRed(p) > 25 && QColor(p).lightness() > 80;
}

// Counts the pixels of a rectangle that pass a test. The rectangle is in device pixels and must
// lie inside the image.
int count_in_rect(const QImage& image, const QRect& r, bool (*test)(QRgb)) {
    int n = 0;
    // QRect::bottom() and right() name the last row and column inside the rectangle, so the loops
    // run up to and including them. A rectangle 1 wide is thus read as one column.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += test(image.pixel(x, y));
    return n;
}

} // namespace

// Qt Test finds the checks through the meta-object, so each must be a private slot, and a table
// slot must keep the exact name of its check plus _data to be paired with it.
class TestWaveform : public QObject {
    Q_OBJECT

  private slots:
    // Letting go of a large buffer hands its pages back first only when nobody else
    // holds it: another holder still reads every sample as it was.
    void letting_go_keeps_what_others_hold() {
        std::vector<std::int16_t> values(std::size_t(48000) * 2 * 60); // a minute of stereo, 11 MB
        // The values run from −15,000 to 15,010, which fits 16 bits, and zero turns up only once
        // in 30,011 samples. A stretch of the buffer that came back zeroed would therefore differ
        // from the reference.
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = std::int16_t(i % 30011) - 15000;
        // The buffer gets its own copy of values, so the vector stays an independent reference for
        // the comparison after the release.
        auto samples = std::make_shared<const SampleBuffer>(SampleBuffer{48000, 2, values});
        const std::shared_ptr<const SampleBuffer> other = samples;
        // At this point there are two holders, so this must drop one reference and leave the
        // memory alone.
        let_go_of(std::move(samples));
        QVERIFY(other->samples == values);

        // A weak pointer does not count as a holder, so it can watch the second buffer without
        // turning the release into the shared case above.
        std::weak_ptr<const SampleBuffer> gone;
        {
            // This buffer has a single holder, which takes the other path: the memory may be
            // handed back because nobody can read it afterwards.
            auto last = std::make_shared<const SampleBuffer>(SampleBuffer{48000, 2, values});
            gone = last;
            let_go_of(std::move(last));
        }
        // Expired means that the buffer was really destroyed and no reference to it was kept
        // anywhere. The block above has ended, so the local pointer cannot be what keeps it alive.
        QVERIFY(gone.expired());
    }

    // --- view and coordinates -----------------------------------------------------

    void construction() {
        Waveform w;
        QCOMPARE(w.minimumHeight(), 130);
        // Without tracking, Qt delivers moves only while a button is held, and the cursor could
        // not change on a plain hover.
        QVERIFY(w.hasMouseTracking());
        QCOMPARE(w.focusPolicy(), Qt::StrongFocus);
        QCOMPARE(w.toolTip(),
                 QStringLiteral(
                     "Drag a handle to adjust the sentence. Scroll to zoom. Drag the background to pan."));
        // The animation check steps to 90 ms and expects exactly half the time to have passed, so
        // its numbers depend on this duration and on the easing curve below.
        QCOMPARE(only<QVariantAnimation>(&w)->duration(), 180);
        QCOMPARE(only<QVariantAnimation>(&w)->easingCurve().type(), QEasingCurve::OutCubic);
        QVERIFY(!w.loaded());
    }

    // Everything a user can change is disturbed first, and an animation is left running, so that
    // the values read after the second load can only come from the load itself.
    void load_shows_the_whole_recording() {
        Wave f(recording());
        Waveform& w = f.w;
        w.view(1000, 500);
        w.set_playhead(1234);
        w.set_scale(77);
        w.set_frequency_max(300);
        w.animate_view(0, 2000);
        QSignalSpy changed(&w, &Waveform::viewportChanged);
        // Rate, channel count, length and sentence all differ from the first recording, so a value
        // carried over from it shows up.
        w.load(buffer_of(recording(2, 50001)), 22050, 100, 40000);
        QCOMPARE(changed.count(), 1);
        // An animation left running would go on writing the old target, 0 and 2,000, over the new
        // view.
        QCOMPARE(only<QVariantAnimation>(&w)->state(), QAbstractAnimation::Stopped);
        QCOMPARE(w.left(), 0.0);
        QCOMPARE(w.span(), 50001.0);
        QCOMPARE(w.rate(), 22050);
        QCOMPARE(w.start(), qint64(100));
        QCOMPARE(w.end(), qint64(40000));
        QVERIFY(!w.playhead());
        // Half the new rate: 22,050 ÷ 2.
        QCOMPARE(w.frequency_max(), 11025.0);
        QCOMPARE(w.scale(), w.auto_scale());
        // In waveform mode the spectrogram is not made on load but waits until the mode asks for
        // it.
        QVERIFY(w.spectrum().isNull());
        QCOMPARE(w.minimum().size(), w.maximum().size());
        // The first level holds one entry per frame, not per sample: the stereo buffer has 100,002
        // samples but 50,001 entries here.
        QCOMPARE(w.minimum()[0].size(), qint64(50001));
    }

    // The scale is the peak, taken as at least 100, times 1.18 and limited to 32,768. So 1,000
    // gives 1,180, a peak of 50 gives 118, and 27,770 × 1.18 = 32,768.6 is cut to full scale.
    void auto_scale_data() {
        QTest::addColumn<int>("peak");
        QTest::addColumn<double>("scale");
        QTest::newRow("silent") << 0 << 118.0;
        QTest::newRow("below 100 counts as 100") << 50 << 118.0;
        QTest::newRow("1,000") << 1000 << 1180.0;
        QTest::newRow("27,770 reaches full scale") << 27770 << 32768.0;
        QTest::newRow("32,767") << 32767 << 32768.0;
        // The magnitude 32,768 does not fit a signed 16-bit number, so this row fails if the
        // peak's absolute value is narrowed back to the sample type.
        QTest::newRow("-32,768") << -32768 << 32768.0;
    }
    void auto_scale() {
        QFETCH(int, peak);
        QFETCH(double, scale);
        test::Signal s = recording(2);
        s.samples[777] = std::int16_t(peak);
        Wave f(s);
        QCOMPARE(f.w.auto_scale(), scale);
        QCOMPARE(f.w.scale(), scale);
    }

    // The span is limited first, to between 32 frames and the whole recording, and the left edge
    // then to between 0 and frames − span. The order shows in the row asking for 1e9: the span
    // becomes 100,000, which leaves 0 as the only left edge.
    void view_limits_data() {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("span");
        QTest::addColumn<double>("shown_left");
        QTest::addColumn<double>("shown_span");
        QTest::newRow("inside") << qint64(100000) << 500.0 << 2000.0 << 500.0 << 2000.0;
        QTest::newRow("at least 32 frames") << qint64(100000) << 500.0 << 3.0 << 500.0 << 32.0;
        QTest::newRow("at most the recording") << qint64(100000) << 500.0 << 1e9 << 0.0 << 100000.0;
        QTest::newRow("not before the start") << qint64(100000) << -10.0 << 2000.0 << 0.0 << 2000.0;
        // 99,000 + 2,000 would pass the end by 1,000, so the view slides back to 98,000 and keeps
        // its span.
        QTest::newRow("not past the end") << qint64(100000) << 99000.0 << 2000.0 << 98000.0 << 2000.0;
        // Here the lower limit itself yields: it is the smaller of 32 and the length, so 20 frames
        // are shown instead of 32.
        QTest::newRow("shorter than 32 frames shows whole") << qint64(20) << 5.0 << 3.0 << 0.0 << 20.0;
    }
    void view_limits() {
        QFETCH(qint64, frames);
        QFETCH(double, left);
        QFETCH(double, span);
        QFETCH(double, shown_left);
        QFETCH(double, shown_span);
        // The sentence 0 to 1 fits the shortest row too, where the default of 20,000 to 60,000
        // would lie outside the recording.
        Wave f(recording(1, frames), 0, 1);
        QSignalSpy changed(&f.w, &Waveform::viewportChanged);
        f.w.view(left, span);
        QCOMPARE(f.w.left(), shown_left);
        QCOMPARE(f.w.span(), shown_span);
        // The signal comes once for each call even when nothing moves. In the rows that end at the
        // whole recording, the view is the same as after the load.
        QCOMPARE(changed.count(), 1);
        // The same limits hold for an animated move.
        f.w.view(0, frames);
        // The view was set back to the whole recording first, so in most rows the animation has a
        // real distance to cover before the limits are checked.
        f.w.animate_view(left, span);
        finish(f.w);
        QCOMPARE(f.w.left(), shown_left);
        QCOMPARE(f.w.span(), shown_span);
    }

    void operations_do_nothing_without_a_recording() {
        Waveform w;
        w.resize(WIDTH, HEIGHT);
        QSignalSpy changed(&w, &Waveform::viewportChanged);
        w.view(10, 100);
        w.animate_view(10, 100);
        w.zoom(2);
        w.fit();
        w.fit_selection();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(only<QVariantAnimation>(&w)->state(), QAbstractAnimation::Stopped);
        QCOMPARE(w.left(), 0.0);
        // An empty widget has a span of 1 rather than 0, so the conversion between frames and
        // pixels never divides by zero.
        QCOMPARE(w.span(), 1.0);
        // With a left edge of 0, x = 18 is the place of frame 0. A handle there would be in reach,
        // and it is the missing recording that makes the answer none.
        QCOMPARE(w.handle_at(18), Drag::none);
    }

    // A factor of 4 would ask for 5 frames. The lower limit for a recording of 20 is 20, so the
    // view must come out exactly whole.
    void zooming_in_on_a_short_recording_changes_nothing() {
        Wave f(recording(1, 20), 0, 10);
        f.w.zoom(4);
        finish(f.w);
        QCOMPARE(f.w.left(), 0.0);
        QCOMPARE(f.w.span(), 20.0);
    }

    // The animation is driven by hand: 90 ms of 180 is t = 0.5, which OutCubic eases
    // to 1 − 0.5³ = 0.875 of the way.
    void animation_interpolates_and_stops_where_it_stands() {
        Wave f(recording());
        Waveform& w = f.w;
        w.animate_view(1000, 2000);
        QCOMPARE(only<QVariantAnimation>(&w)->state(), QAbstractAnimation::Running);
        QSignalSpy changed(&w, &Waveform::viewportChanged);
        // The left edge goes from 0 to 1,000 and the span from 100,000 to 2,000, so at 0.875 of
        // the way they are 875 and 100,000 − 85,750 = 14,250. Both move in one step and give one
        // signal.
        only<QVariantAnimation>(&w)->setCurrentTime(90);
        QCOMPARE(changed.count(), 1);
        QVERIFY(std::abs(w.left() - 875.0) < 1e-6);
        QVERIFY(std::abs(w.span() - (100000.0 - 98000.0 * 0.875)) < 1e-6);
        // A press stops it where it stands.
        press(w, 500, Qt::RightButton);
        QCOMPARE(only<QVariantAnimation>(&w)->state(), QAbstractAnimation::Stopped);
        QVERIFY(std::abs(w.left() - 875.0) < 1e-6);
        // A new animation starts from where the view is now.
        const double stood_left = w.left(), stood_span = w.span();
        // The origin must be read now, at 875 and 14,250. Starting from the earlier animation's
        // start or end would make the view jump on the first step.
        w.animate_view(0, 32);
        only<QVariantAnimation>(&w)->setCurrentTime(0); // the first step lands on its origin
        QCOMPARE(w.left(), stood_left);
        QCOMPARE(w.span(), stood_span);
        finish(w);
        QCOMPARE(w.left(), 0.0);
        QCOMPARE(w.span(), 32.0);
    }

    // The new span is span ÷ factor, and the new left edge is anchor − (anchor − left) × new span
    // ÷ span, which keeps the anchor at the same place on the screen. For the left quarter: 8,000
    // ÷ 1.6 = 5,000 and 3,000 − 2,000 × 0.625 = 1,750.
    void zoom_keeps_the_anchor_data() {
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("span");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("anchor"); // < 0: the default, the centre
        QTest::addColumn<double>("new_left");
        QTest::addColumn<double>("new_span");
        QTest::newRow("right edge stays at the right edge")
            << 1000.0 << 8000.0 << 2.0 << 9000.0 << 5000.0 << 4000.0;
        QTest::newRow("default anchor is the centre") << 1000.0 << 8000.0 << 2.0 << -1.0 << 3000.0 << 4000.0;
        QTest::newRow("left quarter") << 1000.0 << 8000.0 << 1.6 << 3000.0 << 1750.0 << 5000.0;
        // 100 ÷ 10 would be 10 frames, raised to 32. The left edge has to use the limited span:
        // 1,050 − 50 × 0.32 = 1,034. With the unlimited one it would be 1,045 and the anchor would
        // drift.
        QTest::newRow("clamped at 32 frames") << 1000.0 << 100.0 << 10.0 << 1050.0 << 1034.0 << 32.0;
        QTest::newRow("zoom out clamped to the whole")
            << 1000.0 << 8000.0 << 0.05 << 5000.0 << 0.0 << 100000.0;
        // Keeping the anchor would need 4,000 − 4,000 × 2 = −4,000 as the left edge. The
        // recording's start takes precedence, so the anchor moves on the screen here.
        QTest::newRow("the start limit wins") << 0.0 << 8000.0 << 0.5 << 4000.0 << 0.0 << 16000.0;
    }
    void zoom_keeps_the_anchor() {
        QFETCH(double, left);
        QFETCH(double, span);
        QFETCH(double, factor);
        QFETCH(double, anchor);
        QFETCH(double, new_left);
        QFETCH(double, new_span);
        Wave f(recording());
        f.w.view(left, span);
        // A negative anchor in the table means calling zoom with one argument, so that the
        // widget's own default is what gets checked.
        if (anchor < 0)
            f.w.zoom(factor);
        else
            f.w.zoom(factor, anchor);
        // zoom must start an animation rather than jump, and left() and span() reach their targets
        // only once it has been finished.
        QCOMPARE(only<QVariantAnimation>(&f.w)->state(), QAbstractAnimation::Running);
        finish(f.w);
        QVERIFY2(std::abs(f.w.left() - new_left) < 1e-6, qPrintable(QString::number(f.w.left())));
        QVERIFY2(std::abs(f.w.span() - new_span) < 1e-6, qPrintable(QString::number(f.w.span())));
    }

    void fit_and_fit_selection_data() {
        QTest::addColumn<qint64>("in");
        QTest::addColumn<qint64>("out");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("span");
        // The margin is 12 % of the selection on each side: 10,000 frames give 1,200, so the view
        // starts at 8,800 and spans 12,400.
        QTest::newRow("12 % margins") << qint64(10000) << qint64(20000) << 8800.0 << 12400.0;
        // The margin before IN does not exist, yet the span stays 12,400: the view is moved to 0,
        // not shortened.
        QTest::newRow("IN at frame 0 starts at 0") << qint64(0) << qint64(10000) << 0.0 << 12400.0;
        // 88,800 + 12,400 = 101,200 passes the end, so the left edge goes back by 1,200 to 87,600.
        QTest::newRow("OUT at the end stops at the end")
            << qint64(90000) << qint64(100000) << 87600.0 << 12400.0;
        // The span of 1.24 frames is raised to 32 while the left edge stays at 5,000 − 0.12, so
        // the selection ends up near the left of the view and not at its centre.
        QTest::newRow("a tiny selection shows 32 frames") << qint64(5000) << qint64(5001) << 4999.88 << 32.0;
    }
    void fit_and_fit_selection() {
        QFETCH(qint64, in);
        QFETCH(qint64, out);
        QFETCH(double, left);
        QFETCH(double, span);
        Wave f(recording(), in, out);
        f.w.fit_selection();
        finish(f.w);
        QVERIFY2(std::abs(f.w.left() - left) < 1e-6, qPrintable(QString::number(f.w.left())));
        QVERIFY2(std::abs(f.w.span() - span) < 1e-6, qPrintable(QString::number(f.w.span())));
        f.w.fit();
        finish(f.w);
        QCOMPARE(f.w.left(), 0.0);
        QCOMPARE(f.w.span(), 100000.0);
    }

    // The sentence moved 2,000 frames later (room tone before it grew): the view follows
    // it and keeps the user's vertical zoom and frequency range.
    void replace_samples_follows_the_sentence() {
        Wave f(recording(), 20000, 60000);
        Waveform& w = f.w;
        w.view(30000, 4000);
        w.set_scale(5000);
        w.set_frequency_max(3000);
        w.set_playhead(31000);
        // Two thousand frames longer than before, with one louder sample, so both the length and
        // the automatic scale have to change.
        test::Signal louder = recording(1, 102000);
        louder.samples[500] = 10000;
        Analysis a;
        a.rate = 16000;
        a.start = 22000;
        a.end = 62000;
        // The view moves by the difference between the new and the old start: 22,000 − 20,000 =
        // 2,000, which takes the left edge from 30,000 to 32,000. The old start must be read
        // before it is overwritten.
        w.replace_samples(buffer_of(louder), a);
        QCOMPARE(w.frames(), qint64(102000));
        QCOMPARE(w.left(), 32000.0);
        QCOMPARE(w.span(), 4000.0);
        QCOMPARE(w.scale(), 5000.0);
        QCOMPARE(w.frequency_max(), 3000.0);
        // The automatic scale follows the new peak, 10,000 × 1.18 = 11,800, while the scale in use
        // stays at the user's 5,000. A later reset can then return to a value that suits the new
        // samples.
        QCOMPARE(w.auto_scale(), 11800.0);
        QCOMPARE(w.start(), qint64(22000));
        QCOMPARE(w.end(), qint64(62000));
        QVERIFY(!w.playhead());
        // Near the end the limits still apply.
        w.view(98000, 4000);
        // The start moves 8,000 later, which would put the left edge at 106,000. With 102,000
        // frames and a span of 4,000 the farthest possible is 98,000, where the view already
        // stands.
        a.start = 30000;
        w.replace_samples(buffer_of(louder), a);
        QCOMPARE(w.left(), 98000.0);
    }

    void spectrogram_is_made_once_per_recording() {
        Wave f(recording());
        Waveform& w = f.w;
        QSignalSpy changed(&w, &Waveform::viewportChanged);
        QVERIFY(w.spectrum().isNull());
        w.set_mode(Mode::spectral);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!w.spectrum().isNull());
        QCOMPARE(w.spectrum().format(), QImage::Format_RGB888);
        // One column per 128 frames plus the one at frame 0: 100,000 ÷ 128 = 781 whole steps, so
        // 782 columns. The height is the number of frequency rows.
        QCOMPARE(w.spectrum().size(), QSize(1 + 100000 / 128, 513));
        // The cache key changes when an image's contents are replaced, so an equal key after
        // switching back and forth shows that the image was kept and not computed again.
        const qint64 key = w.spectrum().cacheKey();
        w.set_mode(Mode::waveform);
        w.set_mode(Mode::spectral);
        QCOMPARE(w.spectrum().cacheKey(), key);
        // The mode survives a load, which makes the new recording's image at once.
        w.load(buffer_of(recording(1, 5000)), 16000, 0, 10);
        QVERIFY(!w.spectrum().isNull());
        // The width belongs to the new recording, 5,000 ÷ 128 = 39 plus 1, so the old 782-column
        // image cannot have survived the load.
        QCOMPARE(w.spectrum().width(), 1 + 5000 / 128);
        // Without a recording there is nothing to make.
        Waveform empty;
        empty.set_mode(Mode::spectral);
        QVERIFY(empty.spectrum().isNull());
    }

    // The values are the scale times 1, ½, 0, −½ and −1, with halves rounded to the even
    // neighbour: 500.5 becomes 500 and 501.5 becomes 502. The rule is symmetric, so the negative
    // ticks mirror the positive ones.
    void amplitude_ticks_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QList<qint64>>("values");
        QTest::newRow("full scale") << 32768.0 << QList<qint64>{32768, 16384, 0, -16384, -32768};
        QTest::newRow("half to even, down") << 1001.0 << QList<qint64>{1001, 500, 0, -500, -1001};
        QTest::newRow("half to even, up") << 1003.0 << QList<qint64>{1003, 502, 0, -502, -1003};
        QTest::newRow("fractional scale") << 118.0 << QList<qint64>{118, 59, 0, -59, -118};
    }
    void amplitude_ticks() {
        QFETCH(double, scale);
        QFETCH(QList<qint64>, values);
        // No recording is loaded: the ticks depend on the scale alone, and set_scale works on an
        // empty widget.
        Waveform w;
        w.set_scale(scale);
        const auto ticks = w.amplitude_ticks();
        const double fractions[] = {1.0, 0.5, 0.0, -0.5, -1.0};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(ticks[std::size_t(i)].fraction, fractions[i]);
            QCOMPARE(ticks[std::size_t(i)].value, values[i]);
        }
    }

    // --- painting rules ------------------------------------------------------------

    void time_ticks_data() {
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("span");
        QTest::addColumn<double>("width");
        QTest::addColumn<QStringList>("labels");
        // Rate 1000, so frames are milliseconds.
        QTest::newRow("half seconds, right edge included")
            << 0.0 << 4000.0 << 1000.0
            << QStringList{"0.0s", "0.5s", "1.0s", "1.5s", "2.0s", "2.5s", "3.0s", "3.5s", "4.0s"};
        // The same 4 s on a fifth of the width: half-second ticks would be 25 px apart, so the
        // step grows to 2 s, or 100 px.
        QTest::newRow("narrow plot: two intervals")
            << 0.0 << 4000.0 << 200.0 << QStringList{"0.0s", "2.0s", "4.0s"};
        QTest::newRow("hundredths") << 300.0 << 100.0 << 1000.0
                                    << QStringList{"0.30s", "0.32s", "0.34s", "0.36s", "0.38s", "0.40s"};
        QTest::newRow("tens of seconds")
            << 0.0 << 100000.0 << 1000.0 << QStringList{"0.0s", "20.0s", "40.0s", "60.0s", "80.0s", "100.0s"};
        // Ticks lie on multiples of the step, not at the edge: with a step of 0.5 s the first
        // multiple after 1.234 s is 1.5 s, and the last before 4.234 s is 4.0 s.
        QTest::newRow("first tick after the left edge")
            << 1234.0 << 3000.0 << 660.0 << QStringList{"1.5s", "2.0s", "2.5s", "3.0s", "3.5s", "4.0s"};
        // The smallest view the widget allows on a long recording. Its step of 0.005 s needs three
        // decimals, and the last label is below the right edge at 10.032 s.
        QTest::newRow("32 frames") << 10000.0 << 0.032 * 1000 << 1000.0
                                   << QStringList{"10.000s", "10.005s", "10.010s", "10.015s",
                                                  "10.020s", "10.025s", "10.030s"};
    }
    void time_ticks() {
        QFETCH(double, left);
        QFETCH(double, span);
        QFETCH(double, width);
        QFETCH(QStringList, labels);
        // The namespace has to be written out, because inside the class the plain name finds this
        // slot and not the free function.
        const TimeTicks t = pelmora::time_ticks(left, span, 1000, width);
        QStringList got;
        for (const double s : t.seconds)
            got << time_label(s, t.step);
        QCOMPARE(got, labels);
    }

    // The step sets the decimals, not the value: as many as the step needs and never fewer than
    // one. So 4 s with a step of 2 s reads "4.0s", and a step of 0.02 s gives two decimals.
    void time_labels_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("step");
        QTest::addColumn<QString>("label");
        QTest::newRow("1.5 s, step 0.5") << 1.5 << 0.5 << "1.5s";
        QTest::newRow("0.34 s, step 0.02") << 0.34 << 0.02 << "0.34s";
        QTest::newRow("4 s, step 2") << 4.0 << 2.0 << "4.0s";
        QTest::newRow("20 s, step 10") << 20.0 << 10.0 << "20.0s";
        QTest::newRow("0.001 s, step 0.001") << 0.001 << 0.001 << "0.001s";
    }
    void time_labels() {
        QFETCH(double, seconds);
        QFETCH(double, step);
        QFETCH(QString, label);
        QCOMPARE(time_label(seconds, step), label);
    }

    // Each label's ink, found as runs of light pixels in the ruler band, is as wide as
    // its text in the painting font: nothing is cut at the widget's edges or by the
    // 64 px box, whatever the substitute font.
    void time_labels_are_drawn_whole_data() {
        // With a single frame the whole plot covers 1/16,000 s, so the steps are tiny and the
        // labels long. The first tick is at x = 18, which leaves little room before the widget's
        // left edge.
        QTest::addColumn<qint64>("frames");
        QTest::newRow("one frame") << qint64(1);
        QTest::newRow("three frames") << qint64(3);
        QTest::newRow("100,000 frames") << qint64(100000);
    }
    void time_labels_are_drawn_whole() {
        QFETCH(qint64, frames);
        const test::Signal s = recording(1, frames);
        Waveform w;
        w.resize(WIDTH, HEIGHT);
        w.load(buffer_of(s), s.rate, 0, frames);
        const QImage image = render(w);
        // 102 px is the plot's left margin of 18 plus the 84 px to its right, so these are the
        // same ticks that the widget paints.
        const TimeTicks ticks = pelmora::time_ticks(w.left(), w.span(), w.rate(), WIDTH - 102);
        QVERIFY(!ticks.seconds.empty());

        // The expected width is measured with the font the labels are painted in. If the family is
        // missing, Qt picks a substitute for both, so the comparison still holds.
        QFont font(QStringLiteral("Segoe UI"));
        font.setPointSizeF(8.0);
        const QFontMetricsF metrics(font);
        // Labels' ink in the band y 338 … 357 (plot bottom 330 + 8, 20 high).
        std::vector<bool> inked(std::size_t(WIDTH), false);
        for (int x = 0; x < WIDTH; ++x)
            for (int y = 338; y < 358; ++y)
                if (label_like(image.pixel(x, y))) inked[std::size_t(x)] = true;
        // Ink in the outermost column would mean that a label was moved or cut right at the
        // widget's edge.
        QVERIFY2(!inked[0], "a label touches the left edge");
        QVERIFY2(!inked[std::size_t(WIDTH - 1)], "a label touches the right edge");
        // The first run of ink is the first label.
        int first = 0;
        while (first < WIDTH && !inked[std::size_t(first)])
            ++first;
        int last = first;
        // A run ends after five blank columns in a row, so the narrow gaps between letters do not
        // end it. The variable last stays on the final inked column, not on the blanks that
        // follow.
        for (int x = first, gap = 0; x < WIDTH && gap < 5; ++x) {
            if (inked[std::size_t(x)]) {
                last = x;
                gap = 0;
            } else {
                ++gap;
            }
        }
        const QString text = time_label(ticks.seconds.front(), ticks.step);
        const double wanted = metrics.tightBoundingRect(text).width();
        // The 3 px of slack are for faint antialiased columns at the outline's ends, which
        // label_like does not count. If no ink was found, the run counts as 1 px and the check
        // fails.
        QVERIFY2(last - first + 1 >= wanted - 3.0,
                 qPrintable(QStringLiteral("%1: %2 px of ink for %3 px of text")
                                .arg(text)
                                .arg(last - first + 1)
                                .arg(wanted)));
    }

    void frequency_scale_data() {
        QTest::addColumn<double>("frequency_max");
        QTest::addColumn<double>("height");
        QTest::addColumn<QStringList>("labels");
        // Labels below 1,000 Hz are written in full and from there on in k, without needless
        // zeros: 1,500 becomes "1.5k" and 2,000 "2k".
        QTest::newRow("8 kHz over 300 px") << 8000.0 << 300.0 << QStringList{"0", "2k", "4k", "6k", "8k"};
        QTest::newRow("3 kHz over 300 px")
            << 3000.0 << 300.0 << QStringList{"0", "500", "1k", "1.5k", "2k", "2.5k", "3k"};
        QTest::newRow("100 Hz over a low plot") << 100.0 << 100.0 << QStringList{"0", "50", "100"};
        // The ticks stay on multiples of the step, so the last one may lie below the top of the
        // range: 20k here, and 1k in the row for 1,234.5 Hz.
        QTest::newRow("22,050 Hz") << 22050.0 << 300.0 << QStringList{"0", "5k", "10k", "15k", "20k"};
        QTest::newRow("zoomed to 1,234.5 Hz") << 1234.5 << 300.0 << QStringList{"0", "500", "1k"};
        QTest::newRow("zoomed to 1,000 Hz")
            << 1000.0 << 300.0 << QStringList{"0", "200", "400", "600", "800", "1k"};
    }
    void frequency_scale() {
        QFETCH(double, frequency_max);
        QFETCH(double, height);
        QFETCH(QStringList, labels);
        QStringList got;
        for (const double v : frequency_ticks(frequency_max, height))
            got << frequency_label(v);
        QCOMPARE(got, labels);
    }

    // Positive values carry a plus sign, zero carries none, and thousands are grouped with a
    // comma.
    void amplitude_labels_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("top") << qint64(32768) << "+32,768";
        QTest::newRow("lower quarter") << qint64(-16384) << "-16,384";
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("small") << qint64(59) << "+59";
    }
    void amplitude_labels() {
        QFETCH(qint64, value);
        QFETCH(QString, label);
        QCOMPARE(amplitude_label(value), label);
    }

    // --- painting ------------------------------------------------------------------

    void empty_state_data() {
        QTest::addColumn<bool>("spectral");
        QTest::addColumn<QColor>("background");
        QTest::newRow("waveform") << false << PANEL;
        QTest::newRow("spectral") << true << QColor("#09080e");
    }
    void empty_state() {
        QFETCH(bool, spectral);
        QFETCH(QColor, background);
        Waveform w;
        w.resize(WIDTH, HEIGHT);
        if (spectral) w.set_mode(Mode::spectral);
        const QImage image = render(w);
        // Only the background and the centred text: the text row has other pixels, the
        // rest of the widget (inside the rounded corners) is the background.
        int text_pixels = 0, other = 0;
        // The outer 12 px are left out, since the rounded corners expose the white image there.
        for (int y = 12; y < HEIGHT - 12; ++y)
            for (int x = 12; x < WIDTH - 12; ++x) {
                const bool bg = QColor(image.pixel(x, y)) == background;
                // The text may use a band of 10 px above and below the centre and 250 px to either
                // side. Ink outside it, such as a grid line, a label or a handle, counts as an
                // error.
                if (!bg && std::abs(y - HEIGHT / 2) < 10 && std::abs(x - WIDTH / 2) < 250)
                    ++text_pixels;
                else if (!bg)
                    ++other;
            }
        QVERIFY(text_pixels > 100);
        QCOMPARE(other, 0);
        // The corner is white only because render() fills the image first and leaves out the
        // window background.
        QCOMPARE(at(image, 0, 0), QStringLiteral("#ffffff")); // outside the rounded corner
    }

    // Whole view: 100 frames per pixel, IN at x = 218, OUT at x = 618, the playhead at
    // x = 318; a loud tone inside the sentence, silence around it. Each element is read
    // where it alone decides the pixel, against the colour the look asks of it.
    void waveform_mode_geometry_and_colours_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("background, left margin") << QPoint(8, 100) << PANEL;
        QTest::newRow("background, plot before IN") << QPoint(100, 40) << PANEL;
        // The tone's peak of 20,000 on a scale of 23,600 reaches 127 px from the centre, so the
        // trace ends near y = 53. At y = 40 there is only the fill, and no grid line, as those lie
        // at 30 and 105.
        QTest::newRow("selection fill") << QPoint(500, 40) << QColor("#243657");
        QTest::newRow("IN line, 2 px over 217 … 219") << QPoint(217, 250) << QColor("#b7a7ff");
        QTest::newRow("IN line, second pixel") << QPoint(218, 250) << QColor("#b7a7ff");
        QTest::newRow("IN label box, 203 … 233 × 7 … 28") << QPoint(205, 10) << QColor("#b7a7ff");
        // x = 216 is left of the 2 px line, so only the grip can give this pixel its colour.
        QTest::newRow("IN grip, 214 … 222 × 167 … 193") << QPoint(216, 180) << QColor("#d8ceff");
        QTest::newRow("OUT line") << QPoint(617, 250) << QColor("#b7a7ff");
        // The playhead's line is at x = 318, so a pixel 2 px to its left belongs to the triangle
        // alone.
        QTest::newRow("playhead triangle at the plot's top edge") << QPoint(316, 30) << QColor("#ffe08a");
    }
    void waveform_mode_geometry_and_colours() {
        QFETCH(QPoint, at);
        QFETCH(QColor, colour);
        test::Signal s = recording();
        s.tone(20000, 60000, 440, 20000);
        Wave f(s);
        f.w.set_playhead(30000);
        const QImage image = render(f.w);
        // The leading :: picks the helper function, because the QPoint fetched from the table has
        // the same name and hides it.
        QCOMPARE(::at(image, at.x(), at.y()), rgb(colour));
    }

    // Texts are antialiased: their pixels blend the text colour into what lies under it,
    // and the pixel farthest from that ground, where a glyph's stem covers it whole or
    // nearly, shows the text's own colour.
    void text_colours_data() {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("empty-state text") << false << QRect(300, 160, 500, 40) << PANEL << QColor("#8490aa");
        QTest::newRow("time labels under the plot")
            << true << QRect(12, 331, 1010, 33) << PANEL << QColor("#97a7c2");
        QTest::newRow("scale title") << true << QRect(1027, 7, 72, 18) << PANEL << QColor("#97a7c2");
        // The region starts at x = 1037, to the right of the tick marks that end at 1033, so only
        // the labels' ink is compared.
        QTest::newRow("scale labels") << true << QRect(1037, 40, 62, 280) << PANEL << QColor("#bdc9df");
        // The region stays inside the label's box, 203 to 233 × 7 to 28, so that its ground is the
        // box colour and not the panel.
        QTest::newRow("IN label text on its box")
            << true << QRect(206, 10, 24, 15) << QColor("#b7a7ff") << QColor("#25203e");
    }
    void text_colours() {
        QFETCH(bool, loaded);
        QFETCH(QRect, region);
        QFETCH(QColor, ground);
        QFETCH(QColor, colour);
        Waveform w;
        w.resize(WIDTH, HEIGHT);
        if (loaded) w.load(buffer_of(recording()), 16000, 20000, 60000);
        const QImage image = render(w);
        // The distance is the largest difference in a single channel, so the limit of 8 below
        // holds for red, green and blue separately.
        const auto distance = [](QRgb p, const QColor& c) {
            return std::max({std::abs(qRed(p) - c.red()), std::abs(qGreen(p) - c.green()),
                             std::abs(qBlue(p) - c.blue())});
        };
        // The search starts from the ground itself. If nothing is drawn in the region, the ground
        // stays the farthest colour and the comparison with the text colour fails.
        QRgb farthest = ground.rgb();
        for (int y = region.top(); y <= region.bottom(); ++y)
            for (int x = region.left(); x <= region.right(); ++x)
                if (distance(image.pixel(x, y), ground) > distance(farthest, ground))
                    farthest = image.pixel(x, y);
        QVERIFY2(distance(farthest, colour) <= 8,
                 qPrintable(QColor(farthest).name() + QStringLiteral(" instead of ") + colour.name()));
    }

    void waveform_mode_trace() {
        test::Signal s = recording();
        s.tone(20000, 60000, 440, 20000);
        Wave f(s);
        f.w.set_playhead(30000);
        const QImage image = render(f.w);
        // The tone fills its part of the plot; the silence is a line along the centre.
        QVERIFY(count_in_rect(image, QRect(400, 60, 1, 240), trace_like) > 200);
        QVERIFY(count_in_rect(image, QRect(100, 175, 1, 11), trace_like) > 0);
        QCOMPARE(count_in_rect(image, QRect(100, 31, 1, 140), trace_like), 0);
        // A mono recording has no second trace. The region runs from x = 240 to 599 to stay clear
        // of both handles and their labels, whose colour second_trace_like would count.
        QCOMPARE(count_in_rect(image, QRect(240, 30, 360, 300), second_trace_like), 0);
    }

    // The rows cover bars with gaps between them, bars that overlap within a pixel, and thicker
    // bars. In each case the layer has to look as if QPainter had drawn the bars one after
    // another.
    void bar_layer_matches_painter_lines_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("per_pixel");
        QTest::newRow("1.1 px, sparse") << 1.1 << 0.6;
        QTest::newRow("1.1 px, two per pixel") << 1.1 << 2.0;
        QTest::newRow("2.2 px (a screen with two pixels per point)") << 2.2 << 1.3;
    }
    void bar_layer_matches_painter_lines() {
        QFETCH(double, width);
        QFETCH(double, per_pixel);
        const QColor background(0x24, 0x36, 0x57);
        const QSize size(300, 120);
        std::vector<VerticalBar> bars;
        // A fixed seed gives the same bars on each run, so a failure can be repeated.
        std::mt19937 random(7);
        const int count = int(280 * per_pixel);
        for (int i = 0; i < count; ++i) {
            // Bars are spread evenly from x = 10 to about 290, which keeps their full width inside
            // the 300 px image. Most fall on fractions of a pixel, so partly covered columns are
            // compared too.
            const double x = 10.0 + (i + 0.5) / per_pixel;
            const double a = -20.0 + double(random() % 1600) / 10.0; // some beyond the edges
            const double b = a + double(random() % 900) / 10.0;      // some of no length
            // Even bars are passed with their ends swapped, so paint_bars has to accept a top that
            // lies below the bottom, as drawLine does.
            bars.push_back({x, i % 2 ? a : b, i % 2 ? b : a});
        }

        QImage expected(size, QImage::Format_ARGB32_Premultiplied);
        expected.fill(background);
        {
            // The block ends the painter before the image is read.
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(0x70, 0xd9, 0xde), width));
            for (const VerticalBar& bar : bars)
                p.drawLine(QLineF(bar.x, bar.top, bar.x, bar.bottom));
        }

        QImage layer(size, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::red); // every pixel is painted, the empty ones transparent
        BarScratch scratch;
        paint_bars(layer, bars, width, qRgb(0x70, 0xd9, 0xde), scratch);
        QImage actual(size, QImage::Format_ARGB32_Premultiplied);
        actual.fill(background);
        // Laying the layer over the same background checks its transparency as well as its colour:
        // red left from the fill, or a wrong alpha, shows up as a channel difference.
        QPainter(&actual).drawImage(0, 0, layer);

        int worst = 0;
        int traced = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb e = expected.pixel(x, y);
                const QRgb a = actual.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(e) - qRed(a)), std::abs(qGreen(e) - qGreen(a)),
                                  std::abs(qBlue(e) - qBlue(a))});
                traced += trace_like(a);
            }
        // The two ways of computing partial coverage round differently, so up to 4 of 255 levels
        // in a channel are accepted.
        QVERIFY2(worst <= 4, qPrintable(QString("largest channel difference %1").arg(worst)));
        QVERIFY(traced > 1000); // and there is something to compare
    }

    void stretch_matches_bilinear_sampling_data() {
        QTest::addColumn<QSize>("source_size");
        QTest::addColumn<QRectF>("from");
        QTest::addColumn<QSize>("target_size");
        // 2.5 source columns over 300 pixels, so one column is about 120 px wide and nearly all
        // pixels are blends of two neighbours.
        QTest::newRow("a few columns over the plot")
            << QSize(40, 30) << QRectF(10.3, 2.0, 2.5, 20.0) << QSize(300, 90);
        QTest::newRow("thousands squeezed") << QSize(4000, 50) << QRectF(0, 0, 4000, 50) << QSize(300, 40);
        // The rectangle reaches beyond the 20 × 20 source on all sides; there the nearest edge
        // column or row is repeated.
        QTest::newRow("past the edges") << QSize(20, 20) << QRectF(-3.0, -2.0, 26.0, 24.0) << QSize(77, 61);
        QTest::newRow("inside a wide image")
            << QSize(3000, 40) << QRectF(1234.6, 5.0, 301.0, 30.0) << QSize(211, 57);
        // With one column there is no right neighbour to blend with, so the sampler must not read
        // past the image.
        QTest::newRow("one source column") << QSize(1, 9) << QRectF(0, 0, 1, 9) << QSize(13, 5);
    }
    void stretch_matches_bilinear_sampling() {
        QFETCH(QSize, source_size);
        QFETCH(QRectF, from);
        QFETCH(QSize, target_size);
        QImage source(source_size, QImage::Format_RGB32);
        std::mt19937 random(11);
        // Green depends on x alone and blue on y alone, so a shift in either direction shows in
        // its own channel, while the random red makes sharp steps between neighbours.
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, qRgb(int(random() % 256), (x * 7) % 256, (y * 13) % 256));
        QImage target(target_size, QImage::Format_RGB32);
        // One scratch serves all the stretches below, with different formats and widths, so
        // results kept from one call must not leak into the next.
        StretchScratch scratch;
        stretch_image(source, from, target, scratch);

        // The spectrogram is kept in three bytes a pixel and stretched from them: the
        // very pixels of its four-byte copy, with the scratch of the stretch before.
        QImage packed(target_size, QImage::Format_RGB32);
        // Any pixel the stretch leaves unpainted stays red and breaks the exact comparison.
        packed.fill(Qt::red);
        stretch_image(source.convertToFormat(QImage::Format_RGB888), from, packed, scratch);
        QCOMPARE(packed, target);

        // Stretched paired, an image twice as wide (the last column alone when odd) gives
        // what its columns averaged in pairs, rounding up, would.
        QImage wide(source.width() * 2 - source.width() % 2, source.height(), QImage::Format_RGB888);
        for (int y = 0; y < wide.height(); ++y)
            for (int x = 0; x < wide.width(); ++x)
                wide.setPixel(x, y, qRgb(int(random() % 256), int(random() % 256), (x * 5) % 256));
        QImage halved(source.width(), source.height(), QImage::Format_RGB32);
        for (int y = 0; y < wide.height(); ++y)
            for (int x = 0; x < halved.width(); ++x) {
                const QRgb a = wide.pixel(2 * x, y);
                // For an unpaired last column the partner is the column itself, and the mean of
                // two equal values is that value: (u + u + 1) ÷ 2 = u in whole numbers.
                const QRgb b = wide.pixel(std::min(2 * x + 1, wide.width() - 1), y);
                const auto mean = [](int u, int v) { return (u + v + 1) / 2; };
                halved.setPixel(
                    x, y, qRgb(mean(qRed(a), qRed(b)), mean(qGreen(a), qGreen(b)), mean(qBlue(a), qBlue(b))));
            }
        QImage expected(target_size, QImage::Format_RGB32);
        stretch_image(halved, from, expected, scratch);
        QImage paired(target_size, QImage::Format_RGB32);
        // The rectangle is the one used for the halved image: with pairing on, its x coordinates
        // count pairs of columns and not the wide image's own.
        stretch_image(wide, from, paired, scratch, true);
        QCOMPARE(paired, expected);
        stretch_image(wide.convertToFormat(QImage::Format_RGB32), from, paired, scratch, true);
        QCOMPARE(paired, expected);

        // The same sampling in plain doubles.
        const auto place = [](double start, double extent, int count, int i, int limit) {
            return std::clamp(start + (i + 0.5) * extent / count - 0.5, 0.0, double(limit - 1));
        };
        int worst = 0;
        for (int y = 0; y < target.height(); ++y)
            for (int x = 0; x < target.width(); ++x) {
                const double u = place(from.left(), from.width(), target.width(), x, source.width());
                const double v = place(from.top(), from.height(), target.height(), y, source.height());
                // Truncation equals rounding down here, because the clamp has already ruled out
                // negative positions.
                const int x0 = int(u), y0 = int(v);
                const int x1 = std::min(x0 + 1, source.width() - 1),
                          y1 = std::min(y0 + 1, source.height() - 1);
                const double fx = u - x0, fy = v - y0;
                const QRgb got = target.pixel(x, y);
                for (int k = 0; k < 3; ++k) {
                    const auto c = [&](int px, int py) {
                        const QRgb p = source.pixel(px, py);
                        return double(k == 0 ? qRed(p) : k == 1 ? qGreen(p) : qBlue(p));
                    };
                    const double top = c(x0, y0) + (c(x1, y0) - c(x0, y0)) * fx;
                    const double bottom = c(x0, y1) + (c(x1, y1) - c(x0, y1)) * fx;
                    const double want = top + (bottom - top) * fy;
                    const int have = k == 0 ? qRed(got) : k == 1 ? qGreen(got) : qBlue(got);
                    // The difference is rounded to whole levels, so the limit of 3 below tolerates
                    // rounding in the stretch but not a wrong neighbour or a shifted position.
                    worst = std::max(worst, int(std::abs(have - want) + 0.5));
                }
            }
        QVERIFY2(worst <= 3, qPrintable(QString("largest channel difference %1").arg(worst)));
    }

    void wide_view_lands_on_the_device_pixels() {
        test::Signal s = recording();
        s.tone(20000, 60000, 440, 20000);
        Wave f(s);
        const QImage plain = render(f.w);
        // 100,000 frames over 1,000 px are 100 per pixel. The check makes sure that the picture
        // compared below really comes from the wide view.
        QVERIFY(f.w.span() / f.w.bounds().width() >= 2.0); // the wide view, not the trace

        // Rendered at an offset, the picture is the same, only moved.
        QImage moved(f.w.size() + QSize(40, 20), QImage::Format_RGB32);
        moved.fill(Qt::white);
        // Rendering at an offset separates widget coordinates from device ones: code that paints
        // by device pixel and forgets the offset puts its picture in the wrong place.
        f.w.render(&moved, QPoint(40, 20), QRegion(), QWidget::DrawChildren);
        QCOMPARE(moved.copy(40, 20, plain.width(), plain.height()), plain);

        // Two device pixels per point: the tone fills the same part of the plot, the
        // silence before it stays a thin line at the centre.
        QImage dense(f.w.size() * 2, QImage::Format_RGB32);
        dense.setDevicePixelRatio(2.0);
        dense.fill(Qt::white);
        f.w.render(&dense, QPoint(), QRegion(), QWidget::DrawChildren);
        // pixel() counts device pixels, so the regions are those of waveform_mode_trace doubled: x
        // = 400 becomes 800 and y = 60 … 299 becomes 120 … 599.
        QVERIFY(count_in_rect(dense, QRect(800, 120, 1, 480), trace_like) > 400);
        QCOMPARE(count_in_rect(dense, QRect(200, 62, 1, 280), trace_like), 0);
        QVERIFY(count_in_rect(dense, QRect(200, 350, 1, 22), trace_like) > 0);

        // The spectrogram too lands where it belongs at an offset.
        f.w.set_mode(Mode::spectral);
        const QImage spectral = render(f.w);
        moved.fill(Qt::white);
        f.w.render(&moved, QPoint(40, 20), QRegion(), QWidget::DrawChildren);
        QCOMPARE(moved.copy(40, 20, spectral.width(), spectral.height()), spectral);
    }

    void vertical_zoom_is_clipped_to_the_plot() {
        test::Signal s = recording();
        s.tone(0, 100000, 440, 20000);
        Wave f(s);
        // The tone is 20 times the scale, so unclipped it would reach 3,000 px from the centre,
        // far beyond the plot's 150.
        f.w.set_scale(1000);
        const QImage image = render(f.w);
        QVERIFY(count_in_rect(image, QRect(30, 40, 900, 280), trace_like) > 1000);
        // Above the plot (handle labels' row) and below it (time labels) nothing of it.
        QCOMPARE(count_in_rect(image, QRect(30, 0, 900, 29), trace_like), 0);
        QCOMPARE(count_in_rect(image, QRect(30, 331, 900, 33), trace_like), 0);
    }

    void close_zoom_traces_data() {
        QTest::addColumn<int>("channels");
        QTest::newRow("mono: one trace") << 1;
        QTest::newRow("stereo: maximum and minimum") << 2;
    }
    void close_zoom_traces() {
        QFETCH(int, channels);
        test::Signal s = recording(channels);
        s.tone(0, 100000, 300, 12000, 0);
        // The negative amplitude turns the second channel upside down, so the maximum and minimum
        // over the channels differ nearly everywhere and form two separate curves.
        if (channels == 2) s.tone(0, 100000, 300, -9000, 1);
        // The sentence covers the whole recording, so both handles lie outside the close view
        // below and cannot be counted as a second trace.
        Wave f(s, 0, 100000);
        // 32 frames over 1,000 px are about 31 px per frame, which draws lines through the frames
        // instead of a bar per pixel.
        f.w.view(50000, 32);
        const QImage image = render(f.w);
        QVERIFY(count_in_rect(image, QRect(18, 30, 1000, 300), trace_like) > 500);
        const int second = count_in_rect(image, QRect(18, 30, 1000, 300), second_trace_like);
        if (channels == 1)
            QCOMPARE(second, 0);
        else
            QVERIFY(second > 500);
    }

    void handles_and_playhead_outside_the_plot_are_not_drawn() {
        Wave f(recording(), 20000, 60000);
        f.w.view(30000, 10000); // both handles and the playhead are off to the sides
        f.w.set_playhead(10000);
        const QImage image = render(f.w);
        // The handles' and the playhead's own colours appear nowhere.
        const auto handle_like = [](QRgb p) {
            // Only the exact colours count. Tests with a tolerance would also match the lilac of a
            // second trace or blends elsewhere.
            return QColor(p) == QColor("#b7a7ff") || QColor(p) == QColor("#ffe08a");
        };
        int found = 0;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                found += handle_like(image.pixel(x, y));
        QCOMPARE(found, 0);
        // Exactly on the plot's edges they are drawn.
        f.w.view(20000, 40000);
        // IN now falls on x = 18 and OUT on x = 1018, the plot's two borders, which count as
        // inside. The OUT line is 2 px wide around 1018, so 1017 is its first pixel.
        const QImage edges = render(f.w);
        QCOMPARE(at(edges, 18, 250), QStringLiteral("#b7a7ff"));
        QCOMPARE(at(edges, 1017, 250), QStringLiteral("#b7a7ff"));
    }

    // Scale tick marks run from the axis (x = 1028) 5 px to the right: count them in
    // the column x = 1031. A plot under 80 px keeps five grid lines but three labels.
    void amplitude_scale_marks_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("marks");
        QTest::newRow("300 px plot") << HEIGHT << 5;
        QTest::newRow("79 px plot") << 64 + 79 << 3;
        QTest::newRow("80 px plot") << 64 + 80 << 5;
    }
    void amplitude_scale_marks() {
        QFETCH(int, height);
        QFETCH(int, marks);
        // A constant recording: its trace runs well above the centre, clear of the grid.
        test::Signal s = recording();
        // 10,000 on a scale of 11,800 lies at 0.85 of the half height, between the grid lines at ½
        // and 1. The sentence 0 to 1 keeps the handles at the far left.
        std::fill(s.samples.begin(), s.samples.end(), std::int16_t(10000));
        Wave f(s, 0, 1);
        f.w.resize(WIDTH, height);
        const QImage image = render(f.w);
        int runs = 0;
        bool inside = false;
        for (int y = 26; y < height - 30; ++y) {
            const bool mark = qRed(image.pixel(1031, y)) > 60; // the background's red is 21
            // Counting entries into a mark, not its rows, makes a line smeared over two rows by
            // antialiasing count once.
            if (mark && !inside) ++runs;
            inside = mark;
        }
        QCOMPARE(runs, marks);
        // Five dotted grid lines whatever the height.
        const double top = 30, amp = (height - 64) / 2.0;
        for (const double fraction : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
            const int y = int(std::floor(top + amp - fraction * amp));
            bool grid = false;
            // The line is dotted, so a single column could fall into a gap; 20 columns are
            // searched. Both rows are read because a line on a whole coordinate spreads over the
            // rows on either side of it.
            for (int x = 40; x < 60 && !grid; ++x)
                for (const int row : {y - 1, y})
                    if (QColor(image.pixel(x, row)) != PANEL && !trace_like(image.pixel(x, row))) grid = true;
            QVERIFY2(grid, qPrintable(QStringLiteral("no grid line at %1").arg(fraction)));
        }
    }

    void spectral_mode_shades_outside_the_selection() {
        test::Signal s = recording();
        s.noise(8000, 9);
        Wave f(s, 0, 100000);
        f.w.set_mode(Mode::spectral);
        const QImage whole = render(f.w);    // the selection covers everything: no shade
        // Only the start moves: frame 50,000 is x = 518, so the image itself stays the same and
        // any difference between the two pictures is the shade.
        f.w.set_selection(50000, f.w.end()); // now x = 18 … 518 is outside the selection
        const QImage shaded = render(f.w);
        QCOMPARE(at(whole, 8, 100), QStringLiteral("#09080e")); // the spectral panel
        int compared = 0;
        for (int y = 40; y < 320; y += 7)
            for (int x = 30; x < 500; x += 13) {
                // The expected shade of a channel at 100 is 100 × 180 ÷ 255, about 70, give or
                // take 2 for rounding.
                const QColor a(whole.pixel(x, y)), b(shaded.pixel(x, y));
                // Black at alpha 75 over the image: 180/255 of each channel.
                for (const auto& [u, v] :
                     {std::pair{a.red(), b.red()}, {a.green(), b.green()}, {a.blue(), b.blue()}})
                    QVERIFY2(std::abs(u * 180 / 255 - v) <= 2,
                             qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                ++compared;
            }
        // Guards the loops: a grid that shrank to a few points would pass without proving much.
        QVERIFY(compared > 500);
        // Inside the selection the image is untouched, and there is no selection fill.
        QCOMPARE(at(shaded, 700, 100), at(whole, 700, 100));
        QVERIFY(at(whole, 700, 100) != QStringLiteral("#243657"));
    }

    // A 3 kHz tone at 8 kHz: three quarters up the plot over the full range; with the
    // range narrowed to 100 Hz only the image's lowest rows show, and it is gone.
    void frequency_range_picks_the_lowest_rows() {
        test::Signal s(8000, 1, 40000);
        s.tone(0, 40000, 3000, 20000);
        Waveform w;
        w.resize(WIDTH, HEIGHT);
        w.set_mode(Mode::spectral);
        w.load(buffer_of(s), 8000, 0, 40000);
        // 3,000 of 4,000 Hz is 0.75 of the height, which puts the tone at y = 330 − 225 = 105.
        const int tone_y = int(330 - 0.75 * 300);
        const auto brightness = [](const QImage& image, int y) {
            return QColor(image.pixel(500, y)).lightness();
        };
        const QImage full = render(w);
        QVERIFY(brightness(full, tone_y) > 150);
        // 60 px higher is 3,800 Hz, where the recording has nothing. This shows that the bright
        // row is the tone and not a bright image.
        QVERIFY(brightness(full, tone_y - 60) < 40);
        // The same row now stands for 75 Hz, so it must be dark. If the range only changed the
        // labels, the tone would still be seen here.
        w.set_frequency_max(100);
        const QImage low = render(w);
        QVERIFY(brightness(low, tone_y) < 40);
    }

    // A spectrogram of 4,001 columns shown whole reads a copy with columns averaged in
    // pairs; a tone that starts halfway must still light up from the plot's middle on,
    // and show in a close look at its start as well.
    void wide_view_of_a_long_spectrogram_keeps_its_places() {
        // At 8 kHz a column covers 64 frames, so 64 × 4,000 frames give 4,001 columns, about four
        // for each pixel of the plot.
        const qint64 n = 64 * 4000;
        test::Signal s(8000, 1, n);
        s.tone(n / 2, n, 3000, 20000);
        Waveform w;
        w.resize(WIDTH, HEIGHT);
        w.set_mode(Mode::spectral);
        w.load(buffer_of(s), 8000, 0, n);
        QCOMPARE(w.spectrum().width(), 4001);
        const QRectF plot = w.bounds();
        const int tone_y = int(plot.bottom() - 0.75 * plot.height());
        // Returns the first x at which the tone's row is bright, skipping 2 px at the plot's
        // borders. If nothing is lit it returns −1, which is far from any expected place and fails
        // the checks.
        const auto lit_from = [&](const QImage& image) {
            for (int x = int(plot.left()) + 2; x < int(plot.right()) - 2; ++x)
                if (QColor(image.pixel(x, tone_y)).lightness() > 100) return x;
            return -1;
        };
        const double middle = plot.left() + plot.width() / 2.0;
        QVERIFY2(std::abs(lit_from(render(w)) - middle) <= 3.0,
                 qPrintable(QString::number(lit_from(render(w)))));
        // A close look: 200 columns around the start, which then sits mid-plot. Columns
        // whose window (four columns either side) reaches the tone light up before it.
        w.view(double(n / 2) - 100.0 * 64, 200.0 * 64);
        const double column = plot.width() / 200.0;
        const int close = lit_from(render(w));
        // Four columns of lead are 20 px; the limit of 4.5 columns allows 22.5. Lighting up after
        // the middle would mean that the paired copy's coordinates were used for the full image.
        QVERIFY2(close >= middle - 4.5 * column && close <= middle, qPrintable(QString::number(close)));
    }

    // --- interaction ---------------------------------------------------------------

    void handle_at_data() {
        QTest::addColumn<qint64>("out");
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("handle");
        // IN at x = 218; OUT at x = 618, or at x = 238 when close.
        QTest::newRow("on IN") << qint64(60000) << 218.0 << int(Drag::start);
        // A handle can be gripped up to 16 px away on either side, the limit included.
        QTest::newRow("16 px is inside") << qint64(60000) << 234.0 << int(Drag::start);
        QTest::newRow("16.5 px is outside") << qint64(60000) << 234.5 << int(Drag::none);
        QTest::newRow("left of IN") << qint64(60000) << 202.0 << int(Drag::start);
        QTest::newRow("on OUT") << qint64(60000) << 620.0 << int(Drag::end);
        QTest::newRow("between, far from both") << qint64(60000) << 400.0 << int(Drag::none);
        // x = 228 is 10 px from both handles. Half a pixel further it is 10.5 from IN and 9.5 from
        // OUT, so the nearer one wins.
        QTest::newRow("close handles: a tie goes to IN") << qint64(22000) << 228.0 << int(Drag::start);
        QTest::newRow("close handles: nearer OUT") << qint64(22000) << 228.5 << int(Drag::end);
    }
    void handle_at() {
        QFETCH(qint64, out);
        QFETCH(double, x);
        QFETCH(int, handle);
        Wave f(recording(), 20000, out);
        QCOMPARE(int(f.w.handle_at(x)), handle);
    }

    // The handle takes the frame under the pointer, (300.37 − 18) × 100 = 28,237 in the first row,
    // limited to the recording and to at least one frame from the other handle.
    void handle_drags_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<qint64>("in");
        QTest::addColumn<qint64>("out");
        QTest::newRow("IN to a whole frame") << 218.0 << 300.37 << qint64(28237) << qint64(60000);
        QTest::newRow("IN past OUT stops one frame before it")
            << 218.0 << 700.0 << qint64(59999) << qint64(60000);
        QTest::newRow("OUT past IN stops one frame after it")
            << 618.0 << 100.0 << qint64(20000) << qint64(20001);
        QTest::newRow("OUT beyond the right edge reaches the end")
            << 618.0 << 1090.0 << qint64(20000) << qint64(100000);
        QTest::newRow("IN beyond the left edge reaches 0") << 218.0 << 2.0 << qint64(0) << qint64(60000);
        QTest::newRow("a click on a handle changes nothing")
            << 618.0 << 618.0 << qint64(20000) << qint64(60000);
    }
    void handle_drags() {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(qint64, in);
        QFETCH(qint64, out);
        Wave f(recording(), 20000, 60000);
        Waveform& w = f.w;
        QSignalSpy selection(&w, &Waveform::selectionChanged);
        QSignalSpy seek(&w, &Waveform::seekRequested);
        QSignalSpy changed(&w, &Waveform::viewportChanged);
        press(w, from);
        QCOMPARE(w.cursor().shape(), Qt::SizeHorCursor);
        if (to != from) {
            move(w, (from + to) / 2);
            move(w, to);
            QVERIFY(changed.count() >= 2); // the range text follows the drag
            // The drag changes start() and end() as it goes, but selectionChanged waits for the
            // release, so listeners get one final pair instead of one for each move.
            QCOMPARE(selection.count(), 0);
        }
        QCOMPARE(w.start(), in);
        QCOMPARE(w.end(), out);
        release(w, to);
        // The signal also comes after a press and release without a move, with the old values. No
        // seek goes with it, so a click on a handle never moves the playhead.
        QCOMPARE(selection.count(), 1);
        QCOMPARE(selection[0][0].toLongLong(), in);
        QCOMPARE(selection[0][1].toLongLong(), out);
        QCOMPARE(seek.count(), 0);
        QCOMPARE(w.drag(), Drag::none);
        QCOMPARE(w.cursor().shape(), Qt::OpenHandCursor);
    }

    // 10 frames per pixel, IN at x = 218: every move in the left edge zone scrolls by
    // 2.5 % of the span (250 frames) and the handle follows the pointer's frame.
    void handle_drag_scrolls_at_the_edge() {
        Wave f(recording(), 52000, 60000);
        Waveform& w = f.w;
        w.view(50000, 10000);
        press(w, 218);
        for (int i = 0; i < 4; ++i)
            move(w, 20);
        // Four moves of 250 frames take the view from 50,000 to 49,000. The handle is set after
        // the scroll: 49,000 + (20 − 18) × 10 = 49,020.
        QCOMPARE(w.left(), 49000.0);
        QCOMPARE(w.start(), qint64(49020));
        // 196 moves are enough to reach frame 0; the rest check that the view stops there and the
        // handle with it.
        for (int i = 0; i < 300; ++i)
            move(w, 20);
        QCOMPARE(w.left(), 0.0);
        QCOMPARE(w.start(), qint64(20));
        // Inside the plot, away from the edges, the view holds still.
        move(w, 500);
        // The second move at the same place would show a scroll that goes on after the pointer has
        // left the edge zone. The handle is at (500 − 18) × 10 = 4,820.
        move(w, 500);
        QCOMPARE(w.left(), 0.0);
        QCOMPARE(w.start(), qint64(4820));
        release(w, 500);
    }

    void click_or_drag_data() {
        QTest::addColumn<double>("release_x");
        QTest::addColumn<double>("left_after");
        QTest::addColumn<qint64>("seek"); // -1: none
        // View 20,000 … 70,000 at 50 frames per pixel; press at x = 400.
        QTest::newRow("still: seek") << 400.0 << 20000.0 << qint64(39100);
        // The view follows the pointer from the first pixel, 4 × 50 = 200 frames here, even though
        // the release still counts as a click. The frame grabbed stays under the pointer: 19,800 +
        // 386 × 50 = 39,100, so the seek target does not change.
        QTest::newRow("4 px right: still a click") << 404.0 << 19800.0 << qint64(39100);
        QTest::newRow("4 px left: still a click") << 396.0 << 20200.0 << qint64(39100);
        QTest::newRow("5 px: a pan") << 405.0 << 19750.0 << qint64(-1);
        QTest::newRow("a long pan") << 200.0 << 30000.0 << qint64(-1);
    }
    void click_or_drag() {
        QFETCH(double, release_x);
        QFETCH(double, left_after);
        QFETCH(qint64, seek);
        Wave f(recording(), 10000, 90000);
        Waveform& w = f.w;
        w.view(20000, 50000);
        QSignalSpy seeks(&w, &Waveform::seekRequested);
        QSignalSpy selection(&w, &Waveform::selectionChanged);
        press(w, 400);
        // A press on the background starts a pan at once; whether it was a click is decided on
        // release, by how far the pointer went.
        QCOMPARE(w.drag(), Drag::pan);
        QCOMPARE(w.cursor().shape(), Qt::ClosedHandCursor);
        move(w, release_x);
        release(w, release_x);
        QCOMPARE(w.left(), left_after);
        QCOMPARE(w.span(), 50000.0);
        QCOMPARE(selection.count(), 0);
        if (seek < 0) {
            QCOMPARE(seeks.count(), 0);
        } else {
            QCOMPARE(seeks.count(), 1);
            QCOMPARE(seeks[0][0].toLongLong(), seek);
        }
    }

    void clicks_that_do_not_seek_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("button");
        // The scale begins beyond the plot's right edge at x = 1018, and a click there is not a
        // position in time.
        QTest::newRow("over the scale") << 1030.0 << int(Qt::LeftButton);
        QTest::newRow("middle button") << 400.0 << int(Qt::MiddleButton);
        QTest::newRow("right button") << 400.0 << int(Qt::RightButton);
    }
    void clicks_that_do_not_seek() {
        QFETCH(double, x);
        QFETCH(int, button);
        Wave f(recording());
        QSignalSpy seeks(&f.w, &Waveform::seekRequested);
        press(f.w, x, Qt::MouseButton(button));
        release(f.w, x, Qt::MouseButton(button));
        QCOMPARE(seeks.count(), 0);
    }

    void seek_is_clamped_to_the_recording() {
        Wave f(recording());
        QSignalSpy seeks(&f.w, &Waveform::seekRequested);
        // Unlike the scale on the right, the left margin does accept clicks, so a position before
        // the recording can occur and must become frame 0.
        press(f.w, 5);
        release(f.w, 5); // left of the plot: frame -1,300
        QCOMPARE(seeks.count(), 1);
        QCOMPARE(seeks[0][0].toLongLong(), qint64(0));
    }

    void not_editable_handles_pan() {
        Wave f(recording(), 20000, 60000);
        Waveform& w = f.w;
        w.set_editable(false);
        w.view(10000, 50000);
        QSignalSpy selection(&w, &Waveform::selectionChanged);
        // At 50 frames per pixel IN is at x = 18 + 10,000 ÷ 50 = 218. The press falls exactly on
        // the handle, which makes the pan a result of the editing lock alone.
        const double in_x = w.x_for(20000);
        move(w, in_x, Qt::NoButton);
        QCOMPARE(w.cursor().shape(), Qt::OpenHandCursor);
        press(w, in_x);
        QCOMPARE(w.drag(), Drag::pan);
        move(w, in_x + 100);
        release(w, in_x + 100);
        QCOMPARE(w.start(), qint64(20000));
        // 100 px to the right at 50 frames each pull the view 5,000 frames earlier.
        QCOMPARE(w.left(), 5000.0);
        QCOMPARE(selection.count(), 0);
        // Editable again: the hover shows the resize cursors.
        w.set_editable(true);
        // The pan moved IN on the screen, so its x is asked for again.
        move(w, w.x_for(20000), Qt::NoButton);
        QCOMPARE(w.cursor().shape(), Qt::SizeHorCursor);
        move(w, 1050, Qt::NoButton);
        QCOMPARE(w.cursor().shape(), Qt::SizeVerCursor);
        move(w, 800, Qt::NoButton);
        QCOMPARE(w.cursor().shape(), Qt::OpenHandCursor);
    }

    // The frame under the pointer stays under it.
    void wheel_zooms_time_about_the_pointer_data() {
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("span");
        QTest::newRow("forward zooms in") << 120 << 10000.0 / 1.5;
        QTest::newRow("back zooms out") << -120 << 15000.0;
        QTest::newRow("zero delta zooms out") << 0 << 15000.0;
        QTest::newRow("a small forward step is a full step") << 15 << 10000.0 / 1.5;
    }
    void wheel_zooms_time_about_the_pointer() {
        QFETCH(int, delta);
        QFETCH(double, span);
        Wave f(recording());
        f.w.view(20000, 10000);
        wheel(f.w, 518, delta); // frame 25,000
        finish(f.w);
        QVERIFY(std::abs(f.w.span() - span) < 1e-6);
        // With 10 frames per pixel, x = 518 is 20,000 + 5,000. The same x must still give this
        // frame after the zoom has finished.
        QCOMPARE(f.w.frame_for(518), qint64(25000));
    }

    void shift_wheel_scrolls() {
        Wave f(recording());
        f.w.view(50000, 10000);
        QSignalSpy changed(&f.w, &Waveform::viewportChanged);
        wheel(f.w, 518, 120, Qt::ShiftModifier);
        QCOMPARE(only<QVariantAnimation>(&f.w)->state(), QAbstractAnimation::Stopped); // at once
        QCOMPARE(changed.count(), 1);
        // A notch of 120 moves the view by 12 % of its span, 1,200 frames, and forward goes
        // earlier in time. The next event, two notches back, adds 2,400 to reach 51,200.
        QCOMPARE(f.w.left(), 48800.0);
        wheel(f.w, 518, -240, Qt::ShiftModifier);
        QCOMPARE(f.w.left(), 51200.0);
        QCOMPARE(f.w.span(), 10000.0);
    }

    // A trackpad swipe or tilt wheel sends sideways steps only: they pan, never zoom.
    void sideways_wheel_pans() {
        Wave f(recording());
        f.w.view(50000, 10000);
        for (int step : {120, 120, -60}) {
            const QPointF pos(518, MID);
            // Built by hand because the wheel helper sends vertical steps only. The vertical delta
            // is 0, which must not be taken for the zoom-out step that zero means without a
            // sideways part.
            QWheelEvent e(pos, f.w.mapToGlobal(pos), QPoint(), QPoint(step, 0), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(&f.w, &e);
        }
        QCOMPARE(only<QVariantAnimation>(&f.w)->state(), QAbstractAnimation::Stopped); // no zoom began
        QCOMPARE(f.w.span(), 10000.0);
        // The steps pan at the same rate as with Shift, in proportion to their size: 120 is 1,200
        // frames and 60 is 600.
        QCOMPARE(f.w.left(), 50000.0 - 1200.0 - 1200.0 + 600.0);
    }

    // The range is divided by 1.25 to the power of delta ÷ 120, so half a notch counts half here,
    // unlike the zoom in time. After one notch in and half a notch back, the exponent is 0.5.
    void wheel_over_the_scale_zooms_vertically_data() {
        QTest::addColumn<bool>("spectral");
        QTest::newRow("amplitude") << false;
        QTest::newRow("frequency") << true;
    }
    void wheel_over_the_scale_zooms_vertically() {
        QFETCH(bool, spectral);
        test::Signal s = recording();
        s.samples[10] = 10000; // automatic scale 11,800
        Wave f(s);
        Waveform& w = f.w;
        if (spectral) w.set_mode(Mode::spectral);
        w.view(1000, 5000);
        wheel(w, 1050, 120);
        if (spectral)
            QCOMPARE(w.frequency_max(), 8000.0 / 1.25);
        else
            QCOMPARE(w.scale(), 11800.0 / 1.25);
        wheel(w, 1050, -60); // half a notch back
        if (spectral)
            QVERIFY(std::abs(w.frequency_max() - 8000.0 / std::pow(1.25, 0.5)) < 1e-9);
        else
            QVERIFY(std::abs(w.scale() - 11800.0 / std::pow(1.25, 0.5)) < 1e-9);
        // 80 notches are a factor of over ten million, enough to run into the limits from any
        // start: 1 for the amplitude and 100 Hz for the frequency. On the way back they are 32,768
        // and half the rate.
        for (int i = 0; i < 80; ++i)
            wheel(w, 1050, 120);
        QCOMPARE(spectral ? w.frequency_max() : w.scale(), spectral ? 100.0 : 1.0);
        for (int i = 0; i < 80; ++i)
            wheel(w, 1050, -120);
        QCOMPARE(spectral ? w.frequency_max() : w.scale(), spectral ? 8000.0 : 32768.0);
        // The time view is untouched.
        QCOMPARE(w.left(), 1000.0);
        QCOMPARE(w.span(), 5000.0);
        // The vertical zoom takes effect at once and must not start the animation of the time
        // view.
        QCOMPARE(only<QVariantAnimation>(&w)->state(), QAbstractAnimation::Stopped);
    }

    // The floor is the smaller of 100 Hz and half the rate. At 150 Hz both limits are 75, so
    // zooming in changes nothing and the range cannot be pushed above what the recording holds.
    void frequency_floor_at_low_rates() {
        Waveform w;
        w.resize(WIDTH, HEIGHT);
        w.set_mode(Mode::spectral);
        w.load(buffer_of(test::Signal(150, 1, 3000)), 150, 0, 10);
        for (int i = 0; i < 20; ++i)
            wheel(w, 1050, 120);
        QCOMPARE(w.frequency_max(), 75.0); // half the rate is below 100 Hz
    }

    void double_click_on_the_scale_resets_both_ranges_data() {
        QTest::addColumn<bool>("spectral");
        QTest::newRow("in waveform mode") << false;
        QTest::newRow("in spectral mode") << true;
    }
    void double_click_on_the_scale_resets_both_ranges() {
        QFETCH(bool, spectral);
        Wave f(recording());
        Waveform& w = f.w;
        if (spectral) w.set_mode(Mode::spectral);
        w.set_scale(50);
        w.set_frequency_max(500);
        QSignalSpy changed(&w, &Waveform::viewportChanged);
        double_click(w, 1050);
        // The recording is silent, so this is 118 again. Both ranges are reset whatever the mode,
        // including the one that is not on the screen.
        QCOMPARE(w.scale(), w.auto_scale());
        QCOMPARE(w.frequency_max(), 8000.0);
        // One signal for the whole sequence of four events: the first click on the scale changes
        // nothing and reports nothing.
        QCOMPARE(changed.count(), 1);
    }

    // The first click of a double-click seeks; the second press starts nothing and its
    // release requests nothing.
    void double_click_on_the_plot_seeks_once() {
        Wave f(recording());
        QSignalSpy seeks(&f.w, &Waveform::seekRequested);
        QSignalSpy changed(&f.w, &Waveform::viewportChanged);
        double_click(f.w, 400);
        QCOMPARE(seeks.count(), 1);
        // A pan that never moved leaves the view as it was, so no change is reported.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.w.drag(), Drag::none);
        // And on a handle: one drag from the first press, nothing from the second.
        QSignalSpy selection(&f.w, &Waveform::selectionChanged);
        double_click(f.w, 218);
        // The first press and release are a complete drag of IN without a move, which reports
        // once. A second report would mean that the double-click event had grabbed the handle
        // again.
        QCOMPARE(selection.count(), 1);
    }

    void mouse_does_nothing_without_a_recording() {
        Waveform w;
        w.resize(WIDTH, HEIGHT);
        QSignalSpy changed(&w, &Waveform::viewportChanged);
        QSignalSpy seeks(&w, &Waveform::seekRequested);
        QSignalSpy selection(&w, &Waveform::selectionChanged);
        press(w, 400);
        QCOMPARE(w.drag(), Drag::none);
        move(w, 420);
        release(w, 420);
        wheel(w, 400, 120);
        // Over the scale the wheel would change the amplitude range; without a recording it has to
        // stay at the initial 32,768, read at the end.
        wheel(w, 1050, 120);
        double_click(w, 1050);
        QCOMPARE(changed.count() + seeks.count() + selection.count(), 0);
        QCOMPARE(w.scale(), 32768.0);
    }

    void clear_returns_to_the_empty_state() {
        Wave f(recording());
        f.w.set_mode(Mode::spectral);
        f.w.set_playhead(5);
        f.w.clear();
        QVERIFY(!f.w.loaded());
        // The levels are dropped along with the samples, so nothing of the old recording can be
        // painted or measured after a clear.
        QVERIFY(f.w.minimum().empty());
        QVERIFY(f.w.spectrum().isNull());
        QVERIFY(!f.w.playhead());
        QCOMPARE(f.w.mode(), Mode::spectral); // the mode is kept for the next recording
    }
};

// The macro supplies main and creates the application object before the checks run, which widgets
// and fonts need. The include after it brings in the generated meta-object code, required because
// the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestWaveform)
#include "tst_waveform.moc"
