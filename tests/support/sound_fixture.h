#pragma once

// Recordings in the formats other programs write (24-bit and float WAV, RF64, FLAC, MP3 …),
// made with libsndfile for the tests of the converter.

#include <QString>

#include <vector>

namespace pelmora::test {

// Writes interleaved samples in full-scale units (±1.0) as a file of libsndfile's
// `format` (SF_FORMAT_FLAC | SF_FORMAT_PCM_24 …). Integer formats are rounded by
// libsndfile; float formats keep values beyond full scale. Fails the calling test
// through an exception's text when the file cannot be written.
void write_sound(const QString& path, int format, int rate, int channels, const std::vector<double>& samples);

// The same with 16-bit values, written exactly (for 16-bit and narrower formats).
void write_sound_16(const QString& path, int format, int rate, int channels,
                    const std::vector<short>& samples);

// A file's samples as libsndfile decodes them: in full-scale units, or as 16-bit values.
std::vector<double> read_sound(const QString& path, int* rate = nullptr, int* channels = nullptr);
std::vector<short> read_sound_16(const QString& path);

// `frames` frames of a sine of `amplitude` (full scale 1.0) at `hz`, its phase shifted
// per channel so that the channels differ.
std::vector<double> sine_frames(qint64 frames, int channels, double hz, int rate, double amplitude);

} // namespace pelmora::test
