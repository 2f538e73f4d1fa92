/*
 * Builds 16-bit signals in memory and turns them into WAV bytes or files. A Signal starts silent;
 * tone, noise, room_noise and speech add to what is there and return the signal, so calls chain,
 * while set overwrites. Each addition is rounded and saturated at once, so after clipping the
 * order of calls changes the result. The byte functions nest: fmt_body fills a chunk, riff wraps
 * the chunks, and write_wav sends the whole through write_file.
 */
#include "wav_fixture.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pelmora::test {

namespace {

// Rounds before clamping, halves away from zero: 2.5 gives 3, and 40000 gives 32767 instead of
// wrapping round to a negative sample.
std::int16_t saturate(double v) {
    return std::int16_t(std::clamp(std::lround(v), -32768L, 32767L));
}

void put16(QByteArray& b, quint16 v) {
    char raw[2];
    qToLittleEndian(v, raw);
    b.append(raw, 2);
}
void put32(QByteArray& b, quint32 v) {
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

// Small deterministic generator so fixtures are the same on every machine.
struct Lcg {
    std::uint32_t state;
    double next() { // uniform in [-1, 1]
        // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat after
        // short periods, so next() uses the upper 24.
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24) * 2.0 - 1.0;
    }
};

} // namespace

Signal::Signal(int r, int c, qint64 frames) : rate(r), channels(c), samples(std::size_t(frames * c), 0) {}

Signal& Signal::tone(qint64 from, qint64 to, double freq, double amplitude, int channel) {
    to = std::min(to, frames());
    for (qint64 f = std::max<qint64>(0, from); f < to; ++f) {
        // The phase counts from `from` even when that is negative: with from = -10, frame 0 gets
        // the sine's eleventh value.
        const double v = amplitude * std::sin(2.0 * M_PI * freq * double(f - from) / rate);
        for (int c = 0; c < channels; ++c) {
            if (channel >= 0 && c != channel) continue;
            auto& s = samples[std::size_t(f * channels + c)];
            s = saturate(s + v);
        }
    }
    return *this;
}

Signal& Signal::noise(double amplitude, unsigned seed, qint64 from, qint64 to) {
    if (to < 0 || to > frames()) to = frames();
    Lcg g{seed};
    for (qint64 f = std::max<qint64>(0, from); f < to; ++f)
        for (int c = 0; c < channels; ++c) {
            // Each channel takes its own draw, so stereo noise differs between left and right,
            // unlike room_noise.
            auto& s = samples[std::size_t(f * channels + c)];
            s = saturate(s + amplitude * g.next());
        }
    return *this;
}

Signal& Signal::room_noise(Colour colour, double rms, unsigned seed, qint64 from, qint64 to) {
    if (to < 0 || to > frames()) to = frames();
    from = std::max<qint64>(0, from);
    // An empty range has to leave here, because the mean below divides by the number of values.
    if (from >= to) return *this;
    Lcg g{seed};
    std::vector<double> v(std::size_t(to - from));
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, y = 0;
    const double leak = std::exp(-2.0 * M_PI * 40.0 / double(rate));
    for (double& x : v) {
        const double w = g.next();
        if (colour == Colour::Pink) { // Paul Kellet's refined filter
            b0 = 0.99886 * b0 + w * 0.0555179;
            b1 = 0.99332 * b1 + w * 0.0750759;
            b2 = 0.96900 * b2 + w * 0.1538520;
            b3 = 0.86650 * b3 + w * 0.3104856;
            b4 = 0.55000 * b4 + w * 0.5329522;
            b5 = -0.7616 * b5 - w * 0.0168980;
            // b6 still holds the previous white sample's share here; updating it before this sum
            // would lose the one-sample delay.
            x = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
            b6 = w * 0.115926;
        } else { // leaky integration: 1/f^2 above 40 Hz, as a ventilation rumble
            y = leak * y + w;
            x = y;
        }
    }
    double mean = 0, power = 0;
    for (double x : v)
        mean += x;
    mean /= double(v.size());
    for (double x : v)
        power += (x - mean) * (x - mean);
    // Measured over the whole range, so the noise meets `rms` before rounding and saturation: a
    // raw deviation of 2 and an rms of 50 give a scale of 25.
    const double scale = rms / std::sqrt(power / double(v.size()));
    for (qint64 f = from; f < to; ++f)
        for (int c = 0; c < channels; ++c) {
            auto& s = samples[std::size_t(f * channels + c)];
            s = saturate(s + (v[std::size_t(f - from)] - mean) * scale);
        }
    return *this;
}

