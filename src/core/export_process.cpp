#include "core/export_process.h"

#include "core/audio_core.h"
#include "core/files.h"
#include "core/folder_listing.h"
#include "core/numeric.h"
#include "core/review.h"
#include "core/wav_io.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pelmora {

namespace {

const char* const NOT_SEPARATE = "Output must be a separate copy, not the original recording.";

// The destination, looked at inside the opened folder: never a link, never the source.
void check_destination(const QString& source, const FolderHandle& folder, const QString& name) {
    if (folder.entry_is_link(name)) throw Failure(QString::fromUtf8(NOT_SEPARATE));
    const auto a = identity_of(source), b = folder.entry_identity(name);
    if (a && b && *a == *b) throw Failure(QString::fromUtf8(NOT_SEPARATE));
}

// Scales the sentence [in, out) of `buf` so that its peak frame gets exactly `gain`;
// a boost rises from 1 at the edges over at most 15 ms on each side of the peak.
void scale_sentence(SampleBuffer& buf, qint64 in, qint64 out, double gain) {
    const int C = buf.channels;
    const qint64 length = out - in;
    if (length <= 0) return;
    std::int16_t* region = buf.samples.data() + in * C;

    qint64 peak_index = 0;
    int loudest = -1;
    for (qint64 f = 0; f < length; ++f) {
        int frame_peak = 0;
        for (int c = 0; c < C; ++c)
            frame_peak = std::max(frame_peak, std::abs(int(region[f * C + c])));
        if (frame_peak > loudest) {
            loudest = frame_peak;
            peak_index = f;
        }
    }
    const qint64 ramp = qint64(round_half_even(double(buf.rate) * 0.015));
    const qint64 ramp_in = std::min(ramp, peak_index);
    const qint64 ramp_out = std::min(ramp, length - 1 - peak_index);

    auto envelope = [&](qint64 f) -> double {
        if (gain > 1.0) {
            if (f < ramp_in) return 1.0 + double(f) * ((gain - 1.0) / double(ramp_in));
            if (f >= length - ramp_out) {
                const qint64 k = f - (length - ramp_out) + 1; // 1 .. ramp_out
                return gain + double(k) * ((1.0 - gain) / double(ramp_out));
            }
        }
        return gain;
    };
    auto scale = [](std::int16_t* first, std::int16_t* last, double factor) {
        for (std::int16_t* s = first; s != last; ++s) {
            const double v = round_half_even_small(double(*s) * factor);
            *s = std::int16_t(std::clamp(v, -32768.0, 32767.0));
        }
    };
    // Frame by frame where the envelope moves, one long run where it holds the gain.
    const qint64 flat_from = gain > 1.0 ? ramp_in : 0;
    const qint64 flat_to = gain > 1.0 ? length - ramp_out : length;
    for (qint64 f = 0; f < flat_from; ++f)
        scale(region + f * C, region + (f + 1) * C, envelope(f));
    scale(region + flat_from * C, region + flat_to * C, gain);
    for (qint64 f = flat_to; f < length; ++f)
        scale(region + f * C, region + (f + 1) * C, envelope(f));
}

void write_samples(QFileDevice& file, const SampleBuffer& buf) {
    write_fully(file, canonical_wav_header(buf.rate, buf.channels, buf.frames()));
    const char* bytes = reinterpret_cast<const char*>(buf.samples.data());
    const qint64 total = qint64(buf.samples.size()) * 2;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        write_fully(file, bytes, total);
    } else {
        std::vector<std::int16_t> block;
        for (std::size_t i = 0; i < buf.samples.size(); i += 65536) {
            const std::size_t n = std::min<std::size_t>(65536, buf.samples.size() - i);
            block.resize(n);
            for (std::size_t k = 0; k < n; ++k)
                block[k] = qToLittleEndian(buf.samples[i + k]);
            write_fully(file, reinterpret_cast<const char*>(block.data()), qint64(n * 2));
        }
    }
}

void copy_bytes(QFileDevice& to, const QString& from) {
    QFile source;
    open_regular_file(source, from);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(block.data(), block.size());
        if (n < 0) throw Failure(source.errorString());
        if (n == 0) break;
        write_fully(to, block.constData(), n);
    }
}

} // namespace

double round_decimals(double x, int decimals) {
    if (!std::isfinite(x)) return x;
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return x;
    double out = x;
    std::from_chars(buf, r.ptr, out);
    return out;
}

std::vector<RecordField> record_fields(const ExportRecord& r) {
    auto opt_int = [](const std::optional<int>& v) -> FieldValue {
        if (v) return qint64(*v);
        return std::monostate{};
    };
    return {
        {"name", r.name},
        {"duration", r.duration},
        {"rate", qint64(r.rate)},
        {"channels", qint64(r.channels)},
        {"start", r.start},
        {"end", r.end},
        {"peak", qint64(r.peak)},
        {"file_peak", qint64(r.file_peak)},
        {"noise_rms", r.noise_rms},
        {"note", r.note},
        {"detected", r.detected},
        {"review", r.review},
        {"start_seconds", r.start_seconds},
        {"end_seconds", r.end_seconds},
        {"target_peak", opt_int(r.target_peak)},
        {"gain", r.gain},
        {"output_sentence_peak", qint64(r.output_sentence_peak)},
        {"output_duration", r.output_duration},
        {"output_start_seconds", r.output_start_seconds},
        {"output_end_seconds", r.output_end_seconds},
        {"status", r.status},
        {"left_silence", r.left_silence},
        {"right_silence", r.right_silence},
    };
}

