// Painting the waveform widget at 1600 × 600 for a 10 s and a 60-minute 48 kHz stereo
// recording at three zooms: the cost must follow the plot's width, not the recording's
// length. Also the envelope pyramid's build against one plain pass over the samples.
//
//   bench_waveform                      the timings
//   bench_waveform --memory FILE.wav [spectral]
//                                       loads a 60-minute stereo recording (written to
//                                       FILE.wav first if missing), shows it, and prints
//                                       the peak resident memory against its sample data

#include "core/audio_core.h"
#include "core/envelope.h"
#include "gui/editor/waveform.h"
#include "wav_fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using pelmora::SampleBuffer;
using pelmora::Waveform;

constexpr int RATE = 48000;

// Room tone with a slowly swelling louder part every few seconds: content whose
// envelope varies, made quickly enough for an hour of stereo.
std::shared_ptr<const SampleBuffer> recording(double seconds) {
    auto b = std::make_shared<SampleBuffer>();
    b->rate = RATE;
    b->channels = 2;
    const qint64 frames = qint64(seconds * RATE);
    b->samples.resize(std::size_t(frames) * 2);
    std::uint32_t state = 12345;
    for (qint64 f = 0; f < frames; ++f) {
        const qint64 phase = f % (RATE * 6);
        const int level = phase < RATE * 4 ? 40 + int(phase / 16) % 12000 : 40;
        for (int c = 0; c < 2; ++c) {
            state = state * 1664525u + 1013904223u;
            b->samples[std::size_t(2 * f + c)] = std::int16_t(int(state >> 16) % (2 * level + 1) - level);
        }
    }
    return b;
}

const std::shared_ptr<const SampleBuffer>& cached(double seconds) {
    static std::map<double, std::shared_ptr<const SampleBuffer>> made;
    auto& b = made[seconds];
    if (!b) b = recording(seconds);
    return b;
}

enum Zoom { WHOLE, HALF, ONE_SECOND, MINIMUM };

void paint(benchmark::State& state, double seconds, Zoom zoom, Waveform::Mode mode) {
    const auto& samples = cached(seconds);
    Waveform w;
    w.resize(1600, 600);
    w.set_mode(mode);
    w.load(samples, RATE, samples->frames() / 4, samples->frames() / 2);
    // Near the middle, one second into a loud stretch, so both lengths show the same
    // kind of content at the closer zooms.
    const qint64 period = 6 * RATE;
    const double middle = double(samples->frames() / 2 / period * period + RATE);
    // Half of an hour-long spectrogram is more columns than the plot has pixels but
    // fewer than its first halving would give it: the view that halving once serves.
    if (zoom == HALF) w.view(0.0, double(samples->frames() / 2));
    if (zoom == ONE_SECOND) w.view(middle, RATE);
    if (zoom == MINIMUM) w.view(middle, 32);
    w.set_playhead(qint64(middle + 10));
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        w.render(&image);
        benchmark::ClobberMemory();
    }
    // The pyramid level keeps between one and two elements per pixel; where in that
    // range a view falls decides most of the cost of a wide view.
    const double width = w.bounds().width();
    const double density = w.span() / width;
    const int level = std::min(int(std::floor(std::log2(std::max(1.0, density)))), w.minimum().size() - 1);
    const double block = std::ldexp(1.0, level);
    state.counters["elements_per_px"] =
        (std::ceil((w.left() + w.span()) / block) + 1 - std::floor(w.left() / block)) / width;
}

void envelope_build(benchmark::State& state) {
    const auto& samples = cached(3600);
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmora::Envelope::build(samples).peak);
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(samples->samples.size() * 2));
}

// The reference: one pass over the same samples, the smallest and largest value.
void one_pass(benchmark::State& state) {
    const auto& samples = cached(3600);
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmora::peak_of(*samples));
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(samples->samples.size() * 2));
}

long status_kib(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return -1;
}

int memory(const QString& path, bool spectral, const char* self) {
    if (!QFileInfo::exists(path)) {
        // Written by a child process, so this one's peak holds only what a load needs.
        if (QProcess::execute(QString::fromLocal8Bit(self), {QStringLiteral("--write"), path}) != 0) return 1;
    }
    const long before = status_kib("VmRSS:");
    auto samples = std::make_shared<const SampleBuffer>(pelmora::read_audio(path));
    Waveform w;
    w.resize(1600, 600);
    if (spectral) w.set_mode(Waveform::Mode::spectral);
    w.load(samples, samples->rate, samples->frames() / 4, samples->frames() / 2);
    w.show();
    QCoreApplication::processEvents();
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    w.render(&image);
    const double data_mib = double(samples->samples.size() * 2) / (1 << 20);
    const double peak_mib = status_kib("VmHWM:") / 1024.0;
    const double now_mib = status_kib("VmRSS:") / 1024.0;
    std::printf(
        "mode %s: sample data %.1f MiB; resident before load %.1f MiB, after %.1f MiB, peak %.1f MiB; "
        "peak / data = %.2f\n",
        spectral ? "spectral" : "waveform", data_mib, before / 1024.0, now_mib, peak_mib,
        peak_mib / data_mib);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && qstrcmp(argv[1], "--write") == 0) {
        QCoreApplication app(argc, argv);
        pelmora::test::Signal s(RATE, 2, 0);
        s.samples = recording(3600)->samples;
        pelmora::test::write_wav(QString::fromLocal8Bit(argv[2]), s);
        return 0;
    }
    if (argc >= 3 && qstrcmp(argv[1], "--memory") == 0) {
        QApplication app(argc, argv);
        return memory(QString::fromLocal8Bit(argv[2]), argc >= 4 && qstrcmp(argv[3], "spectral") == 0,
                      argv[0]);
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QApplication app(argc, argv);

    const struct {
        const char* name;
        double seconds;
    } lengths[] = {{"10s", 10.0}, {"60min", 3600.0}};
    const struct {
        const char* name;
        Zoom zoom;
    } zooms[] = {{"whole", WHOLE}, {"half", HALF}, {"1s", ONE_SECOND}, {"32frames", MINIMUM}};
    for (const auto mode : {Waveform::Mode::waveform, Waveform::Mode::spectral})
        for (const auto& z : zooms)
            for (const auto& l : lengths) {
                const std::string name = std::string(mode == Waveform::Mode::waveform ? "BM_PaintWaveform/"
                                                                                      : "BM_PaintSpectral/") +
                                         z.name + "/" + l.name;
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
                    paint(s, l.seconds, z.zoom, mode);
                })->Unit(benchmark::kMillisecond);
            }
    benchmark::RegisterBenchmark("BM_EnvelopeBuild/60min_stereo", envelope_build)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_OnePassOverSamples/60min_stereo", one_pass)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
