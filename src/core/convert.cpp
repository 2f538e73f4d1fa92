/*
 * Turns audio that libsndfile can read into 16-bit PCM WAV copies in a separate folder. A batch
 * starts with plan_conversion, which lists the files and marks name clashes; open_convert_folder
 * then creates and locks the destination, and convert_folder runs convert_file on each item.
 * Inside convert_file the samples go from SourceFile through either copy_exact or reduce into a
 * WavSink, and the source is checked for completeness before the final header is written. Problems
 * travel as Failure and a stop as Cancelled; convert_folder turns the first into a result row and
 * the second into an absent result. The remaining functions describe formats and count what could
 * be converted.
 */
#include "core/convert.h"
#include "core/files.h"
#include "core/folder_listing.h"
#include "core/resample.h"
#include "core/text_format.h"
#include "core/wav_io.h"

#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>

namespace pelmora {

namespace {

// A sentence from libsndfile's own words, which end without a full stop as often as with.
QString library_reason(const char* text) {
    // A null text and a blank one both come out as "unknown error.". The messages that embed this
    // result add no full stop of their own after it.
    QString reason = QString::fromUtf8(text ? text : "").trimmed();
    if (reason.isEmpty()) reason = QStringLiteral("unknown error");
    if (!reason.endsWith(QLatin1Char('.'))) reason += QLatin1Char('.');
    return reason;
}

// An open source: the checked descriptor and libsndfile's reader over it.
class SourceFile {
  public:
    // Opens in two steps, Qt's descriptor first and libsndfile's reader on top, so a constructed
    // object has a usable reader and at least one channel and a positive rate. Later divisions by
    // the channel count and rate comparisons rely on that.
    explicit SourceFile(const QString& path) {
        // Refuses FIFOs, devices and folders before libsndfile could wait on one.
        open_regular_file(file_, path);
        // SF_FALSE leaves the descriptor with file_, so sf_close does not close it and QFile
        // remains its one owner.
        sf_ = sf_open_fd(file_.handle(), SFM_READ, &info_, SF_FALSE);
        // With no handle to ask, sf_strerror(nullptr) is how libsndfile reports why the last open
        // failed.
        if (!sf_)
            throw Failure(QStringLiteral("The file could not be read as audio: %1")
                              .arg(library_reason(sf_strerror(nullptr))));
        if (info_.channels < 1 || info_.samplerate < 1)
            throw Failure(QStringLiteral(
                QT_TRANSLATE_NOOP("pelmora::Core", "The file declares no channels or no sample rate.")));
    }
    // The reader is closed in the destructor's body, while the descriptor under it is still open;
    // file_ is destroyed only after the body has run.
    ~SourceFile() {
        if (sf_) sf_close(sf_);
    }
    // A copy would hold the same SNDFILE pointer and close it a second time.
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    SNDFILE* get() const { return sf_; }
    const SF_INFO& info() const { return info_; }

