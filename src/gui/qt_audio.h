#pragma once

#include "playback.h"

#include <QByteArray>
#include <QElapsedTimer>

class QAudioSink;
class QBuffer;

namespace pelmora {

// Plays through Qt Multimedia: a sink on the default output device pulling from an
// in-memory buffer that holds the whole rest of the recording. Lives in our namespace;
// Qt's own audio codes are always spelled out with their namespace.
class QtAudio final : public AudioBackend {
public:
    QtAudio() = default;
    ~QtAudio() override;

    void start(const SampleBuffer& samples, int rate, qint64 frame) override;
    std::pair<qint64, bool> position() override;
    void pause() override;
    void resume() override;
    void close() override;

    // Silence appended after the stream's frames (half a second).
    static qint64 tail_frames(int stream_rate);

    QAudioSink* sink = nullptr;
    QBuffer* buffer = nullptr;
    QByteArray data;
    qint64 length = 0;
    int rate = 16000;

private:
    // Milliseconds the current stream has been playing, pauses left out.
    qint64 running_ms() const;
    QElapsedTimer clock;
    qint64 paused_ms = 0;
    qint64 paused_at = -1;
};

} // namespace pelmora
