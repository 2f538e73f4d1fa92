#pragma once

#include "core/export_format.h"
#include "core/files.h"
#include "core/random_source.h"
#include "core/silence.h"
#include "core/types.h"
#include "core/wav_io.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace pelmora {

// What export wrote for one recording. Field order is the record's order.
struct ExportRecord {
    // The analysis, in the source timeline.
    QString name;
    double duration = 0.0;
    int rate = 0;
    int channels = 0;
    qint64 start = 0;
    qint64 end = 0;
    int peak = 0;
    int file_peak = 0;
    double noise_rms = 0.0;
    QString note;
    bool detected = true;
    QString review; // review reasons joined by " | "
    // What was written.
    double start_seconds = 0.0; // 4 decimals
    double end_seconds = 0.0;   // 4 decimals
    std::optional<int> target_peak;
    double gain = 1.0; // 6 decimals
    int output_sentence_peak = 0;
    double output_duration = 0.0;      // 6 decimals
    double output_start_seconds = 0.0; // 6 decimals
    double output_end_seconds = 0.0;   // 6 decimals
    QString status;
    QString left_silence;
    QString right_silence;

    // Only when the export was asked for another shape than the recordings' own
    // (trimmed, another rate, mono): what this copy was written as.
    struct Shape {
        int rate = 0;
        int channels = 0;
        bool trimmed = false;
    };
    std::optional<Shape> shape;
    // How far a resampled copy was lowered so that it stays within full scale, in dB;
    // 0 when it fitted. Not a field: the export run turns it into a notice.
    double lowered_db = 0.0;
};

// One field of a record as written out: text, whole number, real, flag, or empty.
using FieldValue = std::variant<std::monostate, QString, qint64, double, bool>;
struct RecordField {
    const char* name;
    FieldValue value;
};
std::vector<RecordField> record_fields(const ExportRecord& record);
// The fields of a shaped copy, written after all others: output_rate, output_channels
// and trimmed; none when the record has no shape.
std::vector<RecordField> shape_fields(const ExportRecord& record);
// Their names, for a report's header.
inline constexpr const char* SHAPE_FIELD_NAMES[] = {"output_rate", "output_channels", "trimmed"};

// Rounds to `decimals` decimals, ties to even on the exact binary value.
double round_decimals(double x, int decimals);

// Bounds the decoded audio that copies being changed hold at once, across every thread
// that exports: a copy waits until its recording fits beside the others. A recording
// larger than the whole budget waits until it is alone, so any one recording can still be
// exported. A copy made byte for byte holds no audio and never waits.
class AudioBudget {
  public:
    explicit AudioBudget(qint64 bytes);
    AudioBudget(const AudioBudget&) = delete;
    AudioBudget& operator=(const AudioBudget&) = delete;

    // Held until it goes.
    class Hold {
      public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold();

      private:
        friend class AudioBudget;
        Hold(AudioBudget* budget, qint64 bytes) : budget_(budget), bytes_(bytes) {}
        AudioBudget* budget_ = nullptr;
        qint64 bytes_ = 0;
    };
    // Waits until `bytes` fit, then holds them.
    Hold hold(qint64 bytes);
    // The most held at one time since the capacity was last set.
    qint64 most_held() const;
    // Takes effect for the holds that come next.
    void set_capacity(qint64 bytes);
    // Holds asked for and not yet given.
    int waiting() const;

  private:
    void release(qint64 bytes);
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    qint64 capacity_;
    qint64 held_ = 0;
    qint64 most_ = 0;
    int waiting_ = 0;
};

// The budget every export shares unless told otherwise.
AudioBudget& export_audio_budget();

struct ProcessOptions {
    RandomSource* random = nullptr;      // the system's entropy when none
    std::function<void()> before_rename; // fault injection for tests
    ExportFormat format{};               // the copy's shape; the defaults keep the recording's
};

// Writes the exported copy of one recording to `destination`, never touching the
// source, and returns the record. Fails with a sentence.
ExportRecord process(const QString& path, const QString& destination, const Analysis& analysis,
                     const EditsMap* edits = nullptr, const ProcessOptions& options = {});
// The same, writing the file `name` inside an opened folder, whatever its path names by now.
ExportRecord process(const QString& path, const FolderHandle& folder, const QString& name,
                     const Analysis& analysis, const EditsMap* edits = nullptr,
                     const ProcessOptions& options = {});

} // namespace pelmora
