// How long after Play (and after a seek) the first sound reaches the sound server, as
// heard on the monitor of its sink: a recording of a loud tone is started through the Qt
// sink output, and `parec` on the default monitor reports when the tone arrives. Needs a
// running PulseAudio (or PipeWire's pulse server) and `parec`, as the test command starts
// them; without one the benchmark reports an error and measures nothing.
//
//     XDG_RUNTIME_DIR=… QT_QPA_PLATFORM=offscreen build-bench/benchmarks/bench_playback_latency
//
// The reference, for the same sink and monitor: `paplay` of a short tone.

#include "gui/playback/qt_audio.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace pelmora;

constexpr int RATE = 48000;

// An hour of quiet with a loud tone from `tone_at` seconds on, for a second.
SampleBuffer recording(double seconds, double tone_at) {
    SampleBuffer b{RATE, 1, std::vector<std::int16_t>(std::size_t(seconds * RATE), 0)};
    const auto from = std::size_t(tone_at * RATE);
    for (std::size_t i = from; i < std::min(b.samples.size(), from + RATE); ++i)
        b.samples[i] = std::int16_t(20000.0 * std::sin(2.0 * M_PI * 440.0 * double(i - from) / RATE));
    return b;
}

// Reads the monitor until a sample louder than 1,000 arrives; the time it was heard, in ms
// of `clock`, or a negative number after `limit_ms`.
double heard_at(QProcess& monitor, const QElapsedTimer& clock, qint64 limit_ms) {
    const qint64 until = clock.elapsed() + limit_ms;
    while (clock.elapsed() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        monitor.waitForReadyRead(2);
        const QByteArray data = monitor.readAll();
        const double now = double(clock.nsecsElapsed()) / 1e6;
        const auto n = qsizetype(data.size() / 2);
        for (qsizetype i = 0; i < n; ++i) {
            std::int16_t v = 0;
            std::memcpy(&v, data.constData() + 2 * i, 2);
            // The samples after this one arrived in the same read: they are that much newer.
            if (std::abs(int(v)) > 1000) return now - double(n - i) * 1000.0 / RATE;
        }
    }
    return -1.0;
}

void start_monitor(QProcess& monitor) {
    monitor.start(QStringLiteral("parec"),
                  {QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                   QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=5"),
                   QStringLiteral("--device=@DEFAULT_MONITOR@")});
}

// Play from `frame` (0: Play; the middle of the hour: a seek) and time the first sound.
void measure(benchmark::State& state, double tone_at) {
    QProcess monitor;
    start_monitor(monitor);
    if (!monitor.waitForStarted(3000)) {
        state.SkipWithError("parec did not start");
        return;
    }
    const SampleBuffer hour = recording(3600.0, tone_at);
    QtAudio out;
    QElapsedTimer clock;
    clock.start();
    std::vector<double> latencies;
    for (auto _ : state) {
        // Settle: let the monitor run and drain what it has.
        heard_at(monitor, clock, 300);
        monitor.readAll();
        const double pressed = double(clock.nsecsElapsed()) / 1e6;
        try {
            out.start(hour, RATE, qint64(tone_at * RATE));
        } catch (const std::exception&) {
            state.SkipWithError("no sound output");
            return;
        }
        const double heard = heard_at(monitor, clock, 5000);
        out.close();
        if (heard < 0) {
            state.SkipWithError("the tone never reached the monitor");
            return;
        }
        latencies.push_back(heard - pressed);
        state.SetIterationTime((heard - pressed) / 1000.0);
    }
    monitor.kill();
    monitor.waitForFinished();
    double worst = 0;
    for (double l : latencies)
        worst = std::max(worst, l);
    state.counters["worst_ms"] = worst;
}

void BM_PlayToSound(benchmark::State& state) {
    measure(state, 0.0);
}
void BM_SeekToSound(benchmark::State& state) {
    measure(state, 1800.0);
}

} // namespace

BENCHMARK(BM_PlayToSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_SeekToSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
