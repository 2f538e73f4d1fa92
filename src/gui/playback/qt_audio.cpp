#include "gui/playback/qt_audio.h"

#include "core/numeric.h"
#include "gui/tr.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>
#include <cstring>

namespace pelmora {

SampleStream::SampleStream(const std::int16_t* first, qint64 samples, qint64 tail_bytes)
    : first_(first), bytes_(samples * 2), tail_(tail_bytes) {}

void SampleStream::detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    first_ = nullptr;
}

qint64 SampleStream::readData(char* out, qint64 max) {
    std::lock_guard<std::mutex> lock(mutex_);
    const qint64 at = pos();
    const qint64 n = std::clamp<qint64>(size() - at, 0, max);
    // Frames as far as they reach, then the silent tail (or silence once detached).
    const qint64 from_frames = first_ ? std::clamp<qint64>(bytes_ - at, 0, n) : 0;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        if (from_frames > 0)
            std::memcpy(out, reinterpret_cast<const char*>(first_) + at, std::size_t(from_frames));
    } else {
        for (qint64 i = 0; i < from_frames; ++i) {
            const auto v = std::uint16_t(first_[(at + i) / 2]);
            out[i] = char((at + i) % 2 == 0 ? v & 0xff : v >> 8);
        }
    }
    std::memset(out + from_frames, 0, std::size_t(n - from_frames));
    return n;
}

qint64 QtAudio::tail_frames(int stream_rate) {
    return stream_rate / 2;
}

QtAudio::~QtAudio() {
    // Deleted directly here: the event loop may already be gone at exit.
    if (sink) sink->reset();
    delete sink;
    delete buffer;
}

void QtAudio::start(const SampleBuffer& samples, int stream_rate, qint64 frame) {
    close();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) throw Failure(Tr::tr("No audio output device is available."));
    QAudioFormat format;
    format.setSampleRate(stream_rate);
    format.setChannelCount(samples.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        throw Failure(Tr::tr("This audio device does not support the recording sample rate/channel count."));

    rate = stream_rate;
    frame = std::clamp<qint64>(frame, 0, samples.frames());
    length = samples.frames() - frame;
    const auto* first = samples.samples.data() + frame * samples.channels;
    // Trailing silence the position never reports: the sink holds back the last part of
    // a short block (and sometimes its processed clock with it) until more data pushes it
    // through, so a stream without it may never reach its end.
    buffer =
        new SampleStream(first, length * samples.channels, tail_frames(stream_rate) * samples.channels * 2);
    buffer->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    sink = new QAudioSink(device, format);
    sink->start(buffer);
    clock.start();
    paused_ms = 0;
    paused_at = -1;
    if (sink->error() != QAudio::NoError) throw Failure(Tr::tr("The audio output device could not start."));
}

std::pair<qint64, bool> QtAudio::position() {
    if (!sink) return {0, false};
    const QAudio::Error e = sink->error();
    if (e != QAudio::NoError && e != QAudio::UnderrunError) throw Failure(Tr::tr("Audio output failed."));
    // The sink's clock counts audio handed to the device, which can run ahead of what
    // was heard; the time the stream has been running bounds it from above, so neither
    // the playhead nor the end comes early.
    const qint64 handed = qint64(round_half_even(double(sink->processedUSecs()) * double(rate) / 1e6));
    const qint64 heard = qint64(double(running_ms()) * double(rate) / 1000.0);
    const qint64 frames = std::min({handed, heard, length});
    const bool drained =
        handed >= length || (sink->state() == QAudio::IdleState && buffer && buffer->atEnd());
    return {frames, drained && heard >= length};
}

qint64 QtAudio::running_ms() const {
    const qint64 now = clock.isValid() ? clock.elapsed() : 0;
    return (paused_at >= 0 ? paused_at : now) - paused_ms;
}

void QtAudio::pause() {
    if (!sink) return;
    sink->suspend();
    if (paused_at < 0) paused_at = clock.elapsed();
}

void QtAudio::resume() {
    if (!sink) return;
    sink->resume();
    if (paused_at >= 0) paused_ms += clock.elapsed() - paused_at;
    paused_at = -1;
}

void QtAudio::close() {
    if (sink) {
        sink->reset();
        sink->deleteLater();
    }
    if (buffer) {
        buffer->detach();
        buffer->close();
        buffer->deleteLater();
    }
    sink = nullptr;
    buffer = nullptr;
}

} // namespace pelmora