  private:
    QFile file_;
    SF_INFO info_{};
    // Borrows the descriptor of file_, so it must not be used once file_ is closed.
    SNDFILE* sf_ = nullptr;
};

// Splits libsndfile's combined format number into container and sample encoding, and names each.
// `exact` is set for the encodings whose decoded samples fit 16 bits without loss; convert_file
// uses it to choose between a plain copy and dithering. A 24-bit FLAC therefore becomes "FLAC",
// "24-bit" and is not marked exact.
SourceFormat format_of(const SF_INFO& info) {
    SourceFormat f;
    f.rate = info.samplerate;
    f.channels = info.channels;
    f.frames = info.frames;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int sub = info.format & SF_FORMAT_SUBMASK;
    switch (major) {
    case SF_FORMAT_WAV:
    // Both header variants share one name, which convertible_kinds compares against when it looks
    // for 16-bit WAV files.
    case SF_FORMAT_WAVEX:
        f.container = QStringLiteral("WAV");
        break;
    case SF_FORMAT_RF64:
        f.container = QStringLiteral("RF64");
        break;
    case SF_FORMAT_W64:
        f.container = QStringLiteral("W64");
        break;
    case SF_FORMAT_AIFF:
        f.container = QStringLiteral("AIFF");
        break;
    case SF_FORMAT_FLAC:
        f.container = QStringLiteral("FLAC");
        break;
    case SF_FORMAT_MPEG:
        f.container = QStringLiteral("MP3");
        break;
    case SF_FORMAT_CAF:
        f.container = QStringLiteral("CAF");
        break;
    case SF_FORMAT_AU:
        f.container = QStringLiteral("AU");
        break;
    case SF_FORMAT_OGG:
        // Ogg is only the wrapper, so the codec decides the name here; any codec other than Opus
        // is shown as Ogg Vorbis.
        f.container = sub == SF_FORMAT_OPUS ? QStringLiteral("Opus") : QStringLiteral("Ogg Vorbis");
        break;
    default:
        f.container = QStringLiteral("Audio");
        break;
    }
    switch (sub) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        f.encoding = QStringLiteral("8-bit");
        f.exact = true;
        break;
    case SF_FORMAT_PCM_16:
        f.encoding = QStringLiteral("16-bit");
        f.exact = true;
        break;
    case SF_FORMAT_PCM_24:
        f.encoding = QStringLiteral("24-bit");
        break;
    case SF_FORMAT_PCM_32:
        f.encoding = QStringLiteral("32-bit");
        break;
    case SF_FORMAT_FLOAT:
        f.encoding = QStringLiteral("32-bit float");
        break;
    case SF_FORMAT_DOUBLE:
        f.encoding = QStringLiteral("64-bit float");
        break;
    case SF_FORMAT_ULAW:
        f.encoding = QStringLiteral("µ-law");
        f.exact = true;
        break;
    case SF_FORMAT_ALAW:
        f.encoding = QStringLiteral("A-law");
        f.exact = true;
        break;
    case SF_FORMAT_IMA_ADPCM:
        f.encoding = QStringLiteral("IMA ADPCM");
        f.exact = true;
        break;
    case SF_FORMAT_MS_ADPCM:
        f.encoding = QStringLiteral("MS ADPCM");
        f.exact = true;
        break;
    case SF_FORMAT_GSM610:
        f.encoding = QStringLiteral("GSM 6.10");
        f.exact = true;
        break;
    default:
        break; // Vorbis, Opus, MPEG: the codec is the container's name
    }
    return f;
}

// A repeatable seed from what a file holds: its first block of samples, its length and
// shape, so that converting the same file twice gives the same bytes.
quint64 content_seed(const float* samples, std::size_t count, const SF_INFO& info) {
    // The hash covers the bytes of the first block only, plus the shape below. Two files that
    // differ only after that block get the same seed, which is harmless because the seed needs to
    // be repeatable, not unique.
    quint64 h = 0xcbf29ce484222325ULL; // FNV-1a
    const auto mix = [&h](const void* data, std::size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < bytes; ++i) {
            h ^= p[i];
            h *= 0x100000001b3ULL;
        }
    };
    mix(samples, count * sizeof(float));
    // Widened to one fixed type so that the hashed bytes do not depend on the widths of
    // libsndfile's own fields, and an array of these has no padding.
    const qint64 shape[3] = {qint64(info.frames), qint64(info.samplerate), qint64(info.channels)};
    mix(shape, sizeof shape);
    return h;
}

// The data of a WAV file must fit its 32-bit sizes.
constexpr qint64 MAX_DATA_BYTES = qint64(0xFFFFFFFFLL) - 36;

