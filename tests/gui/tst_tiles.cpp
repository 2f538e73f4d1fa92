/*
 * Tests a tile from its measurement to its painted form. TileModel holds one record per path,
 * takes in results through merge and shows the rows that pass the search and band filters;
 * TileView fits the cell width to its own; TileDelegate paints a record and animates the hover
 * rise. Painting is checked without comparing images: paint runs paint_tile on a RecordingDevice,
 * whose engine appends shapes and texts to a Drawn. The tests then look texts up by point size and
 * shapes by the order they were drawn in.
 */
#include "gui/library/tile_delegate.h"
#include "gui/library/tile_model.h"
#include "gui/library/tile_view.h"
#include "widget_parts.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QtTest>

#include <memory>

using namespace pelmora;
using pelmora::test::only;

namespace {

// What a tile's painting draws, caught by a paint engine that draws nothing.
struct Drawn {
    struct Shape {
        QRectF bounds;
        QBrush brush;
        QPen pen;
    };
    struct Text {
        QString text;
        QFont font;
        QColor colour;
        QPointF at;
    };
    QList<Shape> shapes;
    QList<Text> texts;

    // The text drawn with the given point size (fonts tell the elements apart).
    QString text_in(int points) const {
        for (const Text& t : texts)
            if (t.font.pointSize() == points) return t.text;
        return "<none>";
    }
    // Gives null when no text has that size. The pointer leads into texts, so it holds only while
    // this Drawn lives and is left unchanged.
    const Text* find(int points) const {
        for (const Text& t : texts)
            if (t.font.pointSize() == points) return &t;
        return nullptr;
    }
};

// Claims AllFeatures so that QPainter hands the drawing over instead of emulating parts of it.
// Brush, pen and font arrive through updateState and are kept, since the draw calls do not carry
// them; each entry joins the geometry to the values current at that moment. A transform set on the
// painter is not recorded.
class RecordingEngine : public QPaintEngine {
  public:
    explicit RecordingEngine(Drawn& out) : QPaintEngine(AllFeatures), out_(out) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& s) override {
        if (s.state() & DirtyBrush) brush_ = s.brush();
        if (s.state() & DirtyPen) pen_ = s.pen();
        if (s.state() & DirtyFont) font_ = s.font();
    }
    void drawPath(const QPainterPath& path) override {
        // A path is kept as its bounding rectangle, so a rounded shape is compared by its outer
        // box.
        out_.shapes.append({path.boundingRect(), brush_, pen_});
    }
    void drawPolygon(const QPointF* p, int n, PolygonDrawMode) override {
        out_.shapes.append({QPolygonF(QList<QPointF>(p, p + n)).boundingRect(), brush_, pen_});
    }
    void drawRects(const QRectF* r, int n) override {
        for (int i = 0; i < n; ++i)
            out_.shapes.append({r[i], brush_, pen_});
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        // Text is drawn in the pen's colour, and p is the start of its baseline.
        out_.texts.append({item.text(), font_, pen_.color(), p});
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    Type type() const override { return User; }

  private:
    Drawn& out_;
    QBrush brush_;
    QPen pen_;
    QFont font_;
};

class RecordingDevice : public QPaintDevice {
  public:
    // drawn is declared before engine_, so it is built before the engine takes its reference and
    // destroyed after the engine.
    RecordingDevice() : engine_(drawn) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    Drawn drawn;

  protected:
    // Fixed metrics keep the result independent of the screen: at 96 dpi a 9 pt font is 12 px, and
    // 400 by 300 leaves room for the default 256 by 160 cell.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return 400;
        case PdmHeight:
            return 300;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt expects this ratio as a scaled whole number, so a ratio of 1.0 is the scale
            // factor itself and not 1.
            return int(devicePixelRatioFScale());
        case PdmDepth:
            return 32;
        default:
            return 1;
        }
    }

  private:
    mutable RecordingEngine engine_;
};

// Draws one tile at hover amount h and returns a copy of the record, as the device dies with the
// call. The name is passed apart from r, so a test with another path must pass its name too.
Drawn paint(const TileRecord& r, double h, const QString& name = "take_01.wav",
            QRectF cell = {0, 0, 256, 160}) {
    RecordingDevice device;
    QPainter p(&device);
    TileDelegate::paint_tile(&p, cell, r, name, h);
    p.end();
    return device.drawn;
}

