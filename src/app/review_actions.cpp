#include "app/review_actions.h"

#include "app/app_texts.h"
#include "app/editor_windows.h"
#include "app/review_jobs.h"
#include "app/tr.h"
#include "core/core_text.h"
#include "core/folder_listing.h"
#include "core/silence.h"
#include "core/text_format.h"
#include "core/wav_io.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace pelmora {

namespace {

// The identity the session already knows for the recording's audio as read, or empty.
QString known_identity(const RecordingState& s) {
    if (!s.identity.isEmpty()) return s.identity;
    for (const auto& entry : s.edits.entries())
        if (!entry.second.source_digest().isEmpty()) return entry.second.source_digest();
    return {};
}

QString file_name(const QString& path) {
    return QFileInfo(path).fileName();
}

// Stands in for the window when none is set: the edits are made, nothing is shown.
class NoView : public ReviewView {
  public:
    void rearrange(const std::function<std::optional<RowKey>()>& change) override {
        if (change) change();
    }
    void show_status(const QString&) override {}
    void show_status_when_shown(const QString&, const QString&) override {}
    void warn(const QString&, const QString&) override {}
    void undo_changed() override {}
    std::optional<RowKey> selected_row() const override { return std::nullopt; }
    std::vector<std::pair<RowKey, QString>> shown_rows() const override { return {}; }
    bool reviewing() const override { return false; }
    bool move_editor_on(const QString&, RowKey, const QString&, qsizetype, qsizetype) override {
        return false;
    }
    bool window_active() const override { return false; }
    void select_row(RowKey) override {}
};

ReviewView& or_none(ReviewView* view) {
    static NoView none;
    return view ? *view : none;
}

} // namespace

ReviewActions::ReviewActions(RecordingSession& session, ReviewStore& store, ReviewJobs* jobs, QObject* parent)
    : QObject(parent), session_(session), store_(store), jobs_(jobs),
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

// ---------------------------------------------------------------------------------------
// The user's edits

bool ReviewActions::busy() const {
    return jobs_ && jobs_->busy();
}

void ReviewActions::select(const QString& path, Frame start, Frame end, const SharedSamples& samples) {
    if (busy() || path.isEmpty() || !samples) return;
    ReviewView& view = or_none(view_);
    // Without room-tone edits the panel shows the recording as read, whose identity its
    // loading worked out: the saved work names it without reading anything again.
    if (session_.state(path).identity.isEmpty() && session_.state(path).edits.empty())
        session_.set_identity(path, audio_digest(*samples));
    bool edits_dropped = false;
    std::optional<Analysis> updated;
    // The new peak or flags may move the row out of the filter shown.
    view.rearrange([&]() -> std::optional<RowKey> {
        try {
            updated = session_.select(path, {start, end}, *samples, &edits_dropped);
        } catch (const std::exception& failure) {
            view.show_status(core_text(failure_text(failure)));
        }
        return std::nullopt;
    });
    if (!updated) return;
    // A window that does not save keeps the selection for its own exports only.
    QString text =
        (store_.saving() ? Tr::tr("%1 · selection saved for the next export: %2–%3s")
                         : Tr::tr("%1 · selection kept for this window's next export, not saved: %2–%3s"))
            .arg(file_name(path), fixed(updated->start_seconds(), 3), fixed(updated->end_seconds(), 3));
    if (edits_dropped) text = Tr::tr("%1 · Silence reset because boundaries changed.").arg(text);
    view.show_status(text);
    view.undo_changed();
}

void ReviewActions::confirm(QString path) {
    if (busy() || path.isEmpty()) return;
    ReviewView& view = or_none(view_);
    const std::optional<RowKey> confirmed_row = session_.row_of(path);
    // Whether the table's selection is on this recording: then it moves on with it.
    const bool was_selected = confirmed_row && view.selected_row() == confirmed_row;
    std::optional<Analysis> updated;
    // Under "Needs review" the review goes on with the next flagged row after this one
    // (from the top again after the last), in the table and in this recording's editor.
    std::optional<std::pair<RowKey, QString>> next;
    view.rearrange([&]() -> std::optional<RowKey> {
        updated = session_.confirm(path);
        if (!updated || !view.reviewing() || !confirmed_row) return std::nullopt;
        const auto shown = view.shown_rows();
        for (const auto& entry : shown)
            if (entry.first > *confirmed_row) {
                next = entry;
                break;
            }
        if (!next && !shown.empty() && shown.front().first != *confirmed_row) next = shown.front();
        if (next && was_selected) return next->first;
        return std::nullopt;
    });
    if (!updated) return;
    const QString done =
        Tr::tr("%1 · sentence boundaries confirmed. Low-volume/clipping warnings, if any, remain.")
            .arg(file_name(path));
    view.show_status(done);
    view.undo_changed();
    if (next) {
        const auto shown = view.shown_rows();
        qsizetype position = 0;
        for (qsizetype i = 0; i < qsizetype(shown.size()); ++i)
            if (shown[std::size_t(i)].first == next->first) position = i + 1;
        if (view.move_editor_on(path, next->first, next->second, position, qsizetype(shown.size())))
            view.show_status(done);
    }
}

