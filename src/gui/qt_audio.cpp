#include "qt_audio.h"

#include "numeric.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QtEndian>

#include <algorithm>

namespace pelmora {

qint64 QtAudio::tail_frames(int stream_rate) { return stream_rate / 2; }

QtAudio::~QtAudio() {
    // Deleted directly here: the event loop may already be gone at exit.
    if (sink) sink->reset();
    delete sink;
    delete buffer;
}

void QtAudio::start(const SampleBuffer& samples, int stream_rate, qint64 frame) {
    close();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) throw Failure(QStringLiteral("No audio output device is available."));
    QAudioFormat format;
    format.setSampleRate(stream_rate);
    format.setChannelCount(samples.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        throw Failure(QStringLiteral("This audio device does not support the recording sample rate/channel count."));

    rate = stream_rate;
    frame = std::clamp<qint64>(frame, 0, samples.frames());
    length = samples.frames() - frame;
    const auto* first = samples.samples.data() + frame * samples.channels;
    data = QByteArray(reinterpret_cast<const char*>(first), qsizetype(length * samples.channels * 2));
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        auto* p = reinterpret_cast<qint16*>(data.data());
        for (qsizetype i = 0; i < data.size() / 2; ++i) p[i] = qToLittleEndian(p[i]);
    }
    // Trailing silence the position never reports: the sink holds back the last part of
    // a short block (and sometimes its processed clock with it) until more data pushes it
    // through, so a stream without it may never reach its end.
    data.append(QByteArray(qsizetype(tail_frames(stream_rate)) * samples.channels * 2, '\0'));
    buffer = new QBuffer(&data);
    buffer->open(QIODevice::ReadOnly);
    sink = new QAudioSink(device, format);
    sink->start(buffer);
    clock.start();
    paused_ms = 0;
    paused_at = -1;
    if (sink->error() != QAudio::NoError) throw Failure(QStringLiteral("The audio output device could not start."));
}

std::pair<qint64, bool> QtAudio::position() {
    if (!sink) return {0, false};
    const QAudio::Error e = sink->error();
    if (e != QAudio::NoError && e != QAudio::UnderrunError) throw Failure(QStringLiteral("Audio output failed."));
    // The sink's clock counts audio handed to the device, which can run ahead of what
    // was heard; the time the stream has been running bounds it from above, so neither
    // the playhead nor the end comes early.
    const qint64 handed = qint64(round_half_even(double(sink->processedUSecs()) * double(rate) / 1e6));
    const qint64 heard = qint64(double(running_ms()) * double(rate) / 1000.0);
    const qint64 frames = std::min({handed, heard, length});
    const bool drained = handed >= length || (sink->state() == QAudio::IdleState && buffer && buffer->atEnd());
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
        buffer->close();
        buffer->deleteLater();
    }
    sink = nullptr;
    buffer = nullptr;
    data.clear();
}

} // namespace pelmora
