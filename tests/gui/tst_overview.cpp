/*
 * Checks the overview strip, the small bar that shows a whole recording and moves the view of the
 * Waveform it points to. Each test builds a fresh Strip, which joins a real Waveform to a real
 * Overview at sizes that make pixel and frame arithmetic easy. Input goes in as synthetic mouse
 * events and is judged by the waveform's left edge, span and animation state. Painting is judged
 * by rendering the strip into an image and comparing pixels, so no window has to be shown.
 */
#include "gui/editor/overview.h"
#include "gui/editor/waveform.h"
#include "wav_fixture.h"
#include "widget_parts.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QtTest>

#include <memory>

using namespace pelmora;
using pelmora::test::only;

namespace {

// Expected pixel colours, compared through near(). A change to the strip's palette has to be
// repeated here.
const QColor BACKGROUND("#edf0f7");
const QColor ENVELOPE("#a7b3ca");
const QColor PLAYHEAD("#c57e13");

// 100,000 frames under a 1000 px strip: 100 frames per pixel. The waveform shows
// 10,000 frames from 20,000 on.
struct Strip {
    // Declared before the strip, which takes its address: the waveform is built first and
    // destroyed last.
    Waveform wave;
    Overview strip{&wave};
    // With loaded false the waveform has a size but no recording. With amplitude 0 the recording
    // is silent, enough for tests that look only at navigation.
    explicit Strip(bool loaded = true, std::int16_t amplitude = 0) {
        wave.resize(1102, 364);
        strip.resize(1000, 38);
        if (!loaded) return;
        test::Signal s(16000, 2, 100000);
        if (amplitude) s.tone(0, 100000, 440, amplitude);
        wave.load(test::buffer_of(s), 16000, 30000, 60000);
        wave.view(20000, 10000);
    }
};

// Sends the event synchronously at mid-height of the 38 px strip. As in Qt's own events, a press
// names its button in both arguments, a move passes NoButton with the held ones, and a release
// leaves its button out of held.
void mouse(QWidget& w, QEvent::Type type, double x, Qt::MouseButton button, Qt::MouseButtons held) {
    const QPointF pos(x, 19);
    QMouseEvent e(type, pos, w.mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

QImage render(QWidget& w) {
    QImage image(w.size(), QImage::Format_RGB32);
    // Filled with white, which is none of the expected colours, so a pixel the strip leaves
    // unpainted cannot pass as background.
    image.fill(Qt::white);
    w.render(&image);
    return image;
}

// Compares channel by channel; a tolerance of 0 demands the exact colour.
bool near(QRgb p, const QColor& c, int tolerance) {
    return std::abs(qRed(p) - c.red()) <= tolerance && std::abs(qGreen(p) - c.green()) <= tolerance &&
           std::abs(qBlue(p) - c.blue()) <= tolerance;
}

} // namespace

class TestOverview : public QObject {
    Q_OBJECT

  private slots:
    void construction() {
        Strip s(false);
        QCOMPARE(s.strip.height(), 38);
        QCOMPARE(s.strip.minimumHeight(), 38);
        QCOMPARE(s.strip.maximumHeight(), 38);
        QCOMPARE(s.strip.cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!s.strip.hasMouseTracking());
        QCOMPARE(s.strip.toolTip(), QStringLiteral("Click or drag the overview to navigate the recording"));
        QCOMPARE(s.strip.waveform(), &s.wave);
    }

    void empty_strip_shows_only_its_background() {
        Strip s(false);
        QSignalSpy changed(&s.wave, &Waveform::viewportChanged);
        mouse(s.strip, QEvent::MouseButtonPress, 500, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(changed.count(), 0);
        const QImage image = render(s.strip);
        // Leaves out a 7 px margin on each side: rows 7 to 30 of 38, columns 7 to 992 of 1000.
        for (int y = 7; y < 31; ++y)
            for (int x = 7; x < 993; ++x)
                if (!near(image.pixel(x, y), BACKGROUND, 0))
                    QFAIL(qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }

    // The view centres on the clicked point, clamped at the ends; any button does it.
    void click_centres_the_view_data() {
        // The expected left edge is x * 100 - 5000, half the span before the clicked frame. For x
        // = 123 that is 12,300 - 5,000 = 7,300. At x = 0 it would be -5,000 and becomes 0; at x =
        // 1000 it would be 95,000 and is held to 100,000 - 10,000 = 90,000.
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("button");
        QTest::addColumn<double>("left");
        QTest::newRow("far left") << 0.0 << int(Qt::LeftButton) << 0.0;
        QTest::newRow("far right ends at the end") << 1000.0 << int(Qt::LeftButton) << 90000.0;
        QTest::newRow("middle") << 500.0 << int(Qt::LeftButton) << 45000.0;
        QTest::newRow("right button too") << 123.0 << int(Qt::RightButton) << 7300.0;
    }
    void click_centres_the_view() {
        QFETCH(double, x);
        QFETCH(int, button);
        QFETCH(double, left);
        Strip s;
        const auto b = Qt::MouseButton(button);
        mouse(s.strip, QEvent::MouseButtonPress, x, b, b);
        QCOMPARE(s.wave.left(), left);
        QCOMPARE(s.wave.span(), 10000.0);
        QCOMPARE(only<QVariantAnimation>(&s.wave)->state(), QAbstractAnimation::Stopped); // at once
    }

    void left_drag_scrolls_other_drags_do_not() {
        Strip s;
        mouse(s.strip, QEvent::MouseButtonPress, 300, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(s.wave.left(), 25000.0);
        for (const double x : {400.0, 450.0, 700.0}) {
            mouse(s.strip, QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton);
            QCOMPARE(s.wave.left(), x * 100 - 5000);
        }
        mouse(s.strip, QEvent::MouseButtonRelease, 700, Qt::LeftButton, Qt::NoButton);
        mouse(s.strip, QEvent::MouseButtonPress, 200, Qt::RightButton, Qt::RightButton);
        QCOMPARE(s.wave.left(), 15000.0);
        // If a right drag scrolled, this move would put the left edge at 55,000.
        mouse(s.strip, QEvent::MouseMove, 600, Qt::NoButton, Qt::RightButton);
        QCOMPARE(s.wave.left(), 15000.0);
    }

    void click_stops_a_running_zoom() {
        Strip s;
        s.wave.zoom(4);
        QCOMPARE(only<QVariantAnimation>(&s.wave)->state(), QAbstractAnimation::Running);
        // Setting the time by hand makes the halfway point independent of how fast the test runs.
        only<QVariantAnimation>(&s.wave)->setCurrentTime(90); // part way: span between 10,000 and 2,500
        const double span = s.wave.span();
        QVERIFY(span < 10000.0 && span > 2500.0);
        mouse(s.strip, QEvent::MouseButtonPress, 500, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(only<QVariantAnimation>(&s.wave)->state(), QAbstractAnimation::Stopped);
        // The click freezes the span reached so far instead of jumping to the zoom's target, and
        // centres that span on frame 50,000.
        QCOMPARE(s.wave.span(), span);
        QCOMPARE(s.wave.left(), 50000.0 - span / 2);
    }

    // A full-scale tone fills the strip to 4 px from its edges, at the automatic scale
    // whatever vertical zoom the waveform shows; the view box covers x = 200 … 300.
    void envelope_view_box_and_playhead() {
        Strip s(true, 32767);
        s.wave.set_playhead(70000);
        const QImage image = render(s.strip);
        QVERIFY(near(image.pixel(800, 2), BACKGROUND, 0));
        // x = 800 is clear of the view box and the playhead. A 440 Hz period is about 36 frames at
        // 16,000 Hz, so each 100-frame column holds both peaks and is filled without gaps.
        for (int y = 5; y <= 32; ++y)
            QVERIFY2(near(image.pixel(800, y), ENVELOPE, 6), qPrintable(QString::number(y)));
        QVERIFY(near(image.pixel(800, 35), BACKGROUND, 0));
        // Inside the box, above the envelope: ACCENT at alpha 35 over the background.
        QVERIFY(near(image.pixel(250, 2), QColor(218, 220, 244), 2));
        QVERIFY(near(image.pixel(150, 2), BACKGROUND, 0));
        // The playhead's 2 px line over x = 699 … 701.
        QVERIFY(near(image.pixel(699, 20), PLAYHEAD, 0));
        QVERIFY(near(image.pixel(700, 0), PLAYHEAD, 0));

        s.wave.set_scale(500);
        QCOMPARE(render(s.strip), image);
    }

    void follows_the_waveform() {
        Strip s;
        const QImage before = render(s.strip);
        // The recording is silent, so the difference comes from the view box, which moves from x =
        // 200 … 300 to 600 … 700.
        s.wave.view(60000, 10000);
        QVERIFY(render(s.strip) != before);
        s.wave.clear();
        const QImage empty = render(s.strip);
        QVERIFY(near(empty.pixel(250, 2), BACKGROUND, 0));
    }
};

QTEST_MAIN(TestOverview)
#include "tst_overview.moc"
