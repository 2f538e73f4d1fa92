#include "gui/playback/playback.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

const char* const FIRST_SENTENCE = "Cannot play audio. Check your speakers or headphones.";

} // namespace

Playback::Playback(QObject* parent, std::unique_ptr<AudioBackend> output)
    : QObject(parent), backend(output ? std::move(output) : make_default_backend()) {
    timer = new QTimer(this);
    timer->setInterval(TICK_MS);
    connect(timer, &QTimer::timeout, this, &Playback::tick);
}

Playback::~Playback() {
    try {
        backend->close();
    } catch (...) {
        // Going away: nothing left to report to.
    }
}

void Playback::select(const QString& new_path, SharedSamples new_samples, int new_rate) {
    // The buffer keeps its identity once worked out (the panel's loader does it off the
    // GUI thread), so pressing play or seeking never hashes the recording again.
    const QByteArray new_digest = new_samples ? new_samples->identity() : QByteArray();
    if (path && *path == new_path && rate == new_rate && digest == new_digest) return;
    stop();
    path = new_path;
    samples = std::move(new_samples);
    rate = new_rate;
    digest = new_digest;
    emit changed();
}

void Playback::toggle() {
    if (!samples) return;
    try {
        switch (state) {
        case State::playing:
            backend->pause();
            tick();
            timer->stop();
            if (state == State::playing) state = State::paused;
            break;
        case State::paused:
            backend->resume();
            state = State::playing;
            timer->start();
            break;
        case State::stopped:
            if (frame >= length()) frame = 0;
            origin = frame;
            backend->start(*samples, rate, frame);
            state = State::playing;
            timer->start();
            break;
        }
        emit changed();
    } catch (const std::exception& e) {
        fail(e);
    }
}

void Playback::seek(double to) {
    if (!samples) return;
    const bool was_playing = state == State::playing;
    stop();
    const double whole = std::isfinite(to) ? std::trunc(to) : 0.0;
    frame = qint64(std::clamp(whole, 0.0, double(length())));
    emit changed();
    if (was_playing && frame < length()) toggle();
}

void Playback::play_range(qint64 from, qint64 to) {
    if (!samples) return;
    to = std::clamp<qint64>(to, 0, length());
    from = std::clamp<qint64>(from, 0, to);
    if (from >= to) return;
    seek(double(from)); // stops whatever plays, and forgets an earlier range
    until = to;
    if (state != State::playing) toggle();
}

void Playback::halt() {
    until.reset();
    timer->stop();
    state = State::stopped;
    frame = 0;
    backend->close();
}

void Playback::stop() {
    try {
        halt();
    } catch (const std::exception& e) {
        // The output would not close; the transport is stopped all the same, and the
        // user hears why.
        emit changed();
        emit error(QString::fromUtf8(FIRST_SENTENCE) + QStringLiteral("\n\n") + failure_text(e));
        return;
    }
    emit changed();
}

void Playback::tick() {
    if (state != State::playing) return;
    try {
        const auto [played, done] = backend->position();
        frame = std::min(length(), std::max(frame, origin + played));
        if (until && frame >= *until) {
            // The end of the range: stopped there, the playhead on OUT.
            const qint64 end = *until;
            halt();
            frame = end;
        } else if (done) {
            frame = length();
            timer->stop();
            backend->close();
            state = State::stopped;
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
    emit error(QString::fromUtf8(FIRST_SENTENCE) + QStringLiteral("\n\n") + failure_text(e));
}

} // namespace pelmora
