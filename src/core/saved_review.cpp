/*
 * Stores the review work of a folder as one JSON file and puts it back on recordings whose audio
 * is still the same. On the way in, decode_review refuses a malformed store as a whole by
 * throwing, and load_review turns that into an empty review with a message. review_recording then
 * detects the sentence and lets restore_recording lay the saved selection, confirmation and
 * room-tone edits over the result, where the audio digest decides whether an entry applies. Donor
 * recordings can come through a DonorCache shared by several workers, the one part here that needs
 * locking.
 */
#include "core/saved_review.h"

#include "core/files.h"
#include "core/folder_listing.h"
#include "core/review.h"
#include "core/text_format.h"
#include "core/wav_io.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStandardPaths>

#include <filesystem>

namespace pelmora {

namespace {

// Written by encode_review and demanded by decode_review: with another name, stores already on
// disk would be refused.
const char* const FORMAT_NAME = "pelmora-review";

// The reason is a fragment without capital or full stop because load_review sets it into the
// middle of its own sentence.
[[noreturn]] void refuse(const QString& why) {
    throw Failure(why);
}

// Reads a frame position, which JSON carries as a double. Negative values, fractions and NaN are
// refused: 12.5 converts to 12, which no longer equals 12.5. The range test is written as a
// negated "inside" so that NaN, for which both comparisons are false, fails it.
qint64 whole(const QJsonValue& v, const char* what) {
    if (!v.isDouble()) refuse(QStringLiteral("%1 is not a number").arg(QString::fromLatin1(what)));
    const double d = v.toDouble();
    // Checked before the conversion, which is undefined for a value no qint64 holds (2^63
    // and above, or not a number at all).
    constexpr double BEYOND = 9223372036854775808.0;
    if (!(d >= 0 && d < BEYOND) || d != double(qint64(d)))
        refuse(QStringLiteral("%1 is not a frame").arg(QString::fromLatin1(what)));
    return qint64(d);
}

// A missing key yields an undefined value, which is not a string, so it is refused like a wrong
// type; an empty string passes.
QString text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) refuse(QStringLiteral("%1 is missing").arg(QString::fromLatin1(key)));
    return v.toString();
}

// The keys must match those room_tone_of reads. A double holds whole numbers exactly up to 2^53,
// so frame positions below that return unchanged through whole().
QJsonObject room_tone_json(const SavedRoomTone& r) {
    return QJsonObject{{QStringLiteral("side"), side_name(r.side)},
                       {QStringLiteral("start"), double(r.start)},
                       {QStringLiteral("end"), double(r.end)},
                       {QStringLiteral("donor"), r.donor},
                       {QStringLiteral("donor_start"), double(r.donor_start)},
                       {QStringLiteral("donor_end"), double(r.donor_end)},
                       {QStringLiteral("donor_identity"), r.donor_identity}};
}

// Checks only the shape of the entry; whether the edit fits the recording and its donor is left to
// restore_recording.
SavedRoomTone room_tone_of(const QJsonObject& o) {
    SavedRoomTone r;
    const std::optional<Side> side = side_named(text(o, "side"));
    if (!side) refuse(QStringLiteral("a side is unknown"));
    r.side = *side;
    r.start = whole(o.value(QLatin1String("start")), "start");
    r.end = whole(o.value(QLatin1String("end")), "end");
    r.donor = text(o, "donor");
    r.donor_start = whole(o.value(QLatin1String("donor_start")), "donor_start");
    r.donor_end = whole(o.value(QLatin1String("donor_end")), "donor_end");
    r.donor_identity = text(o, "donor_identity");
    return r;
}

