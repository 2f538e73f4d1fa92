#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

namespace pelmora {

// A failure that carries one complete sentence for the user. Callers catch it per
// recording or per action and show text() unchanged.
class Failure : public std::exception {
  public:
    explicit Failure(QString text) : text_(std::move(text)), utf8_(text_.toUtf8()) {}
    const QString& text() const noexcept { return text_; }
    const char* what() const noexcept override { return utf8_.constData(); }

  private:
    QString text_;
    QByteArray utf8_;
};

// A search the user cancelled: its own kind, so callers can tell it from a failure.
class Cancelled : public Failure {
  public:
    using Failure::Failure;
};

// The sentence a caught exception gives the user: a Failure's own text, any other
// exception's message read as UTF-8. Where that says nothing, the name of its kind
// without namespaces ("runtime_error") stands in, so that a message is never empty.
QString failure_text(const std::exception& e);

// What the user reads when something went wrong that gave no reason at all.
QString unexpected_failure();

// Where a buffer keeps its identity once worked out. Any thread may ask; the first asker
// computes it. A copy (or a buffer moved from) starts empty, since it may be changed.
class IdentityCell {
  public:
    IdentityCell() = default;
    IdentityCell(const IdentityCell&) {}
    IdentityCell& operator=(const IdentityCell&) {
        forget();
        return *this;
    }

    template <typename Compute> QByteArray get(Compute compute) const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (value_.isEmpty()) value_ = compute();
        return value_;
    }
    void forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        value_.clear();
    }

  private:
    mutable std::mutex mutex_;
    mutable QByteArray value_;
};

// A position in a recording, or a count of positions: one frame holds a sample of every
// channel. Frames are the program's unit of time; seconds are only shown.
using Frame = qint64;

// A recording's samples: frames by channels of signed 16-bit integers, interleaved
// by channel, with the rate in frames per second. Positions are frame indices and
// ranges are half-open [start, end).
struct SampleBuffer {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
    IdentityCell identity_cell{};

    // SHA-256 (32 bytes) of the samples as little-endian 16-bit values in frame order:
    // the bytes of a 16-bit PCM data chunk holding them. An hour of stereo takes
    // seconds to hash, so it is worked out once per buffer and kept here. Every edit
    // in this program builds a new buffer; one whose identity has been asked for is
    // never changed in place (a shared buffer is const anyway).
    QByteArray identity() const;

    Frame frames() const { return channels > 0 ? Frame(samples.size()) / channels : 0; }
    std::int16_t at(Frame frame, int channel) const {
        return samples[std::size_t(frame * channels + channel)];
    }
};

// The per-recording analysis record. A value: every change is a copy with some
// fields replaced. The field order is the order of positional construction.
struct Analysis {
    QString name;
    double duration = 0.0;
    int rate = 0;
    int channels = 0;
    Frame start = 0; // IN: first frame of the sentence
    Frame end = 0;   // OUT: one past the last frame of the sentence
    int peak = 0;
    int file_peak = 0;
    double noise_rms = 0.0;
    QString note;
    bool detected = true;
    QStringList review;

    double start_seconds() const { return rate > 0 ? double(start) / double(rate) : 0.0; }
    double end_seconds() const { return rate > 0 ? double(end) / double(rate) : 0.0; }

    bool operator==(const Analysis&) const = default;
};

} // namespace pelmora
