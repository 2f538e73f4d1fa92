#pragma once

#include "core/silence.h"
#include "core/types.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class QTimer;

namespace pelmora {

// A platform audio output: plays one block of 16-bit PCM from a given frame and reports
// how far it got. Failures are Failure exceptions carrying a sentence for the user.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    // Closes any open stream, then plays every frame from `frame` to the end at once.
    // The output may read `samples` in place until it is closed or started again: the
    // transport keeps its buffer that long.
    virtual void start(const SampleBuffer& samples, int rate, qint64 frame) = 0;
    // (frames played since this stream began, whole block played out); (0, false) when closed.
    virtual std::pair<qint64, bool> position() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Stops at once and releases everything; harmless when nothing is open.
    virtual void close() = 0;
};

// The output this platform plays through.
std::unique_ptr<AudioBackend> make_default_backend();

// The one transport every panel shares, so that at most one recording sounds at a time.
// GUI thread only.
class Playback : public QObject {
    Q_OBJECT
  public:
    enum class State { stopped, playing, paused };

    explicit Playback(QObject* parent = nullptr, std::unique_ptr<AudioBackend> backend = nullptr);
    ~Playback() override;

    void select(const QString& path, SharedSamples samples, int rate);
    void toggle();
    void seek(double frame);
    // Plays frames [from, to) and stops at `to` (the playhead stays there).
    void play_range(qint64 from, qint64 to);
    void stop();
    void tick();
    void fail(const std::exception& error);

    // Read by the panels.
    std::unique_ptr<AudioBackend> backend;
    std::optional<QString> path;
    SharedSamples samples;
    int rate = 16000;
    qint64 frame = 0;
    qint64 origin = 0;
    State state = State::stopped;
    // Where a play_range ends; none plays to the end of the recording.
    std::optional<qint64> until;
    QByteArray digest;
    QTimer* timer = nullptr;

    static constexpr int TICK_MS = 20;

  signals:
    void changed();
    void error(const QString& message);

  private:
    qint64 length() const { return samples ? samples->frames() : 0; }
    // Stops without letting a failing close escape; true when the output closed cleanly.
    void halt();
};

} // namespace pelmora