// Moves a refused store to a free name beside it: "….bad", then "….2.bad" and so on. The
// rename itself claims the name and never replaces an entry (a dangling link there
// included) nor copies, so nothing is ever written outside the reviews folder. Returns
// the new name, or nothing when the file could not be moved.
std::optional<QString> set_aside(const QString& path) {
    for (int n = 1; n <= 1000; ++n) {
        const QString name = n == 1 ? path + QStringLiteral(".bad") : path + QStringLiteral(".%1.bad").arg(n);
        try {
            // A name that is taken gives false and the next number is tried; a Failure ends the
            // search, as another name is not tried after it.
            if (move_without_replacing(path, name)) return name;
        } catch (const Failure&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The donor a saved room-tone edit names, when it may be one: a plain file name (no
// separator, not "." or "..") of a WAV file that resolves directly inside the recording's
// folder and is not the recording itself, as the donor search allows. Anything else could
// bring audio from anywhere into the copy under a harmless name.
std::optional<QString> confined_donor(const QString& name, const QString& folder, const QString& target) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)) ||
        !is_wav_name(name))
        return std::nullopt;
#ifdef Q_OS_WIN
    if (name.contains(QLatin1Char(':'))) return std::nullopt; // a drive or a stream
#endif
    // The path is resolved before its parent is compared, so the test applies to where the name
    // leads and not to how it is spelled. `folder` and `target` must have gone through resolved()
    // too, because they are compared as plain strings.
    const QString donor = resolved(folder + QLatin1Char('/') + name);
    if (resolved(QFileInfo(donor).absolutePath()) != folder || donor == target) return std::nullopt;
    return donor;
}

} // namespace

// The time of saving is left out on purpose of the comparison: the same work saved again later
// still counts as the same.
bool SavedRecording::same_work(const SavedRecording& o) const {
    return identity == o.identity && selection == o.selection && confirmed == o.confirmed &&
           room_tone == o.room_tone;
}

// The first entry is taken whatever its time, and later ones replace it only when newer. An empty
// review gives an invalid time, for which restore_summary prints nothing.
QDateTime SavedReview::latest() const {
    QDateTime last;
    for (const SavedRecording& r : recordings)
        if (!last.isValid() || r.saved > last) last = r.saved;
    return last;
}

SavedRecording saved_work(const QString& identity, const std::optional<Selection>& selection, bool confirmed,
                          const EditsMap& edits, const QDateTime& saved) {
    SavedRecording r;
    r.identity = identity;
    r.selection = selection;
    r.confirmed = confirmed;
    // Only the donor's file name is kept, without its folder; restore_recording looks for it
    // beside the recording. The digest stored with it shows later whether that file still holds
    // the same audio.
    for (const auto& [side, edit] : edits.entries())
        r.room_tone.push_back(SavedRoomTone{side, edit.start(), edit.end(),
                                            QFileInfo(edit.donor()).fileName(), edit.donor_start(),
                                            edit.donor_end(), edit.donor_digest()});
    r.saved = saved.toUTC();
    return r;
}

// ---------------------------------------------------------------------------------------
// The file

QString review_store_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/reviews");
}

// The name is the first 32 hex digits (128 bits) of the SHA-256 of the resolved path, so it has a
// fixed length and no character of the path in it. Any change to how the key is made would leave
// existing stores unfound.
QString review_store_path(const QString& folder) {
    const QByteArray key =
        QCryptographicHash::hash(resolved(folder).toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return review_store_folder() + QLatin1Char('/') + QString::fromLatin1(key) + QStringLiteral(".json");
}

// An existing folder is no error. The error_code overload is used so that a failure arrives as a
// Failure with the system's message and not as a filesystem exception.
void make_review_folder(const QString& folder) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdWString()), ec);
    if (ec) throw Failure(QString::fromLocal8Bit(ec.message().c_str()));
}

