/*
 * Finds the samples of a 16-bit PCM WAV file by walking its chunks, and hands them out whole, by
 * frame range, or as a peak; it also builds WAV headers and writes files. Both reader classes and
 * the two read functions go through the same chunk walk, which throws a Failure with a readable
 * sentence on input it can't take and otherwise leaves the device at the first sample. The readers
 * then turn frame numbers into byte offsets from that point, at channels * 2 bytes a frame.
 * Samples are little-endian in the file and are swapped after reading on big-endian hosts.
 */
#include "core/wav_io.h"

#include "core/files.h"
#include "core/sample_peak.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace pelmora {

namespace {

// The fields of a "fmt " chunk that the reader needs. The byte rate and block size stored between
// rate and bits are skipped, because frame sizes are worked out from the channel count instead.
struct Format {
    quint16 tag = 0;
    quint16 channels = 0;
    quint32 rate = 0;
    quint16 bits = 0;
};

constexpr quint16 TAG_PCM = 0x0001;
constexpr quint32 MAX_RATE = 1'000'000;
// With this tag the real encoding stands in the sub-format GUID further into the chunk, so the tag
// alone doesn't decide whether the file is PCM.
constexpr quint16 TAG_EXTENSIBLE = 0xFFFE;

// The GUID tail that every KSDATAFORMAT_SUBTYPE_* shares; the first two bytes are the
// plain format tag the sub-format stands for.
constexpr unsigned char SUBTYPE_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The macro around the texts merely marks them for the translation tools, so the exception carries
// the untranslated sentence.
[[noreturn]] void fail(const char* text) {
    throw Failure(QString::fromUtf8(text));
}

// Throws unless the encoding is PCM, but returns channels, rate and bits unjudged; find_samples
// checks those once it reaches the data chunk.
Format parse_format(const QByteArray& body) {
    // body holds at least 16 bytes
    const auto* p = reinterpret_cast<const uchar*>(body.constData());
    Format f;
    f.tag = qFromLittleEndian<quint16>(p);
    f.channels = qFromLittleEndian<quint16>(p + 2);
    f.rate = qFromLittleEndian<quint32>(p + 4);
    f.bits = qFromLittleEndian<quint16>(p + 14);
    if (f.tag == TAG_EXTENSIBLE) {
        // The extensible form needs 16 basic bytes, 8 bytes of extension fields and a 16-byte
        // GUID, 40 in all. The GUID starts at byte 24: two bytes of format tag, then the 14-byte
        // tail compared below.
        if (body.size() < 40)
            fail(QT_TRANSLATE_NOOP("pelmora::Core",
                                   "The WAV file’s extensible format description is incomplete."));
        const quint16 sub_tag = qFromLittleEndian<quint16>(p + 24);
        if (sub_tag != TAG_PCM || std::memcmp(p + 26, SUBTYPE_TAIL, sizeof SUBTYPE_TAIL) != 0)
            fail(QT_TRANSLATE_NOOP("pelmora::Core",
                                   "Unsupported WAV encoding; only uncompressed PCM can be read."));
    } else if (f.tag != TAG_PCM) {
        fail(QT_TRANSLATE_NOOP("pelmora::Core",
                               "Unsupported WAV encoding; only uncompressed PCM can be read."));
    }
    return f;
}

// Where the samples of an open WAV file are: the file is left positioned at them.
struct DataChunk {
    Format format;
    qint64 frames = 0;
    // Whole frames only, so this can be less than the size the chunk declares.
    qint64 bytes = 0;
    qint64 offset = 0; // file position of the first sample
};

// Walks the chunks from byte 12 on. Once a header has been read, pos is the position of that
// chunk's body, and both the room left for samples and the start of the next chunk are counted
// from it.
DataChunk find_samples(QIODevice& file) {
    const qint64 file_size = file.size();

    char riff[12];
    const bool whole = file.read(riff, 12) == 12;
    // RF64 is the WAV of recorders that may pass 4 GB: a WAV in all but its header, so it
    // is named as such rather than called "not a WAV".
    if (whole && std::memcmp(riff, "RF64", 4) == 0 && std::memcmp(riff + 8, "WAVE", 4) == 0)
        fail(QT_TRANSLATE_NOOP(
            "pelmora::Core",
            "The file is an RF64 WAV (the form of WAV for files past 4 GB), which Pelmora does not read "
            "directly; make 16-bit copies of the folder (Make 16-bit copies… or pelmora-batch convert) to "
            "work on it."));
    if (!whole || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        fail(QT_TRANSLATE_NOOP("pelmora::Core", "The file is not a RIFF/WAVE recording."));

    bool have_format = false;
    Format format;
    qint64 pos = 12;
    for (;;) {
        char header[8];
        const qint64 got = file.read(header, 8);
        if (got < 0) fail(QT_TRANSLATE_NOOP("pelmora::Core", "Cannot read the recording."));
        // The skip at the end of the loop stops before the end of the file, so this is met by a
        // file that holds nothing after its 12-byte header, or one that shrank during the walk.
        if (got == 0) {
            if (!have_format) fail(QT_TRANSLATE_NOOP("pelmora::Core", "The WAV file has no format chunk."));
            fail(QT_TRANSLATE_NOOP("pelmora::Core", "The WAV file has no data chunk."));
        }
        if (got < 8) fail(QT_TRANSLATE_NOOP("pelmora::Core", "The WAV file ends inside a chunk header."));
        pos += 8;
        const quint32 size = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(header + 4));

        // The first format chunk counts and later ones are skipped like unknown chunks. A data
        // chunk ahead of the format is skipped too, since its bytes can't be interpreted yet.
        if (!have_format && std::memcmp(header, "fmt ", 4) == 0) {
            if (size < 16)
                fail(QT_TRANSLATE_NOOP("pelmora::Core", "The WAV file’s format chunk is too short."));
            // Capped at 40 bytes, the most parse_format looks at, so a huge declared size can't
            // cause a huge read. A short read is judged by the bytes that arrived.
            const QByteArray body = file.read(qint64(std::min<quint32>(size, 40)));
            if (body.size() < 16)
                fail(QT_TRANSLATE_NOOP("pelmora::Core", "The WAV file ends inside its format chunk."));
            format = parse_format(body);
            have_format = true;
        } else if (have_format && std::memcmp(header, "data", 4) == 0) {
            // The first data chunk after the format chunk holds the samples.
            const int width = (int(format.bits) + 7) / 8;
            // The width is the bit count rounded up to whole bytes, so 9 to 16 bits pass as
            // two-byte samples: 12 bits gives (12 + 7) / 8 = 2, while 8 gives 1 and 24 gives 3.
            if (width != 2)
                fail(QT_TRANSLATE_NOOP("pelmora::Core",
                                       "Requires uncompressed 16-bit PCM WAV; file was not converted."));
            if (format.channels == 0)
                fail(QT_TRANSLATE_NOOP("pelmora::Core", "The WAV file declares no audio channels."));
            // Speech is never recorded above a few hundred kHz; a larger figure is a
            // damaged header, and taking it at its word would make every analysis frame
            // (20 ms of it) gigabytes long.
            if (format.rate == 0 || format.rate > MAX_RATE)
                fail(QT_TRANSLATE_NOOP("pelmora::Core", "The WAV file declares an invalid sample rate."));
            if (format.rate < quint32(MIN_RATE))
                fail(QT_TRANSLATE_NOOP(
                    "pelmora::Core",
                    "The WAV file declares a sample rate below 1,000 Hz, too low for a speech recording."));

            const qint64 frame_bytes = qint64(format.channels) * 2;
            // Rounds down to whole frames: a stereo chunk of 10 bytes has 4-byte frames, so it
            // yields 2 frames, needs 8 bytes, and the last 2 are ignored.
            const qint64 frames = qint64(size) / frame_bytes;
            const qint64 needed = frames * frame_bytes;
            // Checked before anything is returned, because the callers size their buffers from the
            // frame count. A header that claims more than the file holds must fail here and not at
            // the allocation.
            if (file_size - pos < needed) fail(QT_TRANSLATE_NOOP("pelmora::Core", "Incomplete WAV data."));
            if (frames == 0) fail(QT_TRANSLATE_NOOP("pelmora::Core", "Empty recording."));
            return DataChunk{format, frames, needed, pos};
        }

        // Skip this chunk (and the pad byte after an odd size). The format body may
        // have been read partly; seek from the chunk start.
        const qint64 next = pos + qint64(size) + (size & 1u);
        // The sum is done in 64 bits, so a size near 4 GB can't wrap round to an earlier chunk.
        // With a body at 20 and a size of 5, the next header is at 20 + 5 + 1 = 26. A chunk that
        // ends exactly at the end of the file also leaves nothing more to find.
        if (next >= file_size) {
            if (!have_format) fail(QT_TRANSLATE_NOOP("pelmora::Core", "The WAV file has no format chunk."));
            fail(QT_TRANSLATE_NOOP("pelmora::Core", "The WAV file has no data chunk."));
        }
        if (!file.seek(next)) fail(QT_TRANSLATE_NOOP("pelmora::Core", "Cannot read the recording."));
        pos = next;
    }
}

} // namespace

