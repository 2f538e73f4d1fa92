#pragma once

// Recordings made up for tests and benchmarks: tones, room tone, clicks and
// speech-like bursts, written as WAV files into a folder the caller owns.

#include "core/types.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace pelmora::test {

// Interleaved 16-bit samples under construction. Additions saturate at the 16-bit limits.
struct Signal {
    int rate = 48000;
    int channels = 1;
    std::vector<std::int16_t> samples;

    Signal(int rate, int channels, qint64 frames);
    qint64 frames() const { return qint64(samples.size()) / channels; }

    // A sine of `amplitude` over frames [from, to) on one channel, or on all when channel < 0.
    Signal& tone(qint64 from, qint64 to, double freq, double amplitude, int channel = -1);
    // Deterministic uniform noise in [-amplitude, amplitude] over [from, to) (to < 0: the end).
    Signal& noise(double amplitude, unsigned seed = 1, qint64 from = 0, qint64 to = -1);
    // Room noise of the given RMS over [from, to) (to < 0: the end), the same on every
    // channel: pink (equal energy per octave, like most rooms) or brown (the rumble of
    // ventilation, energy falling 6 dB per octave), both from a seeded generator.
    enum class Colour { Pink, Brown };
    Signal& room_noise(Colour colour, double rms, unsigned seed = 1, qint64 from = 0, qint64 to = -1);
    // Speech-like: a few harmonics of a gliding voice, syllable envelope, inside [from, to).
    Signal& speech(qint64 from, qint64 to, double amplitude, unsigned seed = 7);
    // One sample of `value` on every channel.
    Signal& set(qint64 frame, std::int16_t value);
    // Seconds to frames at this rate.
    qint64 at(double seconds) const { return qint64(seconds * rate + 0.5); }
};

// The signal as the sample buffer the code under test reads.
inline SampleBuffer buffer_of(const Signal& s) {
    return SampleBuffer{s.rate, s.channels, s.samples};
}

// A complete WAV file; `bits` and `format_tag` go into the fmt chunk as given so that
// malformed or unsupported files can be made too.
QByteArray wav_bytes(const Signal& s);
QByteArray wav_header_bytes(int format_tag, int channels, int rate, int bits, quint32 data_size);

// RIFF pieces for building malformed files by hand.
QByteArray chunk(const char id[4], const QByteArray& body, bool pad = true);
QByteArray riff(const QByteArray& chunks);
QByteArray fmt_body(int format_tag, int channels, int rate, int bits);

QString write_file(const QString& path, const QByteArray& bytes);
QString write_wav(const QString& path, const Signal& s);

} // namespace pelmora::test