// The layout decode_review expects; a change on one side needs the same on the other. Qt::ISODate
// writes whole seconds, so a saved time loses its milliseconds on the way through the file.
QByteArray encode_review(const SavedReview& review) {
    QJsonArray recordings;
    for (auto it = review.recordings.begin(); it != review.recordings.end(); ++it) {
        const SavedRecording& r = it.value();
        QJsonObject o{{QStringLiteral("name"), it.key()},
                      {QStringLiteral("identity"), r.identity},
                      {QStringLiteral("confirmed"), r.confirmed},
                      {QStringLiteral("saved"), r.saved.toUTC().toString(Qt::ISODate)}};
        // Without a selection the key is left out, which decode_review reads back as none.
        if (r.selection)
            o.insert(QStringLiteral("selection"),
                     QJsonArray{double(r.selection->first), double(r.selection->second)});
        QJsonArray tones;
        for (const SavedRoomTone& t : r.room_tone)
            tones.append(room_tone_json(t));
        o.insert(QStringLiteral("room_tone"), tones);
        recordings.append(o);
    }
    const QJsonObject root{{QStringLiteral("format"), QString::fromLatin1(FORMAT_NAME)},
                           {QStringLiteral("version"), REVIEW_FORMAT_VERSION},
                           {QStringLiteral("folder"), review.folder},
                           {QStringLiteral("recordings"), recordings}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// All or nothing: the first bad entry throws and no part of the review is returned. Fields that
// may be absent are treated more gently, as noted where they are read.
SavedReview decode_review(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (doc.isNull()) refuse(error.errorString());
    if (!doc.isObject()) refuse(QStringLiteral("it holds no review"));
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("format")).toString() != QLatin1String(FORMAT_NAME))
        refuse(QStringLiteral("it holds no review"));
    const QJsonValue version = root.value(QLatin1String("version"));
    if (!version.isDouble() || version.toDouble() < 1) refuse(QStringLiteral("it has no format version"));
    // Versions from 1 up to the current one are read by the same code below, so a format change
    // has to keep the older layouts readable or branch on the version here.
    if (version.toDouble() > REVIEW_FORMAT_VERSION)
        refuse(QStringLiteral("it was written by a newer Pelmora (format %1; this one reads up to %2)")
                   .arg(version.toDouble())
                   .arg(REVIEW_FORMAT_VERSION));
    SavedReview review;
    review.folder = root.value(QLatin1String("folder")).toString();
    const QJsonValue list = root.value(QLatin1String("recordings"));
    if (!list.isArray()) refuse(QStringLiteral("its recordings are missing"));
    for (const QJsonValue& v : list.toArray()) {
        if (!v.isObject()) refuse(QStringLiteral("a recording is not an object"));
        const QJsonObject o = v.toObject();
        SavedRecording r;
        const QString name = text(o, "name");
        r.identity = text(o, "identity");
        // A missing confirmation counts as false; a value of any other type than a boolean is
        // refused.
        const QJsonValue confirmed = o.value(QLatin1String("confirmed"));
        if (!confirmed.isBool() && !confirmed.isUndefined())
            refuse(QStringLiteral("a confirmation is neither true nor false"));
        r.confirmed = confirmed.toBool();
        // A missing or unreadable time is not refused; it becomes an invalid QDateTime.
        r.saved = QDateTime::fromString(o.value(QLatin1String("saved")).toString(), Qt::ISODate);
        const QJsonValue selection = o.value(QLatin1String("selection"));
        // Only the pair's shape is checked here, as the recording's length is not known yet: [900,
        // 100] passes and is caught by selection_fits in restore_recording.
        if (selection.isArray()) {
            const QJsonArray pair = selection.toArray();
            if (pair.size() != 2) refuse(QStringLiteral("a selection is not a pair of frames"));
            r.selection = Selection{whole(pair[0], "selection"), whole(pair[1], "selection")};
        } else if (!selection.isUndefined() && !selection.isNull()) {
            refuse(QStringLiteral("a selection is not a pair of frames"));
        }
        // A missing or non-array value turns into an empty array, so it means no edits and not a
        // refusal.
        for (const QJsonValue& t : o.value(QLatin1String("room_tone")).toArray()) {
            if (!t.isObject()) refuse(QStringLiteral("a room-tone edit is not an object"));
            r.room_tone.push_back(room_tone_of(t.toObject()));
        }
        // When a name occurs twice, the later entry replaces the earlier one.
        review.recordings.insert(name, r);
    }
    return review;
}

