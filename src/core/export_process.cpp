/*
 * Turns one analysed recording into its exported copy and into the record of what was written. The
 * source is opened once, checked against the analysis, and then either copied byte for byte or
 * decoded, edited, scaled and reshaped in that order before an atomic write into the destination
 * folder. Copies that decode audio first reserve memory from a budget shared between threads, and
 * give it back when the reservation goes out of scope. The record keeps the analysis in the
 * source's timeline beside positions, peak and duration measured in the copy's own.
 */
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
#include <memory>
#include <utility>

namespace pelmora {

namespace {

const char* const NOT_SEPARATE =
    QT_TRANSLATE_NOOP("pelmora::Core", "Output must be a separate copy, not the original recording.");

// Opens the source once for the whole copy, after looking at the destination inside the
// opened folder: never a link, never the source. The source is told apart by the file
// opened, so the file compared is the file read.
std::unique_ptr<WavSource> open_source(const QString& source, const FolderHandle& folder, const QString& name,
                                       bool& destination_absent) {
    // Looked up before the source is opened, so a link is refused without reading anything. The
    // caller hands the absence noted here on to the write.
    const std::optional<FolderHandle::Entry> destination = folder.entry(name);
    destination_absent = !destination;
    if (destination && destination->link) throw Failure(QString::fromUtf8(NOT_SEPARATE));
    std::unique_ptr<WavSource> opened;
    try {
        opened = std::make_unique<WavSource>(source);
    } catch (...) {
        // A source that cannot be read is still refused as its own destination first.
        if (destination) {
            // No open file exists to ask here, so the identity has to come from the path.
            const auto a = identity_of(source);
            if (a && *a == destination->identity) throw Failure(QString::fromUtf8(NOT_SEPARATE));
        }
        // Any other destination lets the original read error through unchanged.
        throw;
    }
    if (destination) {
        const auto a = opened->identity();
        if (a && *a == destination->identity) throw Failure(QString::fromUtf8(NOT_SEPARATE));
    }
    return opened;
}

// Scales the sentence [in, out) of `buf` so that its peak frame gets exactly `gain`;
// a boost rises from 1 at the edges over at most 15 ms on each side of the peak.
void scale_sentence(SampleBuffer& buf, qint64 in, qint64 out, double gain) {
    // A reduction applies one factor to the whole sentence; only a boost gets ramps. Samples
    // outside [in, out) are left as they are, and an empty sentence changes nothing.
    const int C = buf.channels;
    const qint64 length = out - in;
    if (length <= 0) return;
    std::int16_t* region = buf.samples.data() + in * C;

    qint64 peak_index = 0;
    // Starting below zero lets even an all-silent sentence choose frame 0. The strict comparison
    // further down keeps the first of several equally loud frames.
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
    // At 48000 frames per second this is 720 frames.
    const qint64 ramp = qint64(round_half_even(double(buf.rate) * 0.015));
    // Each ramp is cut short so that it stops before the peak frame: with the peak at frame 100,
    // the rise takes frames 0 to 99 and frame 100 gets the full gain. A peak on the first or last
    // frame makes that ramp 0 long, and its division is then never reached.
    const qint64 ramp_in = std::min(ramp, peak_index);
    const qint64 ramp_out = std::min(ramp, length - 1 - peak_index);

    auto envelope = [&](qint64 f) -> double {
        if (gain > 1.0) {
            // With a gain of 2 and a ramp of 4, frames 0 to 3 get 1, 1.25, 1.5 and 1.75, and frame
            // 4 begins the flat run at 2.
            if (f < ramp_in) return 1.0 + double(f) * ((gain - 1.0) / double(ramp_in));
            if (f >= length - ramp_out) {
                // Counting from 1 brings the very last frame back to exactly 1: a gain of 2 over 4
                // frames falls 1.75, 1.5, 1.25, 1.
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
    // The flat run holds at least the peak frame, because neither ramp reaches it.
    const qint64 flat_to = gain > 1.0 ? length - ramp_out : length;
    for (qint64 f = 0; f < flat_from; ++f)
        scale(region + f * C, region + (f + 1) * C, envelope(f));
    scale(region + flat_from * C, region + flat_to * C, gain);
    for (qint64 f = flat_to; f < length; ++f)
        scale(region + f * C, region + (f + 1) * C, envelope(f));
}

// The header is computed from the buffer's own rate, channels and frame count, so it agrees with
// the samples that follow it.
void write_samples(QFileDevice& file, const SampleBuffer& buf) {
    write_fully(file, canonical_wav_header(buf.rate, buf.channels, buf.frames()));
    const char* bytes = reinterpret_cast<const char*>(buf.samples.data());
    const qint64 total = qint64(buf.samples.size()) * 2;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        write_fully(file, bytes, total);
    } else {
        // WAV samples are little-endian, so a big-endian machine swaps them in blocks of 65536
        // rather than in a second full-size buffer.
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

} // namespace

AudioBudget::AudioBudget(qint64 bytes) : capacity_(bytes) {}

// The emptied `other` has no budget any more, so the bytes are released once, by the new owner.
AudioBudget::Hold::Hold(Hold&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(other.bytes_) {}

AudioBudget::Hold& AudioBudget::Hold::operator=(Hold&& other) noexcept {
    // Without this test a self-move would release the bytes now and again in the destructor.
    if (this != &other) {
        if (budget_) budget_->release(bytes_);
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = other.bytes_;
    }
    return *this;
}

AudioBudget::Hold::~Hold() {
    if (budget_) budget_->release(bytes_);
}

// A request beyond the capacity passes only when nothing is held: with 512 MiB of capacity, one
// for 700 MiB waits for zero, and later requests then wait until it is released. The wait gives up
// the mutex, so `release` can run meanwhile.
AudioBudget::Hold AudioBudget::hold(qint64 bytes) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    freed_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= capacity_; });
    --waiting_;
    held_ += bytes;
    most_ = std::max(most_, held_);
    return Hold(this, bytes);
}

int AudioBudget::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

qint64 AudioBudget::most_held() const {
    std::lock_guard lock(mutex_);
    return most_;
}

// Holds already given are kept even if they exceed the new capacity. The recorded maximum restarts
// from what is held now, and waiters are woken because a larger capacity may let them in.
void AudioBudget::set_capacity(qint64 bytes) {
    {
        std::lock_guard lock(mutex_);
        capacity_ = bytes;
        most_ = held_;
    }
    freed_.notify_all();
}

void AudioBudget::release(qint64 bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    // Waiters ask for different sizes, so all of them must look again; waking just one might pick
    // a request that still does not fit.
    freed_.notify_all();
}

// The capacity starts at 512 MiB, and the first call creates the object, which C++ guarantees
// happens once even with several threads.
AudioBudget& export_audio_budget() {
    // Never destroyed: a worker may still hold part of it while the process ends.
    static AudioBudget* const budget = new AudioBudget(qint64(512) << 20);
    return *budget;
}

// Works through decimal text rather than by multiplying, which would add a rounding of its own:
// 0.125 at 2 decimals gives 0.12. Infinities, NaN and a number too long for the buffer come back
// unchanged.
double round_decimals(double x, int decimals) {
    if (!std::isfinite(x)) return x;
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return x;
    double out = x;
    std::from_chars(buf, r.ptr, out);
    return out;
}

// Whole numbers are widened to qint64 because the variant has no int. An absent target peak
// becomes the empty value, not 0.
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

// The names come from the same array a report's header uses, so the two cannot drift apart.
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
    // The link test looks at the path itself, since resolving it would follow the link. The
    // overload called below repeats the check on the opened files.
    if (QFileInfo(destination).isSymLink() || resolved(destination) == resolved(path))
        throw Failure(QString::fromUtf8(NOT_SEPARATE));
    const QFileInfo info(destination);
    const FolderHandle folder(info.absolutePath(), false);
    return process(path, folder, info.fileName(), analysis, edits, options);
}

ExportRecord process(const QString& path, const FolderHandle& folder, const QString& name,
                     const Analysis& analysis, const EditsMap* edits, const ProcessOptions& options) {
    bool absent = false;
    const std::unique_ptr<WavSource> file = open_source(path, folder, name, absent);
    const WavShape shape = file->shape();
    const qint64 N = shape.frames;
    const auto changed_since_analysis = [] {
        return Failure(QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "Recording changed since analysis; analyze again.")));
    };
    // The duration is compared exactly, so even one frame more or less counts as a change. The
    // bounds are checked here because the sentence is read with them below.
    if (shape.rate != analysis.rate || shape.channels != analysis.channels ||
        double(N) / double(shape.rate) != analysis.duration || analysis.start < 0 || analysis.end > N)
        throw changed_since_analysis();

