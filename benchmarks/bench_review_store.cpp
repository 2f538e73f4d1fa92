// Saved review work at the size of a large dataset: 20,000 recordings, 5,000 of them
// with work. How long one review action holds the GUI thread (the write itself runs on a
// worker), what that write costs there, and what putting the work back adds to the
// analysis of the folder.

#include "app/app.h"
#include "app/review_store.h"
#include "bench_recordings.h"
#include "core/audio_core.h"
#include "core/folder_listing.h"
#include "core/saved_review.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int RECORDINGS = 20000;
constexpr int EDITED = 5000;

pelmora::SavedRecording work(qint64 first) {
    pelmora::SavedRecording r;
    r.identity = QString(64, QLatin1Char('7'));
    r.selection = pelmora::Selection{first, first + 48000};
    r.confirmed = first % 2 == 0;
    if (first % 5 == 0)
        r.room_tone.push_back({pelmora::Side::Left, 0, first, QStringLiteral("17.wav"), 0, 48000,
                               QString(64, QLatin1Char('8'))});
    r.saved = QDateTime::currentDateTimeUtc();
    return r;
}

QString folder_of(const QTemporaryDir& dir) {
    return pelmora::resolved(dir.path());
}

void wait_written(pelmora::ReviewStore& store) {
    while (store.pending()) {
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
}

// One review action as the window makes it: the map updated, and the write handed to a
// worker when the event loop comes round. Half the actions arrive while the previous
// write still holds its copy of the review, which makes the window copy the map.
void BM_SaveGuiThread(benchmark::State& state) {
    QTemporaryDir dir;
    const QString folder = folder_of(dir);
    pelmora::ReviewStore store;
    store.open_and_read(folder);
    for (int i = 0; i < EDITED; ++i)
        store.record(folder + QStringLiteral("/%1.wav").arg(i * (RECORDINGS / EDITED)), work(i));
    wait_written(store);
    qint64 n = 0;
    for (auto _ : state) {
        const QString path = folder + QStringLiteral("/%1.wav").arg((n % EDITED) * (RECORDINGS / EDITED));
        const auto t0 = Clock::now();
        store.record(path, work(100000 + n++));
        QCoreApplication::processEvents(); // starts the write
        store.record(path, work(100000 + n++));
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / 2);
        wait_written(store);
    }
    state.counters["edited"] = double(store.review().recordings.size());
}

// The write on the worker: the whole review encoded and written through a temporary
// file, flushed and renamed.
void BM_WriteOnWorker(benchmark::State& state) {
    QTemporaryDir dir;
    pelmora::SavedReview review;
    review.folder = folder_of(dir);
    for (int i = 0; i < EDITED; ++i)
        review.recordings.insert(QStringLiteral("%1.wav").arg(i * (RECORDINGS / EDITED)), work(i));
    const QString path = dir.filePath(QStringLiteral("review.json"));
    for (auto _ : state)
        pelmora::save_review(path, review);
    state.counters["bytes"] = double(QFileInfo(path).size());
}

// The analysis of one recording as the run does it, with (arg 1) and without (arg 0) its
// saved work to match and put back. A folder of 20,000 with 5,000 edited adds a quarter
// of the difference per recording: the report's "folder_overhead_%".
struct Analysed {
    QTemporaryDir dir;
    QString path;
    QString donor;
    pelmora::SavedRecording saved;
    Analysed() {
        // A sentence of 4 s at 48 kHz, mono: the dataset recordings this is made for.
        path = pelmora::bench::write_sentence(QDir(dir.path()), QStringLiteral("1.wav"), 48000, 1, 4.0, 3);
        donor = pelmora::bench::write_sentence(QDir(dir.path()), QStringLiteral("2.wav"), 48000, 1, 4.0, 4);
        const pelmora::SampleBuffer samples = pelmora::read_audio(path);
        const pelmora::Analysis a = pelmora::detect(samples, QStringLiteral("1.wav"));
        saved.identity = pelmora::audio_digest(samples);
        saved.selection = pelmora::Selection{a.start + 100, a.end - 100};
        saved.confirmed = true;
    }
};

void BM_AnalyseRecording(benchmark::State& state) {
    static Analysed fixture;
    const bool restore = state.range(0) == 1;
    for (auto _ : state) {
        const pelmora::SampleBuffer samples = pelmora::read_audio(fixture.path);
        pelmora::Analysis a = pelmora::detect(samples, QStringLiteral("1.wav"));
        if (restore) {
            const pelmora::RestoreResult r =
                pelmora::restore_recording(fixture.path, samples, a, &fixture.saved);
            if (r.work) a = r.work->analysis;
        }
        benchmark::DoNotOptimize(a);
    }
}