// Writes the copy's samples as they come, then the header that counts them.
class WavSink {
  public:
    // Writes a header that declares zero frames to reserve its place, since the length is not
    // known until the source has been read. finish() overwrites it, so both headers must have the
    // same size. The file must outlive the sink, which keeps only a reference.
    WavSink(QFileDevice& file, int rate, int channels) : file_(file), rate_(rate), channels_(channels) {
        write_fully(file_, canonical_wav_header(rate_, channels_, 0));
    }
    // Takes interleaved samples and writes the whole vector, so callers must size it to what they
    // really have. The limit is tested before writing: a block that would pass MAX_DATA_BYTES is
    // refused entirely and nothing of it reaches the file.
    void add(const std::vector<qint16>& samples) {
        const qint64 bytes = qint64(samples.size()) * 2;
        if (written_ + bytes > MAX_DATA_BYTES)
            throw Failure(QStringLiteral(QT_TRANSLATE_NOOP(
                "pelmora::Core", "The copy would pass the 4 GB a WAV file can hold; convert it in parts.")));
        // The canonical header is little-endian; so is every platform Pelmora runs on.
        write_fully(file_, reinterpret_cast<const char*>(samples.data()), bytes);
        written_ += bytes;
    }
    // Two bytes per sample and channel: 96000 bytes of stereo are 24000 frames.
    qint64 frames() const { return written_ / (2 * qint64(channels_)); }
    // Must come last, after all samples are added; until then the header still declares an empty
    // recording.
    void finish() {
        if (!file_.seek(0)) throw Failure(file_.errorString());
        write_fully(file_, canonical_wav_header(rate_, channels_, frames()));
    }

  private:
    QFileDevice& file_;
    int rate_;
    int channels_;
    // Bytes of sample data so far, without the header.
    qint64 written_ = 0;
};

// Called before each block, so a stop takes effect within one block of reading. A null flag means
// the conversion cannot be stopped.
void check_stop(const StopFlag* stop) {
    if (stop && stop->is_set())
        throw Cancelled(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "Stopped by user.")));
}

// Formats whose header gives the exact length: a shorter stream was cut off. (MP3 and
// Ogg lengths are the decoder's estimate or its last page, not a promise.)
bool length_is_exact(const SF_INFO& info) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    return major != SF_FORMAT_MPEG && major != SF_FORMAT_OGG;
}

// Tells a finished stream from a broken one, since the read loops end the same way on both. `read`
// counts source frames, not frames of the copy. A FLAC that declares 48000 frames but yields 47000
// fails here, while an MP3 with the same shortfall passes. An empty source fails whatever its
// format.
void check_complete(SNDFILE* sf, const SF_INFO& info, qint64 read) {
    if (sf_error(sf) != SF_ERR_NO_ERROR)
        throw Failure(
            QStringLiteral("The file could not be read to its end: %1").arg(library_reason(sf_strerror(sf))));
    if (length_is_exact(info) && read < info.frames)
        throw Failure(QStringLiteral("The file ends after %1 of its %2 frames; it may be truncated.")
                          .arg(grouped(read), grouped(qint64(info.frames))));
    if (read == 0) throw Failure(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "Empty recording.")));
}

// 16-bit samples as they are: no arithmetic, so nothing can change.
qint64 copy_exact(SNDFILE* sf, const SF_INFO& info, WavSink& sink, const StopFlag* stop) {
    // Sized in samples, while sf_readf_short counts in frames; leaving out the channel factor
    // would let it write past the end.
    std::vector<qint16> block(std::size_t(CONVERT_BLOCK_FRAMES * info.channels));
    qint64 read = 0;
    for (;;) {
        check_stop(stop);
        const sf_count_t got = sf_readf_short(sf, block.data(), CONVERT_BLOCK_FRAMES);
        if (got <= 0) break;
        read += got;
        // The last block is usually short. Shrinking it keeps stale samples out of the copy, and
        // the resize after add() restores the full room the next read needs.
        block.resize(std::size_t(got * info.channels));
        sink.add(block);
        block.resize(std::size_t(CONVERT_BLOCK_FRAMES * info.channels));
    }
    return read;
}