    const bool edited = edits && !edits->empty();
    const auto limits = target_range(analysis);
    // Only a copy that may change the audio decodes it, and then holds it whole within the
    // budget shared by every export; the others are checked in blocks and copied from the
    // same open file.
    const bool reshaped = !options.format.is_default();
    const bool decoded = limits || edited || reshaped;
    AudioBudget::Hold held;
    SampleBuffer source{shape.rate, shape.channels, {}};
    if (decoded) {
        // The edited timeline is built beside the recording before the recording goes, and
        // a shaped copy beside the copy it is made from.
        AudioBudget& budget = export_audio_budget();
        // Duration times rate is rounded to whole frames, then counted at 2 bytes a sample: 10 s
        // of mono at 48000 is 960,000 bytes.
        const qint64 edited_bytes =
            edited ? qint64(std::llround(preview_analysis(analysis, *edits).duration * shape.rate)) *
                         shape.channels * 2
                   : 0;
        // Going from 16000 to 48000 reserves three times the recording's size; a lower rate still
        // reserves the full size, since the ratio is kept at 1 or more.
        const double rate_ratio =
            options.format.rate > 0 ? std::max(1.0, double(options.format.rate) / double(shape.rate)) : 1.0;
        const qint64 shaped_bytes = reshaped ? qint64(double(file->data_bytes()) * rate_ratio) : 0;
        // Everything is asked for in one hold, before decoding. Taking it in parts could leave two
        // exports each waiting for what the other holds.
        held = budget.hold(file->data_bytes() + edited_bytes + shaped_bytes);
        source = file->read_all();
        // Catches changed content behind an unchanged shape. It must run before the edits, while
        // positions are still those of the source.
        if (peak_of(source, analysis.start, analysis.end) != analysis.peak) throw changed_since_analysis();
    } else if (file->peak(analysis.start, analysis.end) != analysis.peak) {
        throw changed_since_analysis();
    }

