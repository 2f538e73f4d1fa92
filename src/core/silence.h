#pragma once

#include "core/audio_core.h"
#include "core/random_source.h"
#include "core/types.h"
#include "core/worker.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelmora {

using SharedSamples = std::shared_ptr<const SampleBuffer>;

// The side of the sentence a room-tone edit replaces: the audio before IN or after OUT.
enum class Side { Left, Right };

// "left" or "right": how the saved review, the batch command's JSON and the export
// report write a side, and the names of the keys that ask for one.
QString side_name(Side side);
// The side of that name, or none.
std::optional<Side> side_named(const QString& name);

// One replaced side of one recording: the audio before IN (Side::Left) or after OUT
// (Side::Right) gives way to a continuous quiet section of another recording. Immutable;
// copies share one read-only clip.
class SilenceEdit {
  public:
    SilenceEdit(Side side, Frame start, Frame end, SharedSamples samples, QString source_digest,
                QString donor, Frame donor_start, Frame donor_end, int rate, QString donor_digest = {},
                std::optional<double> level_offset_db = std::nullopt);

    Side side() const { return side_; }
    Frame start() const { return start_; }
    Frame end() const { return end_; }
    const SampleBuffer& samples() const { return *samples_; }
    const SharedSamples& shared_samples() const { return samples_; }
    const QString& source_digest() const { return source_digest_; }
    const QString& donor() const { return donor_; }
    Frame donor_start() const { return donor_start_; }
    Frame donor_end() const { return donor_end_; }
    int rate() const { return rate_; }
    // audio_digest of the whole donor as read, so that saved work can tell whether the
    // donor is still the same recording; empty when not known.
    const QString& donor_digest() const { return donor_digest_; }

    // "{name} · {from}–{to}s · {length}s continuous"
    QString description() const;

    // How much louder (positive) or quieter the section is than the recording's own room,
    // in dB, when the search found nothing within ROOM_MATCH_DB and took the closest;
    // none when it matched (or is not known, as for saved work read back).
    const std::optional<double>& level_offset_db() const { return level_offset_db_; }
    // "Room tone 9 dB quieter than this recording's own", or empty when it matched.
    QString level_sentence() const;

    bool operator==(const SilenceEdit& other) const;

  private:
    Side side_;
    Frame start_;
    Frame end_;
    SharedSamples samples_;
    QString source_digest_;
    QString donor_;
    Frame donor_start_;
    Frame donor_end_;
    int rate_;
    QString donor_digest_;
    std::optional<double> level_offset_db_;
};

// The edits of one recording: side -> edit, at most one per side, in the order
// each side was first set (replacing a side keeps its place).
class EditsMap {
  public:
    using Entry = std::pair<Side, SilenceEdit>;

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const SilenceEdit* find(Side side) const;
    // Files the edit under `key` (normally its own side).
    void set(Side key, const SilenceEdit& edit);
    void remove(Side side);
    const std::vector<Entry>& entries() const { return entries_; }

    bool operator==(const EditsMap& other) const = default;

  private:
    std::vector<Entry> entries_;
};

// Frames [first, end) of `from` as a buffer of their own (a room-tone section).
SampleBuffer copy_frames(const SampleBuffer& from, qint64 first, qint64 end);

// SHA-256, as 64 lower-case hex digits, of the samples as little-endian 16-bit values in
// frame order: the bytes of a 16-bit PCM data chunk holding them.
QString audio_digest(const SampleBuffer& samples);

// Quiet stretches of at least one second of a donor, away from its sentence: first
// those before the sentence, then those after it. Pairs of (first frame, end frame).
// A 20 ms frame is quiet when its own peak is low and the RMS over the 100 ms around it
// is, so that steady room noise whose short-term level swings (a rumble, pink noise)
// still counts, while clicks, knocks, breaths and speech never do.
std::vector<std::pair<qint64, qint64>> quiet_ranges(const SampleBuffer& samples, const Analysis& analysis);

// A room-tone section matches a recording when its level lies within this many dB of
// the recording's own room.
inline constexpr double ROOM_MATCH_DB = 6.0;
// Below this RMS a section is digital silence; at or above AUDIBLE_ROOM_RMS a
// recording's room is audible, and digital silence would be heard as a drop-out there.
inline constexpr double DIGITAL_SILENCE_RMS = 1.0;
inline constexpr double AUDIBLE_ROOM_RMS = 4.0;

// The recording's own room level: the RMS (largest over the channels) of its audio
// outside [start, end), with isolated clicks left out as the outside-sentence metering
// leaves them out; 0 when nothing lies outside.
double room_level(const SampleBuffer& samples, qint64 start, qint64 end);

// The RMS (largest over the channels) of frames [first, end).
double section_level(const SampleBuffer& samples, qint64 first, qint64 end);

// Progress of a donor search: (current candidate, candidate count), 1-based.
using SearchProgress = std::function<void(int current, int total)>;

// The donor search went through and found no section that fits.
class NoDonorFound : public Failure {
  public:
    using Failure::Failure;
};

// Finds a room-tone section for one side of the target's sentence in another recording
// of the same folder: in random order, the first donor with a quiet section within
// ROOM_MATCH_DB of the target's room level gives one of those sections; when no donor
// has one, the closest section found is taken and carries its level offset. Digital
// silence is never taken for a target whose room is audible. Fails with a sentence (NoDonorFound when the
// search found nothing), or with Cancelled when `stop` is raised. `target_samples`, when given, is the target
// as already read (and shown): the edit is made for that audio, and an hour-long
// recording is not held twice while the search runs.
SilenceEdit choose_silence(const QString& path, const Analysis& analysis, Side side,
                           const std::optional<SilenceEdit>& previous = std::nullopt,
                           const StopFlag* stop = nullptr, const SearchProgress& progress = {},
                           const DetectionSettings& detection = {}, RandomSource* random = nullptr,
                           SharedSamples target_samples = nullptr);

// The recording as edited: left section (or the audio before IN), the unchanged
// sentence, right section (or the audio after OUT). Without edits, the very input.
// Fails with a sentence when the edits no longer belong to this audio and selection.
SharedSamples apply_silence(const SharedSamples& samples, const Analysis& analysis, const EditsMap& edits);

// Same, always building a new buffer the caller may change; requires edits.
SampleBuffer build_silenced(const SampleBuffer& samples, const Analysis& analysis, const EditsMap& edits);

// The analysis mapped onto the edited timeline (start, end and duration replaced);
// without edits, the analysis itself. Validates nothing.
Analysis preview_analysis(const Analysis& analysis, const EditsMap& edits);

} // namespace pelmora
