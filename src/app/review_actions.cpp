#include "app/review_actions.h"

#include "core/silence.h"
#include "core/wav_io.h"

#include <QDateTime>

namespace pelmora {

namespace {

// The identity the session already knows for the recording's audio as read, or empty.
QString known_identity(const RecordingState& s) {
    if (!s.identity.isEmpty()) return s.identity;
    for (const auto& entry : s.edits.entries())
        if (!entry.second.source_digest().isEmpty()) return entry.second.source_digest();
    return {};
}

} // namespace

ReviewActions::ReviewActions(RecordingSession& session, ReviewStore& store, QObject* parent)
    : QObject(parent), session_(session), store_(store),
      channel_(this, std::chrono::milliseconds(POLL_INTERVAL_MS), 16,
               [this](std::vector<IdentityFound>& batch) { handle(batch); }) {}

void ReviewActions::save_work(const QString& path) {
    const RecordingState& s = session_.state(path);
    const QString identity = known_identity(s);
    const bool work = s.selection || s.confirmed || !s.edits.empty();
    if (!identity.isEmpty() || !work) {
        record(path, identity);
        return;
    }
    // One worker per recording at a time: what it finds is saved with the work as it
    // stands when it is done.
    if (waiting_.contains(path)) return;
    waiting_.insert(path);
    const SharedSamples kept = session_.sources()->kept(path);
    start_worker(channel_.stop_flag(), [path, kept, folder = store_.folder(), epoch = session_.sources(),
                                        events = channel_.queue()] {
        IdentityFound found{path, folder, epoch, {}, {}};
        try {
            // The panel that showed the recording read it already; only a recording no
            // panel has read is read here.
            const SharedSamples samples =
                kept ? kept : std::make_shared<const SampleBuffer>(read_audio(path));
            found.identity = audio_digest(*samples);
        } catch (const std::exception& e) {
            found.error = failure_text(e);
        }
        events->post(std::move(found));
    });
}

void ReviewActions::handle(std::vector<IdentityFound>& batch) {
    for (IdentityFound& found : batch) {
        waiting_.remove(found.path);
        // Worked out for another folder or an earlier run: the audio may differ now.
        if (found.folder != store_.folder() || found.run_epoch != session_.sources()) {
            save_work(found.path);
            continue;
        }
        if (!found.error.isEmpty()) {
            emit saveFailed(found.path, found.error);
            continue;
        }
        session_.set_identity(found.path, found.identity);
        record(found.path, found.identity);
    }
}

void ReviewActions::finish() {
    const QSet<QString> paths = std::exchange(waiting_, {});
    for (const QString& path : paths) {
        try {
            const QString identity = audio_digest(*session_.read_source(path));
            session_.set_identity(path, identity);
            record(path, identity);
        } catch (const std::exception& e) {
            emit saveFailed(path, failure_text(e));
        }
    }
}

void ReviewActions::record(const QString& path, const QString& identity) {
    const RecordingState& s = session_.state(path);
    store_.record(path,
                  saved_work(identity, s.selection, s.confirmed, s.edits, QDateTime::currentDateTimeUtc()));
}

} // namespace pelmora