SampleBuffer read_wav(const QString& path) {
    QFile file;
    open_regular_file(file, path);
    const DataChunk data = find_samples(file);
    SampleBuffer buffer;
    // Fits an int, since find_samples refuses rates above MAX_RATE.
    buffer.rate = int(data.format.rate);
    buffer.channels = int(data.format.channels);
    buffer.samples.resize(std::size_t(data.frames * data.format.channels));
    auto* dst = reinterpret_cast<char*>(buffer.samples.data());
    // Needs no seek, as find_samples left the file at the first sample. The count can still fall
    // short if the file shrank after its size was checked.
    if (file.read(dst, data.bytes) != data.bytes)
        fail(QT_TRANSLATE_NOOP("pelmora::Core", "Incomplete WAV data."));
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (auto& s : buffer.samples)
            s = qFromLittleEndian(s);
    }
    return buffer;
}

WavShape read_wav_shape(const QString& path) {
    QFile file;
    open_regular_file(file, path);
    const DataChunk data = find_samples(file);
    return WavShape{int(data.format.rate), int(data.format.channels), data.frames};
}

WavStream::WavStream(const QString& path) : file_(std::make_unique<QFile>()) {
    open_regular_file(*file_, path);
    const DataChunk data = find_samples(*file_);
    shape_ = WavShape{int(data.format.rate), int(data.format.channels), data.frames};
    data_offset_ = data.offset;
    position_ = file_->pos();
}