// The folder analysis as the window runs it, to its final status: 400 recordings of 4 s,
// every fourth one with saved work (a confirmed selection), as 5,000 of 20,000 are;
// without (arg 0) and with (arg 1) the saved review.
void BM_AnalyseFolder(benchmark::State& state) {
    static QTemporaryDir dir;
    static QStringList paths;
    if (paths.isEmpty()) {
        const QString first =
            pelmora::bench::write_sentence(QDir(dir.path()), QStringLiteral("0.wav"), 48000, 1, 4.0, 3);
        paths.append(pelmora::resolved(first));
        for (int i = 1; i < 400; ++i) {
            const QString path = dir.filePath(QStringLiteral("%1.wav").arg(i));
            QFile::copy(first, path);
            paths.append(pelmora::resolved(path));
        }
    }
    const bool restore = state.range(0) == 1;
    pelmora::App app;
    app.set_message_box([](const pelmora::App::MessageRequest&) {});
    app.findChild<QLineEdit*>(QStringLiteral("folder"))->setText(dir.path());
    auto run = [&] {
        app.scan();
        while (app.jobs().busy()) {
            QCoreApplication::processEvents();
            QThread::usleep(200);
        }
    };
    run();
    if (restore) {
        const pelmora::SampleBuffer samples = pelmora::read_audio(paths[0]);
        const QString identity = pelmora::audio_digest(samples);
        for (int i = 0; i < paths.size(); i += 4) {
            const pelmora::Analysis a = *app.session().known_analysis(paths[i]);
            app.review_store().record(paths[i],
                                      pelmora::saved_work(identity, pelmora::Selection{a.start + 10, a.end},
                                                          true, {}, QDateTime::currentDateTimeUtc()));
        }
    }
    for (auto _ : state)
        run();
    state.counters["restored"] = double(app.jobs().restored());
    app.review_store().discard();
}

// Twelve recordings put back on six threads, each with room tone from one shared 60 s
// donor, saved once per side (arg 1) or 200 times over (arg 200): one cache for the
// workers reads the donor once, and a side's further entries are never read.
void BM_RestoreSharedDonor(benchmark::State& state) {
    static QTemporaryDir dir;
    static QStringList paths;
    static pelmora::SampleBuffer samples;
    static pelmora::Analysis detected;
    static QString donor_identity;
    if (paths.isEmpty()) {
        const QString first =
            pelmora::bench::write_sentence(QDir(dir.path()), QStringLiteral("0.wav"), 48000, 1, 4.0, 3);
        const QString donor =
            pelmora::bench::write_sentence(QDir(dir.path()), QStringLiteral("99.wav"), 48000, 1, 60.0, 4);
        donor_identity = pelmora::audio_digest(pelmora::read_audio(donor));
        samples = pelmora::read_audio(first);
        detected = pelmora::detect(samples, QStringLiteral("0.wav"));
        paths.append(pelmora::resolved(first));
        for (int i = 1; i < 12; ++i) {
            const QString path = dir.filePath(QStringLiteral("%1.wav").arg(i));
            QFile::copy(first, path);
            paths.append(pelmora::resolved(path));
        }
    }
    pelmora::SavedRecording saved;
    saved.identity = pelmora::audio_digest(samples);
    for (int i = 0; i < state.range(0); ++i)
        saved.room_tone.push_back(
            {pelmora::Side::Left, 0, detected.start, QStringLiteral("99.wav"), 0, 48000, donor_identity});
    for (auto _ : state) {
        pelmora::DonorCache donors;
        std::atomic<int> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                for (int i = next++; i < paths.size(); i = next++)
                    benchmark::DoNotOptimize(
                        pelmora::restore_recording(paths[i], samples, detected, &saved, &donors));
            });
        for (std::thread& t : threads)
            t.join();
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    // The store goes into a folder of the benchmark's own, never the user's.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());

    benchmark::RegisterBenchmark("BM_SaveGuiThread/20000_recordings_5000_edited", BM_SaveGuiThread)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WriteOnWorker/5000_edited", BM_WriteOnWorker)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_AnalyseRecording/4s_48k_mono", BM_AnalyseRecording)
        ->ArgName("restore")
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_AnalyseFolder/400_recordings_100_edited", BM_AnalyseFolder)
        ->ArgName("restore")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RestoreSharedDonor/12_recordings_6_threads_60s_donor",
                                 BM_RestoreSharedDonor)
        ->ArgName("entries_per_side")
        ->Arg(1)
        ->Arg(200)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