// Reports a store it cannot use through `refused` and returns an empty review, so the analysis can
// go on. A missing store is the normal first run and gives the empty review without a message.
LoadedReview load_review(const QString& store_path, const QString& folder, bool may_set_aside) {
    LoadedReview out;
    out.review.folder = folder;
    const SmallFile file = read_small_file(store_path, REVIEW_SIZE_LIMIT);
    QString why;
    switch (file.status) {
    case SmallFile::Status::Missing:
        return out;
    case SmallFile::Status::Read:
        try {
            // Decoded into a local first, so a refusal halfway leaves out.review empty. The
            // caller's folder then replaces the one in the file, whose value therefore has no
            // effect.
            SavedReview review = decode_review(file.bytes);
            review.folder = folder;
            out.review = std::move(review);
            return out;
        } catch (const Failure& f) {
            why = f.text();
        }
        break;
    case SmallFile::Status::Link:
        why = QStringLiteral("it is a link, not a file");
        break;
    case SmallFile::Status::NotRegular:
        why = QStringLiteral("it is not a regular file");
        break;
    case SmallFile::Status::TooLarge:
        why = QStringLiteral("it is larger than %1 MB, more than any review holds")
                  .arg(REVIEW_SIZE_LIMIT >> 20);
        break;
    case SmallFile::Status::Unreadable:
        why = file.reason;
        break;
    }
    if (!may_set_aside) {
        out.refused = QStringLiteral("The saved review of this folder was not used: %1; analysis goes on "
                                     "without it.")
                          .arg(why);
        return out;
    }
    // Moving the file frees store_path, so a later save does not write over the refused store.
    if (const std::optional<QString> aside = set_aside(store_path))
        out.refused =
            QStringLiteral("The saved review of this folder was not used: %1. It was set aside as %2; "
                           "analysis goes on without it.")
                .arg(why, QFileInfo(*aside).fileName());
    else
        out.refused = QStringLiteral("The saved review of this folder was not used: %1. It could not be set "
                                     "aside; analysis goes on without it.")
                          .arg(why);
    return out;
}

// Encoding and the size check come before the disk is touched, so a review that is too large
// leaves the previous store as it was.
void save_review(const QString& store_path, const SavedReview& review) {
    const QByteArray bytes = encode_review(review);
    // Never a file that would be refused when read back.
    if (bytes.size() > REVIEW_SIZE_LIMIT)
        throw Failure(QStringLiteral("the review would be larger than %1 MB, more than it may hold")
                          .arg(REVIEW_SIZE_LIMIT >> 20));
    make_review_folder(QFileInfo(store_path).absolutePath());
    write_atomically(store_path, [&](QFileDevice& file) { write_fully(file, bytes); });
}

// ---------------------------------------------------------------------------------------
// Matching

DonorCache::Donor DonorCache::read(const QString& path) {
    // Returns the donor's samples and digest, reading each kept path once however many workers
    // ask. The first caller adds an unfinished entry and does the read; the others find the entry
    // and wait for it. A failed read is kept as well, so its error is thrown again, without
    // another attempt, until the entry is dropped.
    std::unique_lock<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Entry>& e : kept_)
        if (e->path == path) {
            // Read now or being read by another worker: one read for the whole run.
            const std::shared_ptr<Entry> entry = e;
            // The wait gives up the mutex, and meanwhile another worker may change kept_ or erase
            // this entry; the shared_ptr copy keeps it alive.
            done_.wait(lock, [&] { return entry->done; });
            if (!entry->donor) throw Failure(entry->error);
            return *entry->donor;
        }
    const auto entry = std::make_shared<Entry>();
    entry->path = path;
    kept_.push_back(entry);
    // The read runs unlocked so that workers asking for other donors are not held up. Filling the
    // entry without the lock works because the others look at its donor and error only after
    // seeing `done`, which is set under the lock.
    lock.unlock();
    try {
        // Large donors are read one after another, as the run reads its recordings.
        const qint64 bytes = QFileInfo(path).size();
        // The guard is declared after the acquire, so it gives back only what was really taken,
        // and does so even when the read or the digest throws.
        budget_.acquire(bytes);
        struct Release {
            ReadBudget& budget;
            qint64 bytes;
            ~Release() { budget.release(bytes); }
        } release{budget_, bytes};
        auto samples = std::make_shared<const SampleBuffer>(read_audio(path));
        QString identity = audio_digest(*samples);
        entry->donor = Donor{std::move(samples), std::move(identity)};
    } catch (const std::exception& e) {
        // No exception may leave before `done` is set, or the workers waiting for this entry would
        // never wake. The error is stored and thrown at the end instead.
        entry->error = failure_text(e);
    } catch (...) {
        entry->error = unexpected_failure();
    }
    lock.lock();
    entry->done = true;
    // The oldest finished donors go once more are kept than KEPT or than the budget holds.
    const auto held = [&] {
        // Counts two bytes for each 16-bit sample. Unfinished entries are skipped, as their donor
        // may be being written at this moment.
        qint64 total = 0;
        for (const std::shared_ptr<Entry>& e : kept_)
            if (e->done && e->donor) total += qint64(e->donor->samples->samples.size()) * 2;
        return total;
    };
    // New entries go to the back, so the walk meets the oldest first. Entries still being read and
    // the one just finished are passed over, so the cache can stay above a limit for a while.
    // Erasing drops only the cache's own reference: a caller that already has the samples keeps
    // them.
    for (auto it = kept_.begin(); it != kept_.end() && (kept_.size() > KEPT || held() > ReadBudget::LIMIT);) {
        if ((*it)->done && *it != entry)
            it = kept_.erase(it);
        else
            ++it;
    }
    lock.unlock();
    done_.notify_all();
    // Another worker may have evicted the entry since the unlock; the local shared_ptr still holds
    // it, and nothing writes to it once it is done.
    if (!entry->donor) throw Failure(entry->error);
    return *entry->donor;
}