// Deeper or float samples, or any change of channels or rate: mixed down, resampled, then
// reduced to 16 bits with dither, in that order.
qint64 reduce(SNDFILE* sf, const SF_INFO& info, const ConvertOptions& options, WavSink& sink, qint64& clipped,
              const StopFlag* stop) {
    // The source is read as float, whatever its encoding. Mixing comes before resampling so that
    // only the output channels are resampled, and dither comes last because it belongs to the
    // final rounding to 16 bits.
    const int in_channels = info.channels;
    const int out_channels = options.mono ? 1 : in_channels;
    const bool resample = options.rate > 0 && options.rate != info.samplerate;
    std::unique_ptr<Resampler> resampler;
    if (resample) resampler = std::make_unique<Resampler>(info.samplerate, options.rate, out_channels);
    // Empty until the first block has been read, because its seed is computed from that block. It
    // stays one object for the whole file, so its count of clipped samples covers all of it.
    std::optional<Tpdf16> dither;

    std::vector<float> block(std::size_t(CONVERT_BLOCK_FRAMES * in_channels));
    std::vector<float> mixed;
    std::vector<float> resampled;
    std::vector<qint16> out;
    const auto emit_samples = [&](const float* samples, std::size_t count) {
        out.resize(count);
        // Scales float samples to 16-bit units: 0.5 becomes 16384. A sample of +1.0 becomes 32768,
        // one more than a qint16 can hold.
        for (std::size_t i = 0; i < count; ++i)
            out[i] = dither->quantize(double(samples[i]) * 32768.0);
        sink.add(out);
    };
    // Hands a block already in the output channel count to the 16-bit stage, through the resampler
    // if there is one. After resampling, the vector's own size is used, as the output length
    // differs from `frames`.
    const auto pass_on = [&](const float* samples, std::size_t frames) {
        if (!resampler) {
            emit_samples(samples, frames * std::size_t(out_channels));
            return;
        }
        resampled.clear();
        resampler->process(samples, frames, resampled);
        emit_samples(resampled.data(), resampled.size());
    };
    qint64 read = 0;
    for (;;) {
        check_stop(stop);
        const sf_count_t got = sf_readf_float(sf, block.data(), CONVERT_BLOCK_FRAMES);
        if (got <= 0) break;
        // Must precede pass_on, whose quantizing step dereferences the dither. Only the samples
        // actually read are hashed, not the unused rest of the block.
        if (!dither) dither.emplace(content_seed(block.data(), std::size_t(got * in_channels), info));
        read += got;
        // Also covers a mono source with the mono option set, which needs no mixing.
        if (out_channels == in_channels) {
            pass_on(block.data(), std::size_t(got));
            continue;
        }
        mixed.resize(std::size_t(got));
        // Averages the channels rather than adding them, so the mix cannot exceed the loudest
        // input: 0.6 and 0.2 give 0.4, where a sum would give 0.8.
        for (sf_count_t f = 0; f < got; ++f) {
            double sum = 0;
            for (int c = 0; c < in_channels; ++c)
                sum += block[std::size_t(f * in_channels + c)];
            mixed[std::size_t(f)] = float(sum / in_channels);
        }
        pass_on(mixed.data(), std::size_t(got));
    }
    // Collects what the resampler still holds at the end of the input. Without a dither no block
    // was read, so there is nothing to collect and emit_samples would have no quantizer to use.
    if (resampler && dither) {
        resampled.clear();
        resampler->finish(resampled);
        emit_samples(resampled.data(), resampled.size());
    }
    if (dither) clipped = dither->clipped();
    return read;
}

// Only the last suffix goes: "a.b.flac" gives "a.b". A dot in first place does not count, so
// ".flac" stays whole instead of becoming an empty name.
QString stem_of(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

bool is_audio_name(const QString& name) {
    return is_wav_name(name) || !other_audio_kind(name).isEmpty();
}

// "a.wav and a.flac would both become a.wav; rename one of them."
QString clash_sentence(const QStringList& names, const QString& output) {
    // Expects at least two names. They are inserted by a single arg() call, so a file name
    // containing "%1" is not mistaken for a placeholder.
    if (names.size() == 2)
        return QStringLiteral("%1 and %2 would both become %3; rename one of them.")
            .arg(names[0], names[1], output);
    QStringList head = names;
    const QString last = head.takeLast();
    return QStringLiteral("%1 and %2 would all become %3; rename all but one of them.")
        .arg(head.join(QStringLiteral(", ")), last, output);
}

} // namespace