MeasurementRecord measurement(int peak, std::optional<int> noise, std::optional<double> avg) {
    MeasurementRecord m;
    m.peak = peak;
    m.source_peak = peak;
    // Taking the band from peak_band lets the painting test check its limits along with the
    // colours: 999 must come out purple, 5,000 green and 23,001 blue.
    m.band = peak_band(peak);
    m.noise_peak = noise;
    m.noise_avg = avg;
    m.noise_note = "Outside IN 1.000s / OUT 2.000s.\nRaw silence peak: 12.";
    return m;
}

TileRecord measured(int peak, std::optional<int> noise, std::optional<double> avg) {
    TileRecord r;
    r.path = "/rec/take_01.wav";
    r.merge(measurement(peak, noise, avg));
    return r;
}

// A measurement that puts a tile in `band`; the band filter looks at nothing else.
MeasurementRecord in_band(const QString& band) {
    MeasurementRecord m;
    m.band = band;
    return m;
}

QStringList names(const TileModel& m) {
    QStringList out;
    for (int row = 0; row < m.rowCount(); ++row)
        out.append(m.data(m.index(row), Qt::DisplayRole).toString());
    return out;
}

} // namespace

class TestTiles : public QObject {
    Q_OBJECT

  private slots:
    void grid_fills_the_width_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("grid");
        // The widths follow from taking off 24 px and sharing the rest among as many columns of
        // 256 as fit: 1,124 - 24 = 1,100, four columns of 275. One pixel below 1,048 leaves 1,023,
        // three columns of 341. A single column may be narrower than 256, and at 10 px, where the
        // subtraction goes below zero, the width stops at 1.
        QTest::newRow("1,124: four columns") << 1124 << QSize(275, 160);
        QTest::newRow("1,048: exactly four") << 1048 << QSize(256, 160);
        QTest::newRow("1,047: three") << 1047 << QSize(341, 160);
        QTest::newRow("280: one of 256") << 280 << QSize(256, 160);
        QTest::newRow("200: one narrower") << 200 << QSize(176, 160);
        QTest::newRow("10: at least a pixel") << 10 << QSize(1, 160);
    }
    void grid_fills_the_width() {
        QFETCH(int, width);
        QFETCH(QSize, grid);
        TileView view;
        view.setGridSize(QSize(256, 160));
        view.resize(width, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A window system may not grant the size asked for, and the expected grid holds only for
        // this width.
        QCOMPARE(view.width(), width);
        QCOMPARE(view.gridSize(), grid);
    }

    void search_and_band_filter_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("band"); // empty: no band filter
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("upper case finds lower") << "TAKE"
                                                << "" << QStringList{"take_01.wav", "Take_02.wav"};
        QTest::newRow("accents fold too") << "ÉCHO"
                                          << "" << QStringList{"écho_3.wav"};
        QTest::newRow("empty search shows all")
            << ""
            << "" << QStringList{"take_01.wav", "Take_02.wav", "écho_3.wav", "room.wav"};
        QTest::newRow("band alone") << ""
                                    << "blue" << QStringList{"Take_02.wav", "room.wav"};
        QTest::newRow("band and search") << "take"
                                         << "blue" << QStringList{"Take_02.wav"};
        // All four paths lie in /rec, so a search over whole paths would show every tile.
        QTest::newRow("folder names do not count") << "rec"
                                                   << "" << QStringList{};
    }
    void search_and_band_filter() {
        QFETCH(QString, query);
        QFETCH(QString, band);
        QFETCH(QStringList, shown);
        TileModel m({"/rec/take_01.wav", "/rec/Take_02.wav", "/rec/écho_3.wav", "/rec/room.wav"});
        m.merge(1, in_band("blue"));
        // merge takes a position in the constructor's list, so the blue tiles are Take_02.wav and
        // room.wav.
        m.merge(3, in_band("blue"));
        // Set up after the merges, so it counts resets from filtering alone. Even an empty search
        // has to cause one.
        QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
        m.filter(query);
        if (!band.isEmpty()) m.filter_band(band);
        QCOMPARE(names(m), shown);
        QVERIFY(resets.count() >= 1);
        if (!band.isEmpty()) {
            m.filter_band(std::nullopt); // back to every tile that matches the search
            QCOMPARE(m.band_filter(), std::nullopt);
            QVERIFY(names(m).size() >= shown.size());
        }
    }

    // Bands change as measurements arrive: with the band filter on, refresh shows a tile
    // that became blue and hides one that left blue, then repaints all with one signal.
    void refresh_follows_bands() {
        TileModel m({"/r/1.wav", "/r/2.wav", "/r/3.wav"});
        m.merge(0, in_band("blue"));
        m.filter_band("blue");
        QCOMPARE(names(m), QStringList{"1.wav"});

        m.merge(0, in_band("green"));
        // Only one row was shown before this, so 2 is a position in the full list, hidden tiles
        // included.
        m.merge(2, in_band("blue"));
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        m.refresh();
        QCOMPARE(names(m), QStringList{"3.wav"});
        QCOMPARE(changed.count(), 1);

        m.filter_band(std::nullopt);
        changed.clear();
        // Created after the band filter is lifted, so a reset from that call is not counted.
        QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
        m.refresh();
        QCOMPARE(resets.count(), 0); // without a band filter a refresh only repaints
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 0);
        QCOMPARE(changed[0][1].value<QModelIndex>().row(), 2);

        m.filter("nothing matches");
        changed.clear();
        m.refresh();
        // With no rows shown there is no range to announce, so no signal is sent.
        QCOMPARE(changed.count(), 0);
    }

    // A skipped job answers without a result: the tile keeps what it showed.
    void merge_skips_empty_results() {
        TileModel m({"/r/1.wav"});
        m.merge(0, in_band("blue"));
        m.merge(0, std::monostate{});
        QCOMPARE(m.records()[0].band, QString("blue"));
        // Unlike an empty result, an error replaces what was there: the band goes from blue to
        // error.
        m.merge(0, error_record("Cannot read."));
        QCOMPARE(m.records()[0].band, QString("error"));
        QCOMPARE(m.records()[0].error, QString("Cannot read."));
    }

    void roles() {
        TileModel m({"/r/a.wav", "/r/b.wav"});
        // Filtering makes row 0 stand for record 1, so the checks below would catch a row used
        // directly as a record index.
        m.filter("b");
        const QModelIndex i = m.index(0);
        QCOMPARE(m.rowCount(i), 0); // flat
        QCOMPARE(m.data(i, Qt::DisplayRole).toString(), QString("b.wav"));
        QCOMPARE(m.data(i, Qt::UserRole).value<const TileRecord*>(),
                 &m.records()[1]); // the record, not a copy
        QVERIFY(!m.data(i, Qt::DecorationRole).isValid());
        QVERIFY(!m.data(QModelIndex(), Qt::DisplayRole).isValid());
    }

    void tooltip_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("never measured")
            << 0
            << QStringList{"take_01.wav", "Scanning…", "Outside-sentence noise: Not available",
                           "Waiting for scan.", "Click to open waveform editor."};
        // Peaks are grouped in thousands, while the average has two decimals and no grouping:
        // 1,234 against 1234.50.
        QTest::newRow("measured, note with a line break")
            << 1
            << QStringList{"take_01.wav",
                           "Recording peak: 12,345",
                           "Outside-sentence noise: 1,234 peak · AVG: 1234.50",
                           "Outside IN 1.000s / OUT 2.000s.",
                           "Raw silence peak: 12.",
                           "Click to open waveform editor."};
        QTest::newRow("edited") << 2
                                << QStringList{"take_01.wav",
                                               "Recording peak: 6,120 (edited preview; original file: 5,980)",
                                               "Outside-sentence noise: 12 peak · AVG: 12.49", "Note.",
                                               "Click to open waveform editor."};
        QTest::newRow("unreadable") << 3 << QStringList{"Unsupported WAV format: 24-bit."};
    }
    void tooltip() {
        QFETCH(int, kind);
        QFETCH(QStringList, lines);
        std::vector<MeasurementResult> results;
        if (kind == 1) results = {measurement(12345, 1234, 1234.5)};
        if (kind == 2) results = {MeasurementRecord{6120, 5980, true, "", "green", 12, 12.49, "Note."}};
        // The error follows a good measurement; the tooltip must then shrink to the error text
        // alone, without even the file name.
        if (kind == 3)
            results = {measurement(12345, 12, 3.0), error_record("Unsupported WAV format: 24-bit.")};
        TileRecord r;
        r.path = "/rec/take_01.wav";
        TileModel m({r.path});
        // Each result goes into a lone record and into the model, so tile_tooltip and ToolTipRole
        // are held to the same text. With kind 0 the list is empty and both stay unmeasured. A
        // monostate must not be added to the list, as std::get below would throw.
        for (const MeasurementResult& result : results) {
            if (const auto* measured = std::get_if<MeasurementRecord>(&result))
                r.merge(*measured);
            else
                r.merge(std::get<ErrorRecord>(result));
            m.merge(0, result);
        }
        QCOMPARE(tile_tooltip(r).split('\n'), lines);
        QCOMPARE(m.data(m.index(0), Qt::ToolTipRole).toString(), lines.join('\n'));
    }

    // The painting table: one row per kind of tile, checked through what was drawn.
    void painting_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("h");
        QTest::addColumn<QString>("big");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("noise");
        QTest::addColumn<QString>("avg");
        QTest::addColumn<QString>("band");
        QTest::addColumn<QString>("noise_band");
        QTest::newRow("never measured") << 0 << 0.0 << "—"
                                        << "recording peak"
                                        << "—"
                                        << "AVG: —"
                                        << "pending"
                                        << "pending";
        // The average is rounded to a whole number, with halves going up: 12.5 gives 13 and
        // 1,234.5 gives 1,235, but 12.49 gives 12. The noise has a band of its own with limits
        // other than the peak's: a noise of 240 is yellow, while a peak of 999 is still purple.
        QTest::newRow("quiet, at rest") << 1 << 0.0 << "999"
                                        << "recording peak"
                                        << "5"
                                        << "AVG: 13"
                                        << "purple"
                                        << "purple";
        QTest::newRow("loud, hovered") << 2 << 0.5 << "23,001"
                                       << "Open waveform ↗"
                                       << "1,234"
                                       << "AVG: 1,235"
                                       << "blue"
                                       << "red";
        QTest::newRow("green, AVG just under a half") << 3 << 1.0 << "5,000"
                                                      << "Open waveform ↗"
                                                      << "240"
                                                      << "AVG: 12"
                                                      << "green"
                                                      << "yellow";
        // Fully hovered, yet the caption does not change to the waveform text as it does on the
        // other hovered tiles.
        QTest::newRow("error under the pointer") << 4 << 1.0 << "Error"
                                                 << "recording peak"
                                                 << "—"
                                                 << "AVG: —"
                                                 << "error"
                                                 << "pending";
    }
    void painting() {
        QFETCH(int, kind);
        QFETCH(double, h);
        QFETCH(QString, big);
        QFETCH(QString, caption);
        QFETCH(QString, noise);
        QFETCH(QString, avg);
        QFETCH(QString, band);
        QFETCH(QString, noise_band);
        TileRecord r;
        r.path = "/rec/take_01.wav";
        if (kind == 1) r = measured(999, 5, 12.5);
        if (kind == 2) r = measured(23001, 1234, 1234.5);
        if (kind == 3) r = measured(5000, 240, 12.49);
        if (kind == 4) r.merge(error_record("Cannot read."));

        const Drawn d = paint(r, h);
        // Each text is recognised by its point size: 25 is the peak, 9 the caption, 15 the noise,
        // 8 its average and 10 the name. If two elements shared a size, the look-up would return
        // the first one drawn.
        QCOMPARE(d.text_in(25), big);
        QCOMPARE(d.text_in(9), caption);
        QCOMPARE(d.text_in(15), noise);
        QCOMPARE(d.text_in(8), avg);
        QCOMPARE(d.text_in(10), QString("take_01.wav"));

        const BandColors& c = band_colors(band);
        const BandColors& n = band_colors(noise_band);
        for (int points : {10, 25, 9})
            QCOMPARE(d.find(points)->colour, QColor(c.foreground));
        for (int points : {15, 8})
            QCOMPARE(d.find(points)->colour, QColor(n.foreground));

        // Shadow, body and mini tile, in that order, in a 256 by 160 cell.
        QCOMPARE(d.shapes.size(), 3);
        // The box sits 6 px inside the cell and rises 2 px at full hover, so h = 0.5 puts its top
        // at 5.
        const QRectF box = QRectF(6, 6, 244, 148).translated(0, -2 * h);
        QCOMPARE(d.shapes[0].bounds, box.translated(0, 3));
        // The shadow darkens with the rise: alpha 10 at rest, 16 at half and 22 at full.
        QCOMPARE(d.shapes[0].brush.color(), QColor(30, 35, 60, int(10 + 12 * h)));
        QCOMPARE(d.shapes[0].pen.style(), Qt::NoPen);
        QCOMPARE(d.shapes[1].bounds, box);
        QCOMPARE(d.shapes[1].brush.color(), QColor(c.background));
        if (h > 0) {
            QCOMPARE(d.shapes[1].pen.color(), QColor(c.foreground));
            QCOMPARE(d.shapes[1].pen.widthF(), 1.0);
        } else {
            QCOMPARE(d.shapes[1].pen.style(), Qt::NoPen);
        }
        // 14 px from the box's right and bottom edges.
        QCOMPARE(d.shapes[2].bounds, QRectF(box.right() - 98, box.bottom() - 78, 84, 64));
        QCOMPARE(d.shapes[2].brush.color(), QColor(n.background));
        QCOMPARE(d.shapes[2].pen.color(), QColor(n.foreground));
        QCOMPARE(d.shapes[2].pen.widthF(), 0.6);
    }

    // A very long name is shortened in the middle and stays inside the tile.
    void long_name_is_elided() {
        const QString name = QString("a_very_long_recording_name_").repeated(6) + "end.wav";
        TileRecord r;
        r.path = "/rec/" + name;
        const Drawn d = paint(r, 0.0, name);
        const Drawn::Text* title = d.find(10);
        QVERIFY(title);
        QVERIFY(title->text.contains(QChar(0x2026)));
        QVERIFY(title->text.startsWith("a_very"));
        QVERIFY(title->text.endsWith("end.wav"));
        QVERIFY(QFontMetricsF(title->font).horizontalAdvance(title->text) <= 208);
        // Starting at 23 and at most 208 wide, the text ends by 231, short of the box's right edge
        // at 250.
        QCOMPARE(title->at.x(), 6.0 + 17);
    }

    // Entering a tile restarts the rise at 0; it climbs linearly over 140 ms and lifts
    // only the tile under the pointer, and only while the pointer is over the view.
    void hover_rise() {
        TileModel m({"/r/1.wav", "/r/2.wav", "/r/3.wav"});
        TileView view;
        view.setViewMode(QListView::IconMode);
        view.setGridSize(QSize(256, 160));
        view.setUniformItemSizes(true);
        view.setMouseTracking(true);
        auto* delegate = new TileDelegate(&view);
        view.setItemDelegate(delegate);
        view.setModel(&m);
        view.resize(900, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(delegate->sizeHint({}, m.index(0)), QSize(292, 160)); // the grid of a 900 px view

        QTest::mouseMove(view.viewport(), view.visualRect(m.index(1)).center());
        QTRY_COMPARE(delegate->hovered_row(), 1);
        QVERIFY(view.underMouse());
        // Pausing stops the clock, so rise is read at exactly the time set by hand: 70 of 140 ms
        // is 0.5.
        only<QVariantAnimation>(delegate)->pause();
        only<QVariantAnimation>(delegate)->setCurrentTime(70);
        QCOMPARE(delegate->rise(), 0.5);
        QCOMPARE(delegate->hover_amount(1), 0.5);
        QCOMPARE(delegate->hover_amount(0), 0.0);
        only<QVariantAnimation>(delegate)->setCurrentTime(140);
        QCOMPARE(delegate->hover_amount(1), 1.0);

        // A new tile starts again from 0, even mid-way.
        only<QVariantAnimation>(delegate)->setCurrentTime(35);
        // Called directly while the pointer is still over tile 1. No events are processed before
        // the checks, so the restarted run is still at 0.
        delegate->entered(m.index(2));
        QCOMPARE(delegate->hovered_row(), 2);
        QCOMPARE(only<QVariantAnimation>(delegate)->currentTime(), 0);
        QCOMPARE(delegate->rise(), 0.0);
        QCOMPARE(only<QVariantAnimation>(delegate)->duration(), 140);
        // Tile 1 drops at once; the tile left behind has no falling animation.
        QCOMPARE(delegate->hover_amount(1), 0.0);
    }
};

QTEST_MAIN(TestTiles)
#include "tst_tiles.moc"
