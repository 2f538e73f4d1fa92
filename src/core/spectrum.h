#pragma once

// The spectrogram of a whole recording as 24-bit RGB pixels. Kept free of QtGui so the
// core stays headless; the widget and the batch command wrap the bytes in a QImage.

#include "core/numeric.h"
#include "core/types.h"

#include <array>
#include <cstdint>

namespace pelmora {

// The analysis grid for a recording of `frames` frames at `rate` frames per second.
struct SpectrumLayout {
    int window = 0;  // M: FFT length, a power of two from 128 to 4096 (~64 ms)
    int hop = 0;     // frames between column centres
    int columns = 0; // one per hop, the first centred on frame 0
    int rows = 0;    // M / 2 + 1 frequency bins
};
SpectrumLayout spectrum_layout(qint64 frames, int rate);

// How the rows of pixels lie in memory.
enum class SpectrumRows {
    // Each row starts on a multiple of four bytes, as QImage expects, so the bytes can
    // be adopted without a copy.
    Aligned,
    // Each row is one zero byte and then its pixels, with nothing between rows: a PNG's
    // scanlines with filter type None, ready to be compressed as they are.
    PngScanlines,
};

// Rows run from the highest bin (half the rate) at the top to 0 Hz at the bottom;
// column j is centred on frame j·hop. Row y's pixels start `lead` bytes into it, and
// rows are `stride` bytes apart.
struct SpectrumPixels {
    SpectrumLayout layout;
    int width = 0;
    int height = 0;
    qsizetype stride = 0;
    qsizetype lead = 0;
    LargeArray<std::uint8_t> rgb; // stride × height bytes

    const std::uint8_t* pixel(int x, int y) const { return rgb.data() + y * stride + lead + 3 * x; }
};

// Which instructions make the image. Both give the same bytes: the wide ones (AVX2,
// where the processor has it) are about a third faster on long recordings, the
// portable ones run everywhere and are what the wide ones are checked against.
enum class SpectrumCode { Fastest, Portable };
bool spectrum_has_wide_code();

// Short-time spectrum with a symmetric Hann window, the loudest channel per cell,
// levels relative to 16-bit full scale, coloured through the heat palette. Works
// through the columns in groups so memory stays bounded whatever the length.
// `threads` threads make the columns side by side; 0 takes one per processor core for
// long recordings and the calling thread alone for short ones. Every count gives the
// same bytes.
SpectrumPixels spectrum_pixels(const SampleBuffer& samples, int rate,
                               SpectrumCode code = SpectrumCode::Fastest, int threads = 0,
                               SpectrumRows rows = SpectrumRows::Aligned);

// Colour of a cell at `level` dB: black at −110 dB and below, pale yellow at −15 dB
// and above, linear between the nine palette stops, each channel truncated.
std::array<std::uint8_t, 3> heat_color(float level);

} // namespace pelmora
