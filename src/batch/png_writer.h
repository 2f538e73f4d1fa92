#pragma once

#include <QImage>

#include <cstdint>

class QIODevice;

namespace pelmora {

// Writes an RGB888 image as a standard PNG: 8-bit RGB, no interlacing, every row with
// filter type None (on spectrograms, whose colours come from a palette, Sub, Up and the
// usual per-row choice all made the file larger: a fifth for speech, half for noise).
// The image data is compressed with libdeflate in bands of rows on `threads` threads
// (0: one per processor core), joined into the one zlib stream PNG asks for. Written by
// hand because Qt's PNG writer (libpng and zlib underneath) tries every row filter on
// every row and took about four seconds for a 8,001 × 2,049 spectrogram. False when the
// device refuses a write.
bool write_png(const QImage& image, QIODevice& device, int threads = 0);

// The same from the image's scanlines as PNG lays them out: `height` rows of one zero
// byte (filter None) and then 3 × `width` bytes of RGB, with nothing between rows. The
// spectrogram is made in this layout, so it is compressed without a copy.
bool write_png_scanlines(const std::uint8_t* scanlines, int width, int height, QIODevice& device,
                         int threads = 0);

} // namespace pelmora