WavStream::~WavStream() = default;

// The range isn't clamped here; excerpt does that before calling. With samples starting at byte 44
// in stereo, frame 100 lies at 44 + 100 * 2 * 2 = 444, and 50 frames take 200 bytes.
void WavStream::read(qint64 first, qint64 count, std::int16_t* out) {
    if (count <= 0) return;
    const qint64 at = data_offset_ + first * shape_.channels * 2;
    const qint64 bytes = count * shape_.channels * 2;
#ifdef Q_OS_UNIX
    // Straight from the descriptor at the position wanted: no seek, and none of the
    // file object's own buffering between the system and the block.
    char* dst = reinterpret_cast<char*>(out);
    // pread may deliver less than asked, so the loop goes on from what has arrived. An interrupted
    // call is repeated; end of file (0) or another error ends the read with a failure.
    for (qint64 done = 0; done < bytes;) {
        const ssize_t got = ::pread(file_->handle(), dst + done, std::size_t(bytes - done), off_t(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) fail(QT_TRANSLATE_NOOP("pelmora::Core", "Incomplete WAV data."));
        done += got;
    }
#else
    if (at != position_ && !file_->seek(at)) fail(QT_TRANSLATE_NOOP("pelmora::Core", "Incomplete WAV data."));
    if (file_->read(reinterpret_cast<char*>(out), bytes) != bytes)
        fail(QT_TRANSLATE_NOOP("pelmora::Core", "Incomplete WAV data."));
#endif
    position_ = at + bytes;
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (qint64 i = 0; i < count * shape_.channels; ++i)
            out[i] = qFromLittleEndian(out[i]);
    }
}

