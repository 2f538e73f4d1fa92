#pragma once

#include <QtGlobal>

#include <cstddef>
#include <vector>

// libsoxr's handle, kept out of every includer.
struct soxr;

namespace pelmora {

// Changes the rate of interleaved float frames as they stream past, with libsoxr at very
// high quality (linear phase, -170 dB stop band). Samples keep the scale they come in (a
// 16-bit sample's value as a float stays in those units): soxr neither clips nor
// normalises float data, so gain and dither stay the caller's.
//
// One object serves one stream on one thread; the filter delay is absorbed, so the
// frames appended over all process() calls plus finish() are the whole resampled signal,
// about round(input frames × to / from) of them.
class Resampler {
  public:
    // Throws Failure when libsoxr refuses the rates or the channel count.
    Resampler(double from_hz, double to_hz, int channels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Appends the output that `frames` more input frames release.
    void process(const float* interleaved, std::size_t frames, std::vector<float>& out);
    // Ends the stream, appending what the filter still holds. Call it once.
    void finish(std::vector<float>& out);

    int channels() const { return channels_; }

    // The length libsoxr gives a whole stream of `frames` input frames.
    static qint64 output_frames(qint64 frames, double from_hz, double to_hz);

  private:
    void run(const float* in, std::size_t frames, std::vector<float>& out);

    soxr* soxr_ = nullptr;
    int channels_ = 1;
    double ratio_ = 1.0;
};

// Reduces samples to 16 bits with triangular (TPDF) dither of ±1 LSB. The noise comes from
// its own seeded generator, so the same seed and the same samples give the same bytes.
class Tpdf16 {
  public:
    explicit Tpdf16(quint64 seed);

    // `value` is in 16-bit units (full scale 32768). Values beyond full scale are clipped
    // and counted; a full-scale value, or dither pushing one past the edge, only saturates.
    qint16 quantize(double value);

    // The same for `n` values at once, each multiplied by `scale` first, into `out`: the
    // same triangular noise from the same generator, drawn once per value instead of
    // twice, and rounding to nearest with ties to even, in a loop without library calls.
    void quantize(const float* values, std::size_t n, double scale, qint16* out);

    // How many samples lay beyond full scale before dither.
    qint64 clipped() const { return clipped_; }

  private:
    double next_uniform();

    quint64 state_;
    qint64 clipped_ = 0;
};

} // namespace pelmora