// Joins container, encoding, rate and channel count with commas. Formats such as MP3, for which
// format_of sets no encoding, simply lack that part.
QString SourceFormat::description() const {
    QStringList parts{container};
    if (!encoding.isEmpty()) parts.append(encoding);
    parts.append(QStringLiteral("%1 Hz").arg(grouped(rate)));
    parts.append(QStringLiteral("%1 %2").arg(grouped(channels), channels == 1 ? QStringLiteral("channel")
                                                                              : QStringLiteral("channels")));
    return parts.join(QStringLiteral(", "));
}

// A shorter label that groups files for the notice. The encoding matters only for the containers
// tested here, giving "24-bit WAV" or "16-bit RF64 WAV"; a FLAC is just "FLAC" at any depth.
QString SourceFormat::kind() const {
    if (container == QLatin1String("WAV") || container == QLatin1String("RF64") ||
        container == QLatin1String("W64") || container == QLatin1String("AIFF")) {
        const QString family = container == QLatin1String("RF64") ? QStringLiteral("RF64 WAV") : container;
        return encoding.isEmpty() ? family : encoding + QLatin1Char(' ') + family;
    }
    return container;
}

// Opens the file and reads its header but no samples. Throws Failure if it cannot be opened as
// audio.
SourceFormat read_source_format(const QString& path) {
    const SourceFile source(path);
    return format_of(source.info());
}

// Makes one copy, or reports the existing one as kept without opening the source. Throws Failure
// or Cancelled; a returned result means a file of that name was present or has just been written.
Converted convert_file(const QString& source_path, const FolderHandle& dest, const QString& output_name,
                       const ConvertOptions& options, const StopFlag* stop) {
    Converted result;
    result.name = QFileInfo(source_path).fileName();
    result.output = QDir(dest.path()).filePath(output_name);
    // Checked first so that converting a folder again after adding takes reads only the
    // new ones; write_new checks again at the moment the copy is named.
    if (dest.entry_identity(output_name)) {
        result.kept = true;
        return result;
    }
    check_stop(stop);
    const SourceFile source(source_path);
    const SF_INFO& info = source.info();
    const SourceFormat format = format_of(info);
    result.from = format.description();
    result.channels = options.mono ? 1 : info.channels;
    result.rate = options.rate > 0 ? options.rate : info.samplerate;
    // A plain copy needs an exact encoding and no change of shape. A 16-bit stereo file at 44100
    // Hz qualifies with rate 0 or 44100, but not with mono set or another rate.
    const bool exact = format.exact && result.channels == info.channels && result.rate == info.samplerate;

    const bool written = dest.write_new(output_name, [&](QFileDevice& file) {
        WavSink sink(file, result.rate, result.channels);
        const qint64 read = exact ? copy_exact(source.get(), info, sink, stop)
                                  : reduce(source.get(), info, options, sink, result.clipped, stop);
        // Runs before finish(), so a truncated source throws before the copy gets a header with
        // its real length.
        check_complete(source.get(), info, read);
        sink.finish();
        result.frames = sink.frames();
    });
    if (!written) {
        // Another run named the copy while this one made it: that file stands.
        Converted kept;
        // A fresh record carries the same fields as the early return above. Reusing `result` would
        // report the rate, frames and clipping of a copy that was not put in place.
        kept.name = result.name;
        kept.output = result.output;
        kept.kept = true;
        return kept;
    }
    return result;
}