std::vector<RecordField> shape_fields(const ExportRecord& r) {
    if (!r.shape) return {};
    return {
        {SHAPE_FIELD_NAMES[0], qint64(r.shape->rate)},
        {SHAPE_FIELD_NAMES[1], qint64(r.shape->channels)},
        {SHAPE_FIELD_NAMES[2], r.shape->trimmed},
    };
}

ExportRecord process(const QString& path, const QString& destination, const Analysis& analysis,
                     const EditsMap* edits, const ProcessOptions& options) {
    if (QFileInfo(destination).isSymLink() || resolved(destination) == resolved(path))
        throw Failure(QString::fromUtf8(NOT_SEPARATE));
    const QFileInfo info(destination);
    const FolderHandle folder(info.absolutePath(), false);
    return process(path, folder, info.fileName(), analysis, edits, options);
}

ExportRecord process(const QString& path, const FolderHandle& folder, const QString& name,
                     const Analysis& analysis, const EditsMap* edits, const ProcessOptions& options) {
    check_destination(path, folder, name);

    SampleBuffer source = read_audio(path);
    const qint64 N = source.frames();
    if (source.rate != analysis.rate || source.channels != analysis.channels ||
        double(N) / double(source.rate) != analysis.duration || analysis.start < 0 || analysis.end > N ||
        peak_of(source, analysis.start, analysis.end) != analysis.peak)
        throw Failure(QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "Recording changed since analysis; analyze again.")));

    const bool edited = edits && !edits->empty();
    if (edited) source = build_silenced(source, analysis, *edits);
    const Analysis output = edited ? preview_analysis(analysis, *edits) : analysis;

    std::optional<int> target;
    double gain = 1.0;
    const auto limits = target_range(analysis);
    if (limits) {
        RandomSource& rng = options.random ? *options.random : system_random();
        target = int(rng.uniform(limits->first, limits->second));
        gain = double(*target) / double(analysis.peak);
        scale_sentence(source, output.start, output.end, gain);
    }

    // Trimming, mixing and resampling come after the edits and the level change, on the
    // copy as the default export would write it.
    std::optional<ShapedCopy> shaped;
    if (!options.format.is_default())
        shaped = shape_copy(source, output.start, output.end, options.format, dither_seed(source));
    const SampleBuffer& written = shaped ? shaped->samples : source;
    const qint64 written_start = shaped ? shaped->start : output.start;
    const qint64 written_end = shaped ? shaped->end : output.end;

    if (limits || edited || shaped)
        folder.write_atomically(
            name, [&](QFileDevice& f) { write_samples(f, written); }, options.before_rename);
    else
        folder.write_atomically(
            name, [&](QFileDevice& f) { copy_bytes(f, path); }, options.before_rename);

    ExportRecord r;
    r.name = analysis.name;
    r.duration = analysis.duration;
    r.rate = analysis.rate;
    r.channels = analysis.channels;
    r.start = analysis.start;
    r.end = analysis.end;
    r.peak = analysis.peak;
    r.file_peak = analysis.file_peak;
    r.noise_rms = analysis.noise_rms;
    r.note = analysis.note;
    r.detected = analysis.detected;
    r.review = review_reasons(analysis).join(QStringLiteral(" | "));
    r.start_seconds = round_decimals(analysis.start_seconds(), 4);
    r.end_seconds = round_decimals(analysis.end_seconds(), 4);
    r.target_peak = target;
    r.gain = round_decimals(gain, 6);
    r.output_sentence_peak = peak_of(written, written_start, written_end);
    r.output_duration = round_decimals(double(written.frames()) / double(written.rate), 6);
    if (shaped) {
        r.output_start_seconds = round_decimals(double(written_start) / double(written.rate), 6);
        r.output_end_seconds = round_decimals(double(written_end) / double(written.rate), 6);
    } else {
        r.output_start_seconds = round_decimals(output.start_seconds(), 6);
        r.output_end_seconds = round_decimals(output.end_seconds(), 6);
    }
    r.status =
        limits ? (gain > 1.0 ? QStringLiteral("Boosted") : QStringLiteral("Reduced")) : action(analysis);
    if (edited) r.status += QStringLiteral("; silence replaced");
    if (edits) {
        if (const SilenceEdit* e = edits->find(Side::Left)) r.left_silence = e->description();
        if (const SilenceEdit* e = edits->find(Side::Right)) r.right_silence = e->description();
    }
    if (!options.format.is_default()) {
        r.shape = ExportRecord::Shape{written.rate, written.channels, options.format.trimmed};
        if (shaped && shaped->fit < 1.0) r.lowered_db = -20.0 * std::log10(shaped->fit);
    }
    return r;
}

} // namespace pelmora