    if (edited) source = build_silenced(source, analysis, *edits);
    // The sentence's position after the edits, which can lengthen or shorten what comes before it;
    // scaling and shaping must use this one, not `analysis`.
    const Analysis output = edited ? preview_analysis(analysis, *edits) : analysis;

    std::optional<int> target;
    double gain = 1.0;
    if (limits) {
        RandomSource& rng = options.random ? *options.random : system_random();
        target = int(rng.uniform(limits->first, limits->second));
        // A target of 16000 over a peak of 8000 gives a gain of 2.
        gain = double(*target) / double(analysis.peak);
        scale_sentence(source, output.start, output.end, gain);
    }

    // Trimming, mixing and resampling come after the edits and the level change, on the
    // copy as the default export would write it.
    std::optional<ShapedCopy> shaped;
    if (reshaped) shaped = shape_copy(source, output.start, output.end, options.format, dither_seed(source));
    // Asking for another shape is not enough to rewrite: a 48000 recording exported at 48000 comes
    // back from `shape_copy` as nothing and, if otherwise unchanged, is still copied byte for
    // byte.
    const bool rewritten = limits || edited || shaped;
    const SampleBuffer& written = shaped ? shaped->samples : source;
    const qint64 written_start = shaped ? shaped->start : output.start;
    const qint64 written_end = shaped ? shaped->end : output.end;

    if (rewritten)
        folder.write_atomically(
            name, [&](QFileDevice& f) { write_samples(f, written); }, options.before_rename, absent);
    else
        folder.write_atomically(
            name, [&](QFileDevice& f) { file->copy_to(f); }, options.before_rename, absent);
    // A byte copy holds the very samples that were checked.
    const qint64 written_frames = rewritten ? written.frames() : N;
    const int written_rate = rewritten ? written.rate : shape.rate;
    // Measured again on the final samples, because fades, mixing and resampling can move the peak
    // off the target. An undecoded copy has an empty buffer, so the checked peak stands in.
    const int written_peak = rewritten ? peak_of(written, written_start, written_end) : analysis.peak;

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
    r.output_sentence_peak = written_peak;
    r.output_duration = round_decimals(double(written_frames) / double(written_rate), 6);
    // A shaped copy has its own frames and rate, so its times are worked out from those; otherwise
    // the edited timeline already matches what was written.
    if (shaped) {
        r.output_start_seconds = round_decimals(double(written_start) / double(written_rate), 6);
        r.output_end_seconds = round_decimals(double(written_end) / double(written_rate), 6);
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
    // Filled in whenever another shape was asked for, even if this recording already had it, with
    // the rate and channels actually written.
    if (!options.format.is_default()) {
        r.shape = ExportRecord::Shape{written.rate, written.channels, options.format.trimmed};
        // A factor of 0.5 is recorded as about 6.02 dB; the minus sign makes the lowering a
        // positive number.
        if (shaped && shaped->fit < 1.0) r.lowered_db = -20.0 * std::log10(shaped->fit);
    }
    return r;
}

} // namespace pelmora