// Files up to and including READ_AT_ONCE are held in whole_, larger ones stay on disk. Whether
// whole_ is null is what the later methods test to choose between memory and file, so it must stay
// unset for a large file.
WavSource::WavSource(const QString& path) : file_(std::make_unique<QFile>()) {
    size_ = open_regular_file(*file_, path);
    DataChunk data;
    if (size_ <= READ_AT_ONCE) {
        whole_.resize(size_);
        qint64 got = 0;
        while (got < size_) {
            const qint64 n = file_->read(whole_.data() + got, size_ - got);
            if (n < 0) fail(QT_TRANSLATE_NOOP("pelmora::Core", "Cannot read the recording."));
            if (n == 0) break;
            got += n;
        }
        // Shorter than the size it had a moment ago: judged by what it holds now.
        whole_.truncate(got);
        size_ = got;
        // The buffer device reads whole_ in place, so the same chunk walk serves both cases and
        // data_offset_ becomes an index into whole_.
        QBuffer head(&whole_);
        head.open(QIODevice::ReadOnly);
        data = find_samples(head);
        data_offset_ = head.pos();
    } else {
        data = find_samples(*file_);
        data_offset_ = file_->pos();
    }
    shape_ = WavShape{int(data.format.rate), int(data.format.channels), data.frames};
}

WavSource::~WavSource() = default;

// Asked of the open file and not of its path, so it describes the file being read even if the path
// has since come to name another.
std::optional<FileIdentity> WavSource::identity() const {
    return identity_of(*file_);
}

// Expects a range inside the recording: the memory branch copies without a bounds check. peak
// clamps its range first, and read_all passes exactly the full length.
void WavSource::read_frames(qint64 first, qint64 count, std::int16_t* out) {
    const qint64 offset = data_offset_ + first * shape_.channels * 2;
    const qint64 bytes = count * shape_.channels * 2;
    if (!whole_.isNull()) {
        std::memcpy(out, whole_.constData() + offset, std::size_t(bytes));
    } else if (!file_->seek(offset) || file_->read(reinterpret_cast<char*>(out), bytes) != bytes) {
        fail(QT_TRANSLATE_NOOP("pelmora::Core", "Incomplete WAV data."));
    }
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (qint64 i = 0; i < count * shape_.channels; ++i)
            out[i] = qFromLittleEndian(out[i]);
    }
}

// Clamps before reading, as read needs a range inside the recording. Of 1,000 frames, -50 to 200
// gives frames 0 to 199, and 1,200 to 1,300 gives an empty vector.
std::vector<std::int16_t> WavStream::excerpt(qint64 first, qint64 last) {
    first = std::max<qint64>(0, first);
    last = std::min(shape_.frames, last);
    std::vector<std::int16_t> out;
    if (first >= last) return out;
    out.resize(std::size_t((last - first) * shape_.channels));
    read(first, last - first, out.data());
    return out;
}

