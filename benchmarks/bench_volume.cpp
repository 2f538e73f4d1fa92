// The Volume library's costs.
//
// Metering: outside_metrics on 4 s of 48 kHz stereo room tone around a 1 s sentence,
// against one analyze of the same recording (goal: at most half of it), so the
// library's background measurement stays a small addition to what the analysis run
// already pays per recording.
//
// Tiles: a library of 5,000 tiles. A poll tick (200 results, one model refresh) plus
// the repaint of the visible tiles must stay well under a 60 Hz frame (16.7 ms), and
// scrolling must ask the model only for the rows it shows.

#include "bench_recordings.h"
#include "core/noise.h"
#include "gui/library/tile_delegate.h"
#include "gui/library/tile_model.h"
#include "gui/library/tile_view.h"
#include "gui/library/volume_window.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// 2 s of room tone, a 1 s sentence, 2 s of room tone, with a few mouth clicks.
pelmora::test::Signal room_tone_around_sentence() {
    pelmora::test::Signal s(48000, 2, 5 * 48000);
    s.noise(40, 3).speech(2 * 48000, 3 * 48000, 9000, 11);
    for (qint64 at : {30000, 70000, 170000, 220000})
        for (qint64 f = at; f < at + 48; ++f)
            s.set(f, 4000);
    return s;
}

struct Recording {
    QTemporaryDir dir;
    QString path;
    pelmora::SampleBuffer buffer;
    Recording() {
        const pelmora::test::Signal s = room_tone_around_sentence();
        path = pelmora::test::write_wav(dir.filePath("1.wav"), s);
        buffer = pelmora::test::buffer_of(s);
    }
};

Recording& recording() {
    static Recording* r = new Recording; // never destroyed: benchmarks end with the process
    return *r;
}

void BM_OutsideMetrics(benchmark::State& state) {
    const Recording& r = recording();
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmora::outside_metrics(r.buffer, 96000, 144000, 48000));
}

void BM_Analyze(benchmark::State& state) {
    const Recording& r = recording();
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmora::analyze(r.path));
}

// Both, alternately, so that the ratio compares like with like on a busy machine.
void BM_MeteringToAnalysisRatio(benchmark::State& state) {
    const Recording& r = recording();
    double metering = 0, analysis = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(pelmora::outside_metrics(r.buffer, 96000, 144000, 48000));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(pelmora::analyze(r.path));
        const auto t2 = Clock::now();
        metering += seconds_between(t0, t1);
        analysis += seconds_between(t1, t2);
        state.SetIterationTime(seconds_between(t0, t1));
    }
    state.counters["ratio"] = metering / analysis;
    state.counters["analyze_ms"] = analysis * 1000 / double(state.iterations());
}

// ---------------------------------------------------------------------------------------

constexpr int TILES = 5000;

QStringList library_paths() {
    QStringList paths;
    for (int i = 1; i <= TILES; ++i)
        paths.append(QStringLiteral("/library/take_%1.wav").arg(i));
    return paths;
}

pelmora::MeasurementRecord result_for(int index) {
    pelmora::MeasurementRecord r;
    r.peak = 700 + (index * 7919) % 30000;
    r.source_peak = r.peak;
    r.band = pelmora::peak_band(r.peak);
    r.noise_peak = (index * 31) % 400;
    r.noise_avg = *r.noise_peak / 3.0;
    r.noise_note = QStringLiteral("Outside IN 1.000s / OUT 2.000s.");
    return r;
}

// The window with every tile measured once, its timer stopped: ticks happen only when
// the benchmark calls poll().
pelmora::VolumeWindow* measured_library() {
    auto* w = new pelmora::VolumeWindow(nullptr, QStringLiteral("/library"), library_paths(), {},
                                        [](const QString& path, const pelmora::MeasurementSnapshot&) {
                                            return result_for(int(path.size() * 131 % 5000));
                                        });
    w->results().pause();
    while (!w->scan_finished()) {
        w->poll();
        QCoreApplication::processEvents();
    }
    return w;
}

// One tick's worth of results for tiles all over the library, with current revisions.
void post_results(pelmora::VolumeWindow& w, int& next) {
    for (int i = 0; i < pelmora::VolumeWindow::MAX_RESULTS_PER_POLL; ++i, next = (next + 37) % TILES) {
        pelmora::MeasurementEvent e{next, w.measurements_requested(next), result_for(next + i)};
        // Never queued: the count of pending jobs goes below zero, which, like the
        // finished scan it follows, keeps the end-of-scan work out of the tick.
        w.worker_channel()->events.offer(e, std::chrono::milliseconds(0));
    }
}

void BM_PollTickAndRepaint(benchmark::State& state, pelmora::VolumeWindow* w) {
    int next = 0;
    QWidget* tiles = w->findChild<pelmora::TileView*>()->viewport();
    for (auto _ : state) {
        post_results(*w, next);
        const auto t0 = Clock::now();
        w->poll();
        tiles->repaint();
        state.SetIterationTime(seconds_between(t0, Clock::now()));
    }
    state.counters["tiles"] =
        double(w->findChild<pelmora::TileModel*>(QStringLiteral("tiles"))->records().size());
}

// Counts the rows the view asks about.
class CountingModel : public pelmora::TileModel {
  public:
    using TileModel::TileModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::UserRole) rows.insert(index.row());
        return TileModel::data(index, role);
    }
    mutable QSet<int> rows;
};

void BM_ScrollStep(benchmark::State& state) {
    CountingModel model(library_paths());
    for (int i = 0; i < TILES; ++i)
        model.merge(i, result_for(i));
    pelmora::TileView view;
    view.setViewMode(QListView::IconMode);
    view.setResizeMode(QListView::Adjust);
    view.setMovement(QListView::Static);
    view.setUniformItemSizes(true);
    view.setGridSize(QSize(256, 160));
    view.setMouseTracking(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setItemDelegate(new pelmora::TileDelegate(&view));
    view.setModel(&model);
    view.resize(1128, 620);
    view.show();
    QCoreApplication::processEvents();
    view.viewport()->repaint();

    QScrollBar* bar = view.verticalScrollBar();
    int largest = 0, position = 0;
    for (auto _ : state) {
        model.rows.clear();
        position = (position + 97) % bar->maximum();
        const auto t0 = Clock::now();
        bar->setValue(position);
        view.viewport()->repaint();
        state.SetIterationTime(seconds_between(t0, Clock::now()));
        largest = std::max(largest, int(model.rows.size()));
    }
    // 4 columns; a 620 px viewport cuts through at most 5 rows of 160 px.
    state.counters["most_rows_asked"] = largest;
    state.counters["visible_at_most"] = 4 * 5;

    model.rows.clear();
    model.refresh();
    view.viewport()->repaint();
    state.counters["rows_asked_on_refresh"] = double(model.rows.size());
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QApplication application(argc, argv);

    benchmark::RegisterBenchmark("BM_OutsideMetrics/48k_stereo_4s_outside", BM_OutsideMetrics)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Analyze/48k_stereo_5s", BM_Analyze)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_MeteringToAnalysisRatio", BM_MeteringToAnalysisRatio)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

    pelmora::VolumeWindow* library = measured_library();
    benchmark::RegisterBenchmark("BM_PollTickAndRepaint/200_of_5000_tiles",
                                 [library](benchmark::State& s) { BM_PollTickAndRepaint(s, library); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ScrollStep/5000_tiles", BM_ScrollStep)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    library->close();
    return 0;
}
