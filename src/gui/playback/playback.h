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

    // The recording selected for playing, none before the first select.
    const std::optional<QString>& path() const { return path_; }
    const SharedSamples& samples() const { return samples_; }
    int rate() const { return rate_; }
    // Identity of the selected samples: a select with the same path, rate and identity
    // keeps the transport where it is.
    const QByteArray& digest() const { return digest_; }
    // The playhead.
    qint64 frame() const { return frame_; }
    // Where the last play started; the output's position counts from there.
    qint64 origin() const { return origin_; }
    State state() const { return state_; }
    // The playhead follows the output while this runs.
    bool ticking() const;

    static constexpr int TICK_MS = 20;

  signals:
    void changed();
    void error(const QString& message);
    // A play began at frame `from`; an output that refuses it reports through error.
    void started(qint64 from);

  private:
    qint64 length() const { return samples_ ? samples_->frames() : 0; }
    // Stops without letting a failing close escape; true when the output closed cleanly.
    void halt();

    std::unique_ptr<AudioBackend> backend_;
    std::optional<QString> path_;
    SharedSamples samples_;
    int rate_ = 16000;
    qint64 frame_ = 0;
    qint64 origin_ = 0;
    State state_ = State::stopped;
    // Where a play_range ends; none plays to the end of the recording.
    std::optional<qint64> until_;
    QByteArray digest_;
    QTimer* timer_ = nullptr;
};

} // namespace pelmora
