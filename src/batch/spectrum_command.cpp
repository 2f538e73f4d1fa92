#include "spectrum_command.h"

#include "audio_core.h"
#include "batch_common.h"
#include "json_line.h"
#include "png_writer.h"
#include "spectrum.h"

#include <QFile>
#include <QImage>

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
    QFile file(args[1]);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !write_png(image, file) || !file.flush()) {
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