Signal& Signal::speech(qint64 from, qint64 to, double amplitude, unsigned seed) {
    to = std::min(to, frames());
    Lcg g{seed};
    // The order of these two draws is part of the fixture: swapping them changes the sound for
    // every seed. They give 0.18 to 0.23 s and 120 to 160 Hz.
    const double syllable = 0.18 + 0.05 * std::fabs(g.next()); // seconds per syllable
    const double base = 120.0 + 40.0 * std::fabs(g.next());    // voice pitch
    double phase = 0.0; // integrated, so the gliding pitch never folds its harmonics down
    for (qint64 f = std::max<qint64>(0, from); f < to; ++f) {
        const double t = double(f - from) / rate;
        const double pitch = base * (1.0 + 0.1 * std::sin(2.0 * M_PI * 0.7 * t));
        phase += 2.0 * M_PI * pitch / rate;
        // syllable envelope that never quite closes, so the sentence stays one region
        const double env = 0.35 + 0.65 * std::pow(std::sin(M_PI * std::fmod(t, syllable) / syllable), 2.0);
        double v = 0.0;
        for (int h = 1; h <= 12; ++h) {
            // Weights harmonics by their distance from 700 Hz. The highest reaches 12 * 176 = 2112
            // Hz, still below half of an 8 kHz rate.
            const double formant = std::exp(-std::pow((h * pitch - 700.0) / 900.0, 2.0));
            v += formant / h * std::sin(h * phase);
        }
        v *= amplitude * env * 0.5;
        for (int c = 0; c < channels; ++c) {
            auto& s = samples[std::size_t(f * channels + c)];
            s = saturate(s + v);
        }
    }
    return *this;
}

Signal& Signal::set(qint64 frame, std::int16_t value) {
    // `frame` must lie in [0, frames()); unlike the other steps, this one does not trim its
    // position.
    for (int c = 0; c < channels; ++c)
        samples[std::size_t(frame * channels + c)] = value;
    return *this;
}

QByteArray fmt_body(int format_tag, int channels, int rate, int bits) {
    QByteArray b;
    // Rounds up to whole bytes, so 12 bits take 2 and 24 take 3. At 48 kHz, 16-bit stereo gives 4
    // bytes a frame and 192000 a second.
    const int width = (bits + 7) / 8;
    put16(b, quint16(format_tag));
    put16(b, quint16(channels));
    put32(b, quint32(rate));
    put32(b, quint32(rate) * quint32(channels * width));
    put16(b, quint16(channels * width));
    put16(b, quint16(bits));
    return b;
}

QByteArray chunk(const char id[4], const QByteArray& body, bool pad) {
    QByteArray b(id, 4);
    // The size leaves out the id, the size field and the pad byte: a 5-byte body says 5 but takes
    // 14 bytes when padded.
    put32(b, quint32(body.size()));
    b.append(body);
    if (pad && (body.size() & 1)) b.append('\0');
    return b;
}

QByteArray riff(const QByteArray& chunks) {
    QByteArray b("RIFF");
    put32(b, quint32(4 + chunks.size()));
    b.append("WAVE");
    b.append(chunks);
    return b;
}

// The RIFF size is 28, for "WAVE" and the 24-byte fmt chunk, whatever `data_size` claims; the
// result is 44 bytes long.
QByteArray wav_header_bytes(int format_tag, int channels, int rate, int bits, quint32 data_size) {
    QByteArray b = riff(chunk("fmt ", fmt_body(format_tag, channels, rate, bits)));
    b.append("data");
    put32(b, data_size);
    return b;
}

QByteArray wav_bytes(const Signal& s) {
    QByteArray data(reinterpret_cast<const char*>(s.samples.data()), qsizetype(s.samples.size() * 2));
    // The samples were copied in the host's byte order, and WAV wants little-endian.
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (qsizetype i = 0; i + 1 < data.size(); i += 2)
            std::swap(data[i], data[i + 1]);
    }
    return riff(chunk("fmt ", fmt_body(1, s.channels, s.rate, 16)) + chunk("data", data));
}

QString write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test fixture " + path.toStdString());
    return path;
}

QString write_wav(const QString& path, const Signal& s) {
    return write_file(path, wav_bytes(s));
}

} // namespace pelmora::test
