#include "gui/playback/playback.h"

#include "gui/tr.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

const char* const FIRST_SENTENCE =
    QT_TRANSLATE_NOOP("pelmora::Gui", "Cannot play audio. Check your speakers or headphones.");

} // namespace

Playback::Playback(QObject* parent, std::unique_ptr<AudioBackend> output)
    : QObject(parent), backend_(output ? std::move(output) : make_default_backend()) {
    timer_ = new QTimer(this);
    timer_->setInterval(TICK_MS);
    connect(timer_, &QTimer::timeout, this, &Playback::tick);
}

Playback::~Playback() {
    try {
        backend_->close();
    } catch (...) {
        // Going away: nothing left to report to.
    }
}

bool Playback::ticking() const {
    return timer_->isActive();
}

void Playback::select(const QString& new_path, SharedSamples new_samples, int new_rate) {
    // The buffer keeps its identity once worked out (the panel's loader does it off the
    // GUI thread), so pressing play or seeking never hashes the recording again.
    const QByteArray new_digest = new_samples ? new_samples->identity() : QByteArray();
    if (path_ && *path_ == new_path && rate_ == new_rate && digest_ == new_digest) return;
    stop();
    path_ = new_path;
    samples_ = std::move(new_samples);
    rate_ = new_rate;
    digest_ = new_digest;
    emit changed();
}

void Playback::toggle() {
    if (!samples_) return;
    try {
        switch (state_) {
        case State::playing:
            backend_->pause();
            tick();
            timer_->stop();
            if (state_ == State::playing) state_ = State::paused;
            break;
        case State::paused:
            backend_->resume();
            state_ = State::playing;
            timer_->start();
            break;
        case State::stopped:
            if (frame_ >= length()) frame_ = 0;
            origin_ = frame_;
            emit started(origin_);
            backend_->start(*samples_, rate_, frame_);
            state_ = State::playing;
            timer_->start();
            break;
        }
        emit changed();
    } catch (const std::exception& e) {
        fail(e);
    }
}

void Playback::seek(double to) {
    if (!samples_) return;
    const bool was_playing = state_ == State::playing;
    stop();
    const double whole = std::isfinite(to) ? std::trunc(to) : 0.0;
    frame_ = qint64(std::clamp(whole, 0.0, double(length())));
    emit changed();
    if (was_playing && frame_ < length()) toggle();
}

void Playback::play_range(qint64 from, qint64 to) {
    if (!samples_) return;
    to = std::clamp<qint64>(to, 0, length());
    from = std::clamp<qint64>(from, 0, to);
    if (from >= to) return;
    seek(double(from)); // stops whatever plays, and forgets an earlier range
    until_ = to;
    if (state_ != State::playing) toggle();
}

void Playback::halt() {
    until_.reset();
    timer_->stop();
    state_ = State::stopped;
    frame_ = 0;
    backend_->close();
}

void Playback::stop() {
    try {
        halt();
    } catch (const std::exception& e) {
        // The output would not close; the transport is stopped all the same, and the
        // user hears why.
        emit changed();
        emit error(QStringLiteral("%1\n\n%2").arg(Tr::tr(FIRST_SENTENCE), failure_text(e)));
        return;
    }
    emit changed();
}

void Playback::tick() {
    if (state_ != State::playing) return;
    try {
        const auto [played, done] = backend_->position();
        frame_ = std::min(length(), std::max(frame_, origin_ + played));
        if (until_ && frame_ >= *until_) {
            // The end of the range: stopped there, the playhead on OUT.
            const qint64 end = *until_;
            halt();
            frame_ = end;
        } else if (done) {
            frame_ = length();
            timer_->stop();
            backend_->close();
            state_ = State::stopped;
        }
        emit changed();
    } catch (const std::exception& e) {
        fail(e);
    }
}

void Playback::fail(const std::exception& e) {
    try {
        halt();
    } catch (...) {
        // Reported below together with the failure that brought us here.
    }
    emit changed();
    emit error(QStringLiteral("%1\n\n%2").arg(Tr::tr(FIRST_SENTENCE), failure_text(e)));
}

} // namespace pelmora