// Checks both folders and builds the list of work without writing anything. Clashing files remain
// in the plan with their sentence, so each still gets a row in the report.
ConvertPlan plan_conversion(const QString& source_text, const QString& dest_text) {
    // Both are taken as given: a name may end in a space, and trimming it would name
    // another folder.
    if (source_text.isEmpty() || is_undecodable_name(source_text) || !QFileInfo(source_text).isDir())
        throw Failure(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "Choose a valid source folder.")));
    ConvertPlan plan;
    plan.source = resolved(source_text);
    if (dest_text.isEmpty())
        throw Failure(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "Choose a folder for the copies.")));
    if (is_undecodable_name(dest_text)) throw Failure(undecodable_argument_text(dest_text));
    plan.dest = resolved(dest_text);
    // Compared after both have gone through resolved(), not as typed, so the test works on the
    // same paths the plan stores.
    if (plan.dest == plan.source)
        throw Failure(QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "The copies cannot go into the source folder; choose another "
                                               "folder so that the originals stay as they are.")));

    QStringList names;
    const QDir dir(plan.source);
    // System entries too: a FIFO or device named like a recording gets its row and its
    // sentence rather than silence.
    for (const QFileInfo& e :
         dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
        if (e.isDir()) {
            ++plan.skipped.subfolders;
            continue;
        }
        if (is_audio_name(e.fileName())) names.append(e.fileName());
    }
    if (names.isEmpty())
        throw Failure(QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "No audio files found directly in this folder.")));
    std::sort(names.begin(), names.end());
    sort_numeric_stem(names);

    // "A.wav" and "a.flac" lead to "A.wav" and "a.wav", which share the key "a.wav" and are
    // therefore a clash.
    std::map<QString, QStringList> by_output; // lower-cased: one file on a case-blind disk
    for (const QString& n : names) {
        const QString output = stem_of(n) + QStringLiteral(".wav");
        by_output[output.toLower()].append(n);
        plan.items.push_back({dir.filePath(n), output, {}});
    }
    // Needs a second pass, since an early item cannot know about a later file with the same output
    // name.
    for (ConvertPlan::Item& item : plan.items) {
        const QStringList& same = by_output[item.output_name.toLower()];
        if (same.size() > 1) item.clash = clash_sentence(same, item.output_name);
    }
    return plan;
}

// Returns the destination opened, locked and checked for writing, or throws a Failure whose text
// names the problem. Each step depends on the one before it.
std::shared_ptr<FolderHandle> open_convert_folder(const ConvertPlan& plan) {
    std::error_code ec;
    // A folder that already exists is not an error here, so converting into the same place again
    // works.
    std::filesystem::create_directories(std::filesystem::path(plan.dest.toStdWString()), ec);
    if (ec)
        throw Failure(
            QStringLiteral("Cannot create the folder \"%1\": %2.")
                .arg(QDir::toNativeSeparators(plan.dest), QString::fromLocal8Bit(ec.message().c_str())));
    std::shared_ptr<FolderHandle> folder;
    try {
        folder = std::make_shared<FolderHandle>(plan.dest, false);
    } catch (const Failure& f) {
        throw Failure(QStringLiteral("Cannot open the folder \"%1\": %2")
                          .arg(QDir::toNativeSeparators(plan.dest), f.text()));
    }
    if (!folder->try_lock())
        throw Failure(QStringLiteral(QT_TRANSLATE_NOOP(
            "pelmora::Core", "Another conversion is writing to this folder. Wait for it to finish.")));
    // Only after the lock is held: before that, the temporaries could belong to another conversion
    // that is still writing them.
    folder->sweep_temporaries();
    try {
        folder->check_writable();
    } catch (const Failure& f) {
        throw Failure(QStringLiteral("Cannot write into the folder \"%1\": %2")
                          .arg(QDir::toNativeSeparators(plan.dest), f.text()));
    }
    return folder;
}

