#pragma once

#include "core/types.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QFile;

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

// The canonical 44-byte header of a 16-bit PCM WAV file holding `frames` frames.
QByteArray canonical_wav_header(int rate, int channels, Frame frames);

} // namespace pelmora
