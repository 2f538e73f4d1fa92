#include "spectrum_command.h"

#include "audio_core.h"
#include "batch_common.h"
#include "json_line.h"
#include "spectrum.h"

#include <QImage>
#include <QImageWriter>

namespace pelmora {

namespace {

const char USAGE[] = "usage: pelmora-batch spectrum FILE OUT.png";

} // namespace

int spectrum_command(const QStringList& args, std::FILE* out, std::FILE* err) {
    if (args.size() != 2 || args[0].startsWith(QLatin1String("--")) ||
        args[1].startsWith(QLatin1String("--"))) {
        print_line(err, QString::fromLatin1(USAGE));
        return 2;
    }
    SpectrumPixels pixels;
    try {
        const SampleBuffer samples = read_audio(args[0]);
        pixels = spectrum_pixels(samples, samples.rate);
    } catch (const Failure& f) {
        print_line(err, f.text());
        return 2;
    }

    // A view of the pixels, which outlive it: nothing is copied before encoding.
    const QImage image(pixels.rgb.data(), pixels.width, pixels.height, pixels.stride, QImage::Format_RGB888);
    QImageWriter writer(args[1], "png");
    // Qt maps a PNG's quality onto zlib's level, 100 being level 0: deflate's stored
    // blocks. At the default level the encoder spent about 4 s on a 200 s recording's
    // 8,001 × 2,049 image and saved a quarter of the bytes; stored, the file is the same
    // standard 8-bit RGB PNG of the same pixels, written in a fraction of that.
    writer.setQuality(100);
    if (!writer.write(image)) {
        print_line(err,
                   QStringLiteral("Cannot write the image; check that the folder exists and is writable."));
        return 2;
    }
    print_line(out, JsonLine()
                        .field("width", pixels.width)
                        .field("height", pixels.height)
                        .field("window", pixels.layout.window)
                        .field("hop", pixels.layout.hop)
                        .text());
    std::fflush(out);
    return 0;
}

} // namespace pelmora