// Applies one saved entry to a recording, given its samples and the detection made from them.
// Other audio gives SetAside and an impossible selection gives Unfit, both without any work
// attached. Otherwise the selection and confirmation are restored, and each room-tone edit is
// judged separately: one that no longer fits is counted and left out without undoing the rest.
RestoreResult restore_recording(const QString& path, const SampleBuffer& samples, const Analysis& detected,
                                const SavedRecording* saved, DonorCache* donors) {
    RestoreResult result;
    if (!saved || !saved->has_work()) return result;
    // The digest is taken from the samples, not from the file's name or time.
    if (audio_digest(samples) != saved->identity) {
        result.outcome = RestoreOutcome::SetAside;
        return result;
    }
    // A selection that cannot be on this recording (past its end, IN not before OUT) is
    // not the user's work on it: nothing of the entry is applied, and its confirmation never
    // moves onto the detected bounds.
    if (saved->selection && !selection_fits(*saved->selection, samples.frames())) {
        result.outcome = RestoreOutcome::Unfit;
        return result;
    }
    RestoredWork work;
    work.analysis = detected;
    if (saved->selection) {
        work.selection = saved->selection;
        work.confirmed = saved->confirmed;
        // Has to happen before the room-tone loop, which takes the sentence bounds from
        // work.analysis.
        work.analysis = with_selection(detected, samples, *saved->selection, saved->confirmed);
    } else if (saved->confirmed) {
        // Confirmed on the detected bounds: the confirmation stands for them.
        work.confirmed = true;
        work.analysis.review = kept_by_confirm(work.analysis.review);
    }
    const QString folder = resolved(QFileInfo(path).absolutePath());
    const QString target = resolved(path);
    const qint64 frames = samples.frames();
    QList<Side> sides_done;
    for (const SavedRoomTone& tone : saved->room_tone) {
        const bool left = tone.side == Side::Left;
        // An edit must cover exactly the silence on its side of the sentence. With 96000 frames
        // and a sentence at [20000, 70000), that is [0, 20000) on the left and [70000, 96000) on
        // the right; an edit saved for [0, 19000) is left out.
        const qint64 start = left ? 0 : work.analysis.end;
        const qint64 end = left ? work.analysis.start : frames;
        try {
            // One edit per side: a second one for a side is never read.
            if (sides_done.contains(tone.side)) throw Failure(QString());
            // Noted before the checks, so a second edit for this side is left out even when the
            // first one fails.
            sides_done.append(tone.side);
            // The last test rejects a side without silence, such as the left one when the sentence
            // starts at frame 0. The Failure carries no text because the handler below only
            // counts.
            if (tone.start != start || tone.end != end || end <= start) throw Failure(QString());
            const std::optional<QString> confined = confined_donor(tone.donor, folder, target);
            if (!confined) throw Failure(QString());
            const QString& donor = *confined;
            DonorCache::Donor got;
            if (donors) {
                got = donors->read(donor);
            } else {
                got.samples = std::make_shared<const SampleBuffer>(read_audio(donor));
                got.identity = audio_digest(*got.samples);
            }
            const SampleBuffer& read = *got.samples;
            // The donor must still be the audio the edit was made from, in the recording's own
            // rate and channel count. The section must lie inside it and last at least a second,
            // 48000 frames at 48000 Hz; a reversed section has a negative length and fails the
            // same test.
            if (got.identity != tone.donor_identity || read.rate != samples.rate ||
                read.channels != samples.channels || tone.donor_start < 0 || tone.donor_end > read.frames() ||
                tone.donor_end - tone.donor_start < qint64(samples.rate))
                throw Failure(QString());
            // Copies just the section, so the edit does not keep the whole donor in memory.
            auto section =
                std::make_shared<const SampleBuffer>(copy_frames(read, tone.donor_start, tone.donor_end));
            work.edits.set(tone.side,
                           SilenceEdit(tone.side, start, end, std::move(section), saved->identity, donor,
                                       tone.donor_start, tone.donor_end, samples.rate, tone.donor_identity));
        } catch (...) {
            // Catches everything, including a donor that cannot be read: a lost room-tone edit
            // must not cost the user the selection restored above.
            ++work.room_tone_left_out;
        }
    }
    result.outcome = RestoreOutcome::Restored;
    result.work = std::move(work);
    return result;
}

