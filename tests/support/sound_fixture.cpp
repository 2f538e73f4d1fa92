/*
 * Writes sound files through libsndfile and reads them back, with the samples held interleaved in
 * plain vectors. Both writers open their file through one helper, which throws on failure; the
 * readers open theirs directly and throw in the same way. Samples travel as doubles or as 16-bit
 * values, with a writer and a reader for each.
 */
#include "sound_fixture.h"

#include "core/types.h"

#include <sndfile.h>

#include <QFile>

#include <cmath>
#include <numbers>

namespace pelmora::test {

namespace {

SNDFILE* open_for_writing(const QString& path, int format, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // A failed sf_open leaves no handle to ask, so sf_strerror gets a null one and reports the
    // last failed open.
    if (!f)
        throw Failure(QStringLiteral("Cannot write the fixture: ") + QString::fromUtf8(sf_strerror(nullptr)));
    // Values beyond full scale stay as they are in a float file.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    return f;
}

} // namespace

void write_sound(const QString& path, int format, int rate, int channels,
                 const std::vector<double>& samples) {
    SNDFILE* f = open_for_writing(path, format, rate, channels);
    // The count is in frames, not values: six stereo samples are three frames. The division drops
    // an incomplete last frame, and `channels` must not be 0.
    sf_writef_double(f, samples.data(), sf_count_t(samples.size()) / channels);
    sf_close(f);
}

void write_sound_16(const QString& path, int format, int rate, int channels,
                    const std::vector<short>& samples) {
    SNDFILE* f = open_for_writing(path, format, rate, channels);
    sf_writef_short(f, samples.data(), sf_count_t(samples.size()) / channels);
    sf_close(f);
}

std::vector<double> read_sound(const QString& path, int* rate, int* channels) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f)
        throw Failure(QStringLiteral("Cannot read the fixture: ") + QString::fromUtf8(sf_strerror(nullptr)));
    std::vector<double> out;
    std::vector<double> block(std::size_t(4096 * info.channels));
    // Appends just what was decoded: 10000 frames arrive as 4096, 4096 and 1808, and a count of 0
    // ends the loop.
    for (sf_count_t got; (got = sf_readf_double(f, block.data(), 4096)) > 0;)
        out.insert(out.end(), block.begin(), block.begin() + got * info.channels);
    if (rate) *rate = info.samplerate;
    if (channels) *channels = info.channels;
    sf_close(f);
    return out;
}

std::vector<short> read_sound_16(const QString& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f)
        throw Failure(QStringLiteral("Cannot read the fixture: ") + QString::fromUtf8(sf_strerror(nullptr)));
    std::vector<short> out;
    std::vector<short> block(std::size_t(4096 * info.channels));
    for (sf_count_t got; (got = sf_readf_short(f, block.data(), 4096)) > 0;)
        out.insert(out.end(), block.begin(), block.begin() + got * info.channels);
    sf_close(f);
    return out;
}

// At frame 0 channel 0 is 0 and channel 1 about 0.64 of the amplitude, since sin(0.7) is 0.644.
std::vector<double> sine_frames(qint64 frames, int channels, double hz, int rate, double amplitude) {
    std::vector<double> out(std::size_t(frames * channels));
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[std::size_t(i * channels + c)] =
                amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate + 0.7 * c);
    return out;
}

} // namespace pelmora::test
