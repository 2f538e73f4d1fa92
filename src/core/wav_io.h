#pragma once

#include "core/files.h"
#include "core/types.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QFile;
class QFileDevice;

namespace pelmora {

// The lowest rate the reader takes. Speech is never recorded this slowly; a lower figure
// is a damaged header, and analysing at it would hold several times the recording in
// per-frame levels (an analysis frame of a few samples).
inline constexpr int MIN_RATE = 1000;

// Reads a RIFF/WAVE file holding 16-bit PCM (plain or extensible) into memory.
// Fails with a sentence for every file it cannot take; never reads past the data the
// file holds and never allocates more than the file can fill.
SampleBuffer read_wav(const QString& path);

// What read_wav would give, from the headers alone: the same checks and sentences
// (short of a read that fails part way), in the time it takes to open the file.
struct WavShape {
    int rate = 0;
    int channels = 0;
    Frame frames = 0;
};
WavShape read_wav_shape(const QString& path);

// A 16-bit PCM WAV recording opened for reading its samples in parts, so that a pass over
// an hour-long take holds a block at a time rather than the whole recording. Opening makes
// the same checks and fails with the same sentences as read_wav; a read that finds the
// file shorter than it was at opening fails with "Incomplete WAV data.".
class WavStream {
  public:
    explicit WavStream(const QString& path);
    ~WavStream();
    WavStream(const WavStream&) = delete;
    WavStream& operator=(const WavStream&) = delete;

    int rate() const { return shape_.rate; }
    int channels() const { return shape_.channels; }
    Frame frames() const { return shape_.frames; }

    // Reads frames [first, first + count), interleaved by channel, into `out`, which holds
    // count * channels() samples. The range must lie inside the recording. Reading on from
    // where the last read ended needs no seek.
    void read(Frame first, Frame count, std::int16_t* out);
    // Frames [max(0, first), min(frames(), last)) as an interleaved copy; empty when the
    // range is.
    std::vector<std::int16_t> excerpt(Frame first, Frame last);

  private:
    std::unique_ptr<QFile> file_;
    WavShape shape_;
    qint64 data_offset_ = 0; // file position of frame 0
    qint64 position_ = 0;    // file position after the last read
};

// A WAV recording opened once, for a copy that may be made of it byte for byte: the
// checks and sentences of read_wav on its headers, then reads of its samples anywhere
// and a copy of all its bytes from the same open file, so the file checked is the file
// copied. A small recording is read whole at once (one system call instead of a read
// per header); a large one is read in bounded blocks, or whole only when asked.
class WavSource {
  public:
    // Recordings up to this size are read whole when opened.
    static constexpr qint64 READ_AT_ONCE = 1 << 20;

    explicit WavSource(const QString& path);
    ~WavSource();
    WavSource(const WavSource&) = delete;
    WavSource& operator=(const WavSource&) = delete;

    const WavShape& shape() const { return shape_; }
    // Bytes of samples the recording holds.
    qint64 data_bytes() const { return shape_.frames * shape_.channels * 2; }
    std::optional<FileIdentity> identity() const;
    // The largest absolute sample of frames [start, end), as peak_of gives it, read in
    // blocks of bounded size.
    int peak(qint64 start, qint64 end);
    // Every sample, as read_wav gives them.
    SampleBuffer read_all();
    // Writes every byte of the file, headers and all chunks, into `to`.
    void copy_to(QFileDevice& to);

  private:
    void read_frames(qint64 first, qint64 count, std::int16_t* out);

    std::unique_ptr<QFile> file_;
    QByteArray whole_; // the whole file when small
    WavShape shape_;
    qint64 data_offset_ = 0;
    qint64 size_ = 0;
};

// The canonical 44-byte header of a 16-bit PCM WAV file holding `frames` frames.
QByteArray canonical_wav_header(int rate, int channels, Frame frames);

} // namespace pelmora
