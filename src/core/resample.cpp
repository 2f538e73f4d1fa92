#include "core/resample.h"

#include "core/types.h"

#include <soxr.h>

#include <QString>

#include <algorithm>
#include <cmath>

namespace pelmora {

Resampler::Resampler(double from_hz, double to_hz, int channels) : channels_(channels) {
    if (!(from_hz > 0) || !(to_hz > 0) || channels < 1)
        throw Failure(
            QStringLiteral("The sample rate cannot be changed from %1 Hz to %2 Hz.").arg(from_hz).arg(to_hz));
    ratio_ = to_hz / from_hz;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    // Files are already spread over workers; a filter's own threads would only compete.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(from_hz, to_hz, unsigned(channels), &error, &io, &quality, &runtime);
    if (error || !soxr_) {
        if (soxr_) soxr_delete(soxr_);
        soxr_ = nullptr;
        throw Failure(QStringLiteral("The sample rate cannot be changed: %1.")
                          .arg(QString::fromUtf8(error ? error : "unknown resampler error")));
    }
}

Resampler::~Resampler() {
    if (soxr_) soxr_delete(soxr_);
}

void Resampler::process(const float* interleaved, std::size_t frames, std::vector<float>& out) {
    if (frames > 0) run(interleaved, frames, out);
}

void Resampler::finish(std::vector<float>& out) {
    run(nullptr, 0, out);
}

void Resampler::run(const float* in, std::size_t frames, std::vector<float>& out) {
    // A null input with no frames tells soxr the stream has ended; it then drains its
    // delay line over as many calls as the output room needs.
    const bool ending = in == nullptr;
    const std::size_t room = std::max<std::size_t>(4096, std::size_t(double(frames) * ratio_) + 64);
    std::size_t offered = 0;
    for (;;) {
        const std::size_t start = out.size();
        out.resize(start + room * std::size_t(channels_));
        std::size_t used = 0;
        std::size_t made = 0;
        const float* from = ending ? nullptr : in + offered * std::size_t(channels_);
        soxr_error_t error =
            soxr_process(soxr_, from, ending ? 0 : frames - offered, &used, out.data() + start, room, &made);
        out.resize(start + made * std::size_t(channels_));
        if (error)
            throw Failure(
                QStringLiteral("The sample rate cannot be changed: %1.").arg(QString::fromUtf8(error)));
        offered += used;
        if (ending ? made == 0 : (offered >= frames && made < room)) break;
    }
}

qint64 Resampler::output_frames(qint64 frames, double from_hz, double to_hz) {
    return qint64(std::llround(double(frames) * to_hz / from_hz));
}

Tpdf16::Tpdf16(quint64 seed) : state_(seed) {}

double Tpdf16::next_uniform() {
    // splitmix64: fast, repeatable, and good enough for noise that only has to be flat.
    quint64 z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return double(z >> 11) * (1.0 / 9007199254740992.0);
}

qint16 Tpdf16::quantize(double value) {
    // Full scale is ±32768 for every source: a 24-bit or float peak of 0 dBFS lies just
    // above 32767 and only saturates; only what lies beyond full scale counts as clipped.
    if (value > 32768.0 || value < -32768.0) ++clipped_;
    value = std::clamp(value, -32768.0, 32767.0);
    const double dithered = value + next_uniform() - next_uniform();
    return qint16(std::clamp(std::lround(dithered), -32768L, 32767L));
}

void Tpdf16::quantize(const float* values, std::size_t n, double scale, qint16* out) {
    constexpr double shift = 6755399441055744.0; // 1.5 × 2^52: adding it rounds to an integer
    for (std::size_t i = 0; i < n; ++i) {
        double value = double(values[i]) * scale;
        if (value > 32767.0 || value < -32768.0) {
            ++clipped_;
            value = std::clamp(value, -32768.0, 32767.0);
        }
        // One draw serves both uniforms of the triangle: its two 32-bit halves.
        quint64 z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        const double noise = (double(z >> 32) - double(z & 0xFFFFFFFFULL)) * (1.0 / 4294967296.0);
        const double rounded = ((value + noise) + shift) - shift;
        out[i] = qint16(std::clamp(rounded, -32768.0, 32767.0));
    }
}

} // namespace pelmora