void ReviewActions::find_room_tone(QString path, Side side) {
    if (jobs_) jobs_->find_room_tone(path, side, session_.sources()->kept(path));
}

void ReviewActions::room_tone_found(const QString& path, Side side, const SilenceEdit& edit) {
    ReviewView& view = or_none(view_);
    try {
        view.rearrange([&]() -> std::optional<RowKey> {
            session_.set_room_tone(path, side, edit);
            return std::nullopt;
        });
        const RecordingState& state = session_.state(path);
        const double length = preview_analysis(*state.analysis, state.edits).duration;
        QString text = Tr::tr("%1 · %2: %3. New length %4s. Saved for export.")
                           .arg(QFileInfo(path).fileName(),
                                side == Side::Left ? Tr::tr("Before IN") : Tr::tr("After OUT"),
                                edit.description(), fixed(length, 3));
        // No section in the folder lay within 6 dB of this recording's room: say how far.
        if (const QString level = shown_level_sentence(edit); !level.isEmpty())
            text += QLatin1Char(' ') + level + QLatin1Char('.');
        view.show_status_when_shown(path, text);
        view.undo_changed();
    } catch (const std::exception& failure) {
        // Nothing changed: the views keep what they showed.
        view.warn(Tr::tr("Silence not applied"), core_text(failure_text(failure)));
    }
}

void ReviewActions::reset_room_tone(QString path) {
    if (busy() || path.isEmpty()) return;
    ReviewView& view = or_none(view_);
    bool reset = false;
    view.rearrange([&]() -> std::optional<RowKey> {
        try {
            session_.reset_room_tone(path);
            reset = true;
        } catch (const std::exception& e) {
            view.show_status(core_text(failure_text(e)));
        }
        return std::nullopt;
    });
    if (!reset) return;
    view.show_status(Tr::tr("%1 · original audio restored on both sides. Sentence selection kept.")
                         .arg(QFileInfo(path).fileName()));
    view.undo_changed();
}

void ReviewActions::undo(QString path) {
    if (busy() || path.isEmpty() || !session_.can_undo(path)) return;
    ReviewView& view = or_none(view_);
    bool undone = false;
    view.rearrange([&]() -> std::optional<RowKey> {
        try {
            undone = session_.undo(path);
        } catch (const std::exception& e) {
            view.warn(Tr::tr("Cannot undo"), core_text(failure_text(e)));
        }
        return std::nullopt;
    });
    if (!undone) return;
    view.undo_changed();
    view.show_status_when_shown(path,
                                Tr::tr("%1 · last edit undone. Saved for export.").arg(file_name(path)));
}

void ReviewActions::neighbour(QString path, int direction) {
    if (busy() || path.isEmpty()) return;
    ReviewView& view = or_none(view_);
    const bool main_active = view.window_active();
    // An editor of a recording of the table walks the rows the main window shows, under
    // its filter; one opened on a file outside the run walks the folder.
    std::vector<std::pair<RowKey, QString>> list;
    if (main_active || session_.row_of(path)) {
        list = view.shown_rows();
    } else {
        const QDir folder = QFileInfo(path).absoluteDir();
        QStringList names = wav_names(folder);
        sort_numeric_stem(names);
        for (const QString& n : names)
            list.emplace_back(-1, folder.filePath(n));
    }
    const std::optional<std::size_t> target =
        EditorWindows::neighbour(list, path, direction, session_.row_of(path));
    if (!target) return;
    if (main_active) {
        view.select_row(list[*target].first);
        return;
    }
    view.move_editor_on(path, list[*target].first, list[*target].second, qsizetype(*target) + 1,
                        qsizetype(list.size()));
}

} // namespace pelmora
