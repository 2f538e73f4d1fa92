#pragma once

#include <QImage>

class QIODevice;

namespace pelmora {

// Writes an RGB888 image as a standard PNG: 8-bit RGB, no interlacing, every row with
// filter type 0, the image data in deflate's stored blocks. Hand-written because Qt's
// PNG writer (libpng underneath) tries every row filter on every row even when nothing
// is compressed, which made it the slowest step of the spectrum command by far: 8,001
// × 2,049 pixels took about half a second stored and four at the default level, against
// a twentieth of a second here. Any PNG reader opens the result; only the file is larger
// than a compressed one. False when the device refuses a write.
bool write_png(const QImage& image, QIODevice& device);

} // namespace pelmora
