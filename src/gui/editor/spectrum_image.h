#pragma once

#include "core/spectrum.h"
#include "core/types.h"

#include <QImage>

namespace pelmora {

// The spectrogram of a whole recording as a 24-bit RGB image (Format_RGB888) that owns
// its pixels: the highest frequency in the top row, one column per hop.
QImage spectrum_image(const SampleBuffer& samples, int rate);

// Wraps pixels already made, taking over their storage without a copy.
QImage spectrum_image(SpectrumPixels pixels);

} // namespace pelmora