QString unfit_summary(const QStringList& names) {
    if (names.isEmpty()) return QString();
    if (names.size() == 1)
        return QStringLiteral("The saved review work of %1 was not used: its selection does not fit the "
                              "recording.")
            .arg(names.front());
    // At most three names are shown: five names a to e give "(a, b, c, …)". All values go into one
    // arg() call, which replaces the markers together, so a file name containing "%2" is not taken
    // for a marker.
    const QStringList shown = names.mid(0, 3);
    return QStringLiteral("The saved review work of %1 recordings was not used: their selections do not fit "
                          "them (%2%3).")
        .arg(grouped(qint64(names.size())), shown.join(QStringLiteral(", ")),
             names.size() > shown.size() ? QStringLiteral(", …") : QString());
}

// Without saved work that needs the samples, analyze() handles the file by itself. Otherwise the
// recording is read into memory once, and that buffer serves detection, matching and the digest.
ReviewedRecording review_recording(const QString& path, const DetectionSettings& detection,
                                   const SavedRecording* saved, DonorCache* donors) {
    ReviewedRecording r;
    if (!needs_samples(saved)) {
        r.analysis = analyze(path, detection);
        return r;
    }
    // Comes before the read, so a margin it refuses costs no file access.
    check_margin(detection.margin_ms);
    const SampleBuffer samples = read_audio(path);
    const Analysis detected = detect(samples, QFileInfo(path).fileName(), detection);
    r.restore = restore_recording(path, samples, detected, saved, donors);
    // Work is present only when the entry was restored; in the other outcomes the plain detection
    // stands.
    r.analysis = r.restore.work ? r.restore.work->analysis : detected;
    // The digest of the audio as it is now, so for a set-aside entry it differs from the saved
    // identity.
    if (r.restore.outcome != RestoreOutcome::Nothing) r.identity = audio_digest(samples);
    return r;
}

// Builds one line from up to three parts. A count of left-out edits alone gives no text, since
// such edits are only counted while a recording is being restored.
QString restore_summary(int restored, const QStringList& set_aside, int room_tone_left_out,
                        const QDateTime& saved) {
    if (restored == 0 && set_aside.isEmpty()) return QString();
    QString text = QStringLiteral("Review work restored for %1 %2")
                       .arg(grouped(restored),
                            restored == 1 ? QStringLiteral("recording") : QStringLiteral("recordings"));
    // Times are stored in UTC and shown in local time, with English month names to match the rest
    // of the sentence whatever the system language.
    if (saved.isValid())
        text +=
            QStringLiteral(" (saved %1)")
                .arg(QLocale(QLocale::English).toString(saved.toLocalTime(), QStringLiteral("d MMM HH:mm")));
    if (!set_aside.isEmpty()) {
        // Named, so that the user can find them: the first few, and how many more.
        constexpr qsizetype NAMED = 3;
        QString names = QStringList(set_aside.mid(0, NAMED)).join(QStringLiteral(", "));
        // With five names the list reads "a, b, c and 2 more"; with three or fewer, all are named.
        if (set_aside.size() > NAMED)
            names += QStringLiteral(" and %1 more").arg(grouped(qint64(set_aside.size() - NAMED)));
        text += QStringLiteral(" · %1 changed since then and %2 set aside (%3)")
                    .arg(grouped(qint64(set_aside.size())),
                         set_aside.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"), names);
    }
    if (room_tone_left_out > 0)
        text += QStringLiteral(" · %1 room-tone %2 left out: donor changed or sentence moved")
                    .arg(room_tone_left_out)
                    .arg(room_tone_left_out == 1 ? QStringLiteral("edit") : QStringLiteral("edits"));
    return text;
}

} // namespace pelmora