// Converts the plan's items on up to `jobs` workers, with zero or less treated as one. A failing
// file becomes its own result and the others go on. After a stop, `done` is not called for the
// remaining items.
void convert_folder(const ConvertPlan& plan, const FolderHandle& dest, const ConvertOptions& options,
                    int jobs, const StopFlag& stop,
                    const std::function<void(qsizetype, ConvertResult&&)>& done, OrderedProgress* progress) {
    bool stopped = false;
    run_ordered<std::optional<ConvertResult>>(
        qsizetype(plan.items.size()),
        [&](qsizetype i) -> std::optional<ConvertResult> {
            if (stop.is_set()) return std::nullopt;
            const ConvertPlan::Item& item = plan.items[std::size_t(i)];
            if (!item.clash.isEmpty()) return ConvertResult(item.clash);
            try {
                return ConvertResult(convert_file(item.path, dest, item.output_name, options, &stop));
            } catch (const Cancelled&) {
                // A stop is not a failure of this file, so it yields no result instead of an error
                // row.
                return std::nullopt;
            } catch (const std::exception& e) {
                return ConvertResult(failure_text(e));
            }
        },
        [&](qsizetype i, std::optional<ConvertResult>&& r) {
            // Once one file was left out the rest go too: the report has no gaps.
            stopped = stopped || !r;
            // If items 0 and 1 succeed and 2 comes back empty, a finished item 3 is not reported
            // either, though its copy may already be in the folder.
            if (!stopped) done(i, std::move(*r));
        },
        std::max(1, jobs), progress);
}

// Only the first part carries the noun; the rest refer back to it. Three FLAC and one 24-bit WAV
// give "3 recordings are FLAC and 1 is 24-bit WAV", followed by the fixed ending. No kinds give an
// empty string.
QString convertible_notice(const std::vector<std::pair<QString, int>>& kinds) {
    if (kinds.empty()) return {};
    QStringList parts;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const auto& [kind, n] = kinds[i];
        const QString verb = n == 1 ? QStringLiteral("is") : QStringLiteral("are");
        if (i == 0)
            parts.append(QStringLiteral("%1 %2 %3 %4")
                             .arg(grouped(n),
                                  n == 1 ? QStringLiteral("recording") : QStringLiteral("recordings"), verb,
                                  kind));
        else
            parts.append(QStringLiteral("%1 %2 %3").arg(grouped(n), verb, kind));
    }
    const QString last = parts.takeLast();
    const QString list =
        parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    return list + QStringLiteral("; Pelmora works on 16-bit PCM WAV.");
}

// Lists the folder anew to get the skipped entries; a caller that already has them can use the
// other overload.
std::vector<std::pair<QString, int>> convertible_kinds(const QString& folder, const QStringList& refused) {
    return convertible_kinds(refused, list_wav_names(folder).skipped);
}

// Adds two sources into one count per label: refused files, each opened to learn its real format,
// and skipped ones, already counted by kind. Labels must match exactly to be added together.
std::vector<std::pair<QString, int>> convertible_kinds(const QStringList& refused,
                                                       const SkippedEntries& skipped) {
    std::map<QString, int> counts;
    for (const QString& path : refused) {
        try {
            const SourceFormat f = read_source_format(path);
            // A 16-bit WAV that failed is damaged, and a copy would not mend it.
            if (f.container == QLatin1String("WAV") && f.encoding == QLatin1String("16-bit")) continue;
            ++counts[f.kind()];
        } catch (const Failure&) {
            // Not audio libsndfile reads either: its row already says why.
        }
    }
    // Other types by their suffix alone, as the listing counted them: the notice only
    // counts them, and opening every one would cost a read per file for no more words.
    for (const auto& [kind, n] : skipped.audio)
        counts[kind] += n;
    std::vector<std::pair<QString, int>> kinds(counts.begin(), counts.end());
    // The map delivers the kinds in name order, and the stable sort keeps that order among equal
    // counts: AIFF 1, FLAC 3, MP3 1 becomes FLAC, AIFF, MP3.
    std::stable_sort(kinds.begin(), kinds.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return kinds;
}

} // namespace pelmora