// The range is clamped to the recording, and an empty one gives 0, the same value as silence.
int WavSource::peak(qint64 start, qint64 end) {
    end = std::min(end, shape_.frames);
    start = std::max<qint64>(0, start);
    if (start >= end) return 0;
    // Half of READ_AT_ONCE is 524,288 bytes, so a block is 131,072 frames in stereo and 262,144 in
    // mono. This bounds the memory used however long the recording is.
    const qint64 block = std::max<qint64>(1, (READ_AT_ONCE / 2) / (shape_.channels * 2));
    std::vector<std::int16_t> samples;
    SamplePeak peak;
    for (qint64 f = start; f < end; f += block) {
        const qint64 n = std::min(block, end - f);
        const std::int16_t* p;
        // whole_ holds the raw file bytes, so they can be used as samples directly on
        // little-endian hosts only; others go through read_frames, which swaps them. Padded chunks
        // keep data_offset_ even, so samples start on two-byte boundaries within the array.
        if (!whole_.isNull() && Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            // Read at opening already: looked at where it lies.
            p = reinterpret_cast<const std::int16_t*>(whole_.constData() + data_offset_) +
                f * shape_.channels;
        } else {
            samples.resize(std::size_t(n * shape_.channels));
            read_frames(f, n, samples.data());
            p = samples.data();
        }
        peak.add(p, p + n * shape_.channels);
    }
    return peak.value();
}

SampleBuffer WavSource::read_all() {
    SampleBuffer buffer;
    buffer.rate = shape_.rate;
    buffer.channels = shape_.channels;
    buffer.samples.resize(std::size_t(shape_.frames * shape_.channels));
    read_frames(0, shape_.frames, buffer.samples.data());
    return buffer;
}

// A small recording is written from memory, so the copy holds the very bytes that were checked at
// opening, even if the file on disk has changed since.
void WavSource::copy_to(QFileDevice& to) {
    if (!whole_.isNull())
        write_fully(to, whole_);
    else
        copy_file_bytes(*file_, size_, to);
}

} // namespace pelmora

// ---------------------------------------------------------------------------------------
// Writing

namespace pelmora {

// The size fields are 32 bits wide, so the caller must keep 36 plus the sample bytes within that
// range. One second of mono at 16,000 Hz gives a data size of 32,000 and a RIFF size of 32,036.
QByteArray canonical_wav_header(int rate, int channels, qint64 frames) {
    const quint32 data_size = quint32(frames * channels * 2);
    QByteArray h;
    h.reserve(44);
    auto put16 = [&h](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        h.append(b, 2);
    };
    auto put32 = [&h](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        h.append(b, 4);
    };
    h.append("RIFF");
    // The RIFF size leaves out its own 8-byte header, hence 44 - 8 = 36 bytes besides the samples.
    put32(36 + data_size);
    h.append("WAVE");
    h.append("fmt ");
    put32(16);
    put16(1);
    put16(quint16(channels));
    put32(quint32(rate));
    // Bytes per second, followed by bytes per frame and bits per sample.
    put32(quint32(rate) * quint32(channels) * 2);
    put16(quint16(channels * 2));
    put16(16);
    h.append("data");
    put32(data_size);
    return h;
}

void write_fully(QFileDevice& file, const char* data, qint64 size) {
    while (size > 0) {
        // Qt reports a partial write as a short count without an error; the next write
        // of the rest fails with the reason.
        const qint64 n = file.write(data, size);
        // Zero counts as a failure too, because a write that makes no progress would keep the loop
        // running forever. The device's own reason becomes the message, closed with a full stop
        // like the other sentences.
        if (n <= 0) {
            const QString text = file.errorString();
            throw Failure(text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.'));
        }
        data += n;
        size -= n;
    }
}

// Splits the destination into folder and file name and leaves the writing to the folder's handle.
// A relative path is resolved against the current directory at this moment.
void write_atomically(const QString& destination, const ContentWriter& write,
                      const std::function<void()>& before_rename) {
    const QFileInfo info(destination);
    const FolderHandle folder(info.absolutePath(), false);
    folder.write_atomically(info.fileName(), write, before_rename);
}

} // namespace pelmora
