#include "batch/spectrum_command.h"

#include "batch/batch_common.h"
#include "batch/json_line.h"
#include "batch/png_writer.h"
#include "cli/arguments.h"
#include "core/audio_core.h"
#include "core/files.h"
#include "core/spectrum.h"

#include "core/wav_io.h"

#include <QFileInfo>

namespace pelmora {

namespace {

const char USAGE[] = "usage: pelmora-batch spectrum FILE OUT.png";

// Whether writing `output` would land on the recording itself: the same path once links
// are resolved, or another name (a hard link) of the same file.
bool names_the_recording(const QString& output, const QString& recording) {
    const QString resolved = QFileInfo(output).canonicalFilePath();
    if (!resolved.isEmpty() && resolved == QFileInfo(recording).canonicalFilePath()) return true;
    const auto a = identity_of(output), b = identity_of(recording);
    return a && b && *a == *b;
}

} // namespace

int spectrum_command(const QStringList& args, std::FILE* out, std::FILE* err) {
    // No options of its own, but "--" still ends them: an image may be named "-x.png".
    const auto parsed = parse_arguments(args, {});
    const ParsedArguments* given = std::get_if<ParsedArguments>(&parsed);
    if (!given || given->positionals.size() != 2) {
        if (!given) print_line(err, std::get<QString>(parsed));
        print_line(err, QString::fromLatin1(USAGE));
        return 2;
    }
    const QString& recording = given->positionals[0];
    const QString& image = given->positionals[1];
    SpectrumPixels pixels;
    try {
        const SampleBuffer samples = read_audio(recording);
        pixels = spectrum_pixels(samples, samples.rate, SpectrumCode::Fastest, 0, SpectrumRows::PngScanlines);
    } catch (const Failure& f) {
        print_line(err, f.text());
        return 2;
    }
    if (names_the_recording(image, recording)) {
        print_line(err, QStringLiteral("The image would replace the recording; choose another output file."));
        return 2;
    }

    // The pixels are made as PNG's scanlines: nothing is copied before encoding.
    // Written beside OUT and renamed onto it: an interrupted run never leaves half an
    // image, and a link named OUT is replaced rather than written through. The command
    // cannot know who else writes beside OUT, so it sweeps nothing there: the image is
    // written into a file without a name where the system offers one (see
    // write_atomically).
    try {
        write_atomically(image, [&](QFileDevice& file) {
            if (!write_png_scanlines(pixels.rgb.data(), pixels.width, pixels.height, file)) {
                const QString reason = file.errorString();
                throw Failure(reason.isEmpty() ? QStringLiteral("The image could not be compressed.")
                                               : reason);
            }
        });
    } catch (const Failure& f) {
        // In the system's words: "No space left on device.", "Is a directory.".
        QString reason = f.text();
        if (!reason.endsWith(QLatin1Char('.'))) reason += QLatin1Char('.');
        print_line(err, QStringLiteral("Cannot write the image \"%1\": %2").arg(image, reason));
        return 2;
    }
    print_line(out, JsonLine()
                        .field("width", pixels.width)
                        .field("height", pixels.height)
                        .field("window", pixels.layout.window)
                        .field("hop", pixels.layout.hop)
                        .text());
    return finish_output(out, err, 0);
}

} // namespace pelmora
