#pragma once

#include "gui/playback/playback.h"

#include <QElapsedTimer>
#include <QIODevice>

#include <cstdint>
#include <mutex>

class QAudioSink;

namespace pelmora {

// A read-only device over frames the transport already holds, from the first frame to
// play to the end, followed by `tail` bytes of silence. Nothing is copied when a stream
// starts or seeks: an hour of stereo is 690 MB, and copying it stalled every play and
// seek for seconds. The frames belong to the transport, which keeps them until it
// closes the output; `detach` (from close) leaves the device reading silence, so a sink
// that pulls once more while it is being torn down never touches released memory.
class SampleStream final : public QIODevice {
  public:
    SampleStream(const std::int16_t* first, qint64 samples, qint64 tail_bytes);
    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes_ + tail_; }
    void detach();

  protected:
    qint64 readData(char* out, qint64 max) override;
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    std::mutex mutex_; // the sink may read on its own thread on some platforms
    const std::int16_t* first_;
    const qint64 bytes_;
    const qint64 tail_;
};

// Plays through Qt Multimedia: a sink on the default output device pulling from a
// device over the rest of the recording. Lives in our namespace; Qt's own audio codes
// are always spelled out with their namespace.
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
    // Reads the transport's frames in place; they stay alive until close.
    SampleStream* buffer = nullptr;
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
