#pragma once

// Review work written down: per analysed folder, one JSON file in the user's application
// data folder holding, for every recording with work on it, what puts that work back on
// a later run — the manual selection, the confirmation and the room-tone edits — with
// the content identity of the recording (and of each donor) it was made on. A recording
// whose samples changed since is never given work made on other audio. The application
// writes it as work is done; the batch command reads it; both match it here.

#include "core/audio_core.h"
#include "core/silence.h"
#include "core/types.h"
#include "core/worker.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pelmora {

// The format this program writes; a file of a higher version is refused, never rewritten.
inline constexpr int REVIEW_FORMAT_VERSION = 1;
// The largest saved review read or written. A folder of 20,000 recordings with a selection
// each makes 3.8 MB and a recording with room tone on both sides about 600 bytes, so this
// holds some 100,000 fully reviewed recordings, more than any folder a person reviews;
// decoding it costs a few hundred MB on a worker, where a link to /dev/zero or a stray
// huge file would otherwise cost all the memory there is.
inline constexpr qint64 REVIEW_SIZE_LIMIT = qint64(64) << 20;

// One room-tone edit as saved: the side it replaced (and the range of the recording, in
// frames as read, that the side covered) and where its room tone came from.
struct SavedRoomTone {
    Side side = Side::Left;
    Frame start = 0;
    Frame end = 0;
    QString donor; // file name, in the same folder as the recording
    Frame donor_start = 0;
    Frame donor_end = 0;
    QString donor_identity; // audio_digest of the donor as read

    bool operator==(const SavedRoomTone&) const = default;
};

struct SavedRecording {
    QString identity; // audio_digest of the recording as read, before any room-tone edit
    std::optional<Selection> selection;
    bool confirmed = false;
    std::vector<SavedRoomTone> room_tone;
    QDateTime saved; // when this work was last changed, UTC

    bool has_work() const { return selection.has_value() || confirmed || !room_tone.empty(); }
    // The same work, whenever it was saved.
    bool same_work(const SavedRecording& other) const;
};

struct SavedReview {
    QString folder;                           // resolved folder it belongs to
    QMap<QString, SavedRecording> recordings; // by file name
    // The latest time any of it was saved; invalid when empty.
    QDateTime latest() const;
};

// The data of one recording as the session holds it, written down.
SavedRecording saved_work(const QString& identity, const std::optional<Selection>& selection, bool confirmed,
                          const EditsMap& edits, const QDateTime& saved);

// Where the review of a folder is kept: a file in the application data folder named by
// the SHA-256 of the folder's resolved path, so that any spelling of the folder finds it.
QString review_store_folder();
QString review_store_path(const QString& folder);
// Makes the folder the reviews are kept in; fails with the system's reason.
void make_review_folder(const QString& folder);

QByteArray encode_review(const SavedReview& review);
// Fails with a sentence when the text is no review of this format or a newer one.
SavedReview decode_review(const QByteArray& bytes);

struct LoadedReview {
    SavedReview review;
    // Why the file was refused and set aside; empty when it was read or absent.
    QString refused;
};

// Reads the review of `folder` from `store_path`, as untrusted input: never waiting on it,
// never following a link at its name, and only a regular file of at most
// REVIEW_SIZE_LIMIT bytes. A missing file is an empty review. Anything else that cannot be
// read as a review of this or an older version is renamed aside (to a free "….bad"
// name, never over another entry and never by copying) when `may_set_aside`, and the
// sentence says what happened; the review then starts empty. May take a while on a
// large file: the application calls it on a worker.
LoadedReview load_review(const QString& store_path, const QString& folder, bool may_set_aside = true);

// Writes the review through a temporary file renamed in one step; the folder is made
// when missing. Fails with a sentence naming the system's reason.
void save_review(const QString& store_path, const SavedReview& review);

// What a run makes of one recording's saved work.
struct RestoredWork {
    Analysis analysis; // the detection with the saved selection (and confirmation) applied
    std::optional<Selection> selection;
    bool confirmed = false;
    EditsMap edits;
    int room_tone_left_out = 0; // edits whose donor changed, vanished or no longer fits
};

enum class RestoreOutcome {
    Nothing,  // no work saved for this recording
    Restored, // the work is back
    SetAside, // the recording changed since: its work is kept in the file, not applied
    Unfit,    // the saved selection cannot be on this recording: nothing applied, kept in the file
};

struct RestoreResult {
    RestoreOutcome outcome = RestoreOutcome::Nothing;
    std::optional<RestoredWork> work;
};

// Room-tone donors as one run reads them: recordings of a folder often share a donor, which
// is then read and hashed once rather than once per recording, also when several workers
// ask for it at once (the later ones wait for the first one's read). Safe to share between
// a run's workers; keeps the few donors used last, within the read budget, and reads large
// donors one after another as the run reads its recordings.
class DonorCache {
  public:
    struct Donor {
        std::shared_ptr<const SampleBuffer> samples;
        QString identity;
    };
    // The donor at `path`, read now or earlier in the run. Fails as read_audio does.
    Donor read(const QString& path);

  private:
    static constexpr std::size_t KEPT = 8;
    struct Entry {
        QString path;
        bool done = false; // guarded by mutex_
        std::optional<Donor> donor;
        QString error; // why it could not be read
    };
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<std::shared_ptr<Entry>> kept_; // finished or being read, most recent last
    ReadBudget budget_;
};

// Puts `saved` back on a recording just read from `path` as `samples` and detected as
// `detected`, when the recording's identity still matches and its saved selection fits
// it. Room-tone edits come back only when their donor is another WAV file directly inside
// the same folder, named by a plain file name, has its saved identity, and the side still
// has the bounds it was made for; at most one per side. Every other edit is left out and
// counted.
RestoreResult restore_recording(const QString& path, const SampleBuffer& samples, const Analysis& detected,
                                const SavedRecording* saved, DonorCache* donors = nullptr);

// The sentence a run shows for the recordings whose saved work did not fit them
// (RestoreOutcome::Unfit): empty when there are none.
QString unfit_summary(const QStringList& names);

// One recording of a run detected and with its saved work put back.
struct ReviewedRecording {
    Analysis analysis; // the detection, or the restored work's analysis
    RestoreResult restore;
    QString identity; // audio_digest of the recording when saved work was looked at, else empty
};

// Whether the run needs the recording's samples in memory for `saved`: only saved work
// does (its identity is checked and its room tone rebuilt on the samples).
inline bool needs_samples(const SavedRecording* saved) {
    return saved && saved->has_work();
}

// Detects the recording at `path` and puts `saved` back on it. Without saved work the
// recording is streamed in blocks (analyze); with it, read whole once for detection and
// restoring alike. Fails with the reader's or detection's sentence.
ReviewedRecording review_recording(const QString& path, const DetectionSettings& detection,
                                   const SavedRecording* saved, DonorCache* donors = nullptr);

// The sentence a run shows after restoring: empty when nothing was saved for it.
QString restore_summary(int restored, const QStringList& set_aside, int room_tone_left_out,
                        const QDateTime& saved);

} // namespace pelmora
