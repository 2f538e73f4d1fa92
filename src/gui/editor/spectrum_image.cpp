#include "gui/editor/spectrum_image.h"

namespace pelmora {

QImage spectrum_image(const SampleBuffer& samples, int rate) {
    return spectrum_image(spectrum_pixels(samples, rate));
}

QImage spectrum_image(SpectrumPixels pixels) {
    const int width = pixels.width;
    const int height = pixels.height;
    const qsizetype stride = pixels.stride;
    // The image frees the storage when its last copy goes, so it stands on its own.
    std::uint8_t* data = pixels.rgb.release();
    return QImage(data, width, height, stride, QImage::Format_RGB888, free_large, data);
}

} // namespace pelmora
