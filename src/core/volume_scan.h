#pragma once

// The Volume library's numbers: the peak of a recording as the user currently has
// it, the noise outside its sentence, the bands and colours they are shown in, and
// the queues between the library window and its background worker.

#include "core/audio_core.h"
#include "core/noise.h"
#include "core/silence.h"
#include "core/types.h"
#include "core/worker.h"

#include <QString>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <utility>
#include <variant>
#include <vector>

namespace pelmora {

// ---------------------------------------------------------------------------------------
// Bands and colours

struct BandColors {
    const char* band;
    const char* background;
    const char* foreground;
};

// Every band with its (background, foreground) pair, in the order the library creates
// its per-band counters.
inline constexpr std::array<BandColors, 7> COLORS{{
    {"green", "#e0f4e9", "#23734f"},
    {"yellow", "#fff3cd", "#87680d"},
    {"blue", "#dfedff", "#245eae"},
    {"red", "#fbe3e6", "#b34154"},
    {"purple", "#eee4fb", "#7d4cb4"},
    {"pending", "#eceff6", "#8a94a9"},
    {"error", "#e8eaf0", "#606a80"},
}};

// The colours of a band; an unknown name gets the "pending" pair.
const BandColors& band_colors(const QString& band);

// Band of a whole recording's peak: "blue" above 23,000, "green" from 5,000, "yellow"
// from 4,000, "red" from 1,000, else "purple".
QString peak_band(int peak);

// Band of a noise peak outside the sentence: "pending" without one, "red" above 300,
// "yellow" from 240, "green" from 10, else "purple".
QString noise_band(std::optional<int> noise_peak);

// Only (peak, average) of outside_metrics.
std::pair<std::optional<int>, std::optional<double>>
outside_levels(const SampleBuffer& samples, qint64 start, qint64 end, std::optional<int> rate = std::nullopt);

// ---------------------------------------------------------------------------------------
// Measuring one recording

struct MeasurementRecord {
    int peak = 0;        // whole recording, edits applied when that succeeded
    int source_peak = 0; // whole unedited file
    bool edited = false; // the edits map given was not empty
    QString error;       // always empty: an unreadable file raises instead
    QString band;        // peak_band(peak)
    std::optional<int> noise_peak;
    std::optional<double> noise_avg;
    QString noise_note; // the tile's explanation; may hold a line break
};

// The record of a recording that could not be read at all. It carries only these
// fields: merging it into a tile keeps what the tile knew of source_peak and edited.
struct ErrorRecord {
    std::optional<int> peak; // always absent
    QString error;
    QString band = QStringLiteral("error");
    std::optional<int> noise_peak;   // always absent
    std::optional<double> noise_avg; // always absent
    QString noise_note = QStringLiteral("Unreadable recording.");
};

// The message of an exception, or the name of its kind when the message is empty.
QString error_message(std::exception_ptr error);
ErrorRecord error_record(const QString& message);

// Peak and outside noise of one recording in its current state. `analysis` is the
// owner's cached analysis (replaced by a fresh one when absent or no longer matching
// the file), `override` a manual selection that wins over it, `edits` the room-tone
// edits to apply. Failures after the file was read end up in noise_note; a read
// failure leaves this function. When `outside` is given it receives the full
// metering, or stays empty when the metering did not run.
MeasurementRecord measure_recording(const QString& path, const std::optional<Analysis>& analysis,
                                    const std::optional<Selection>& override, const EditsMap& edits,
                                    const DetectionSettings& detection = {},
                                    std::optional<OutsideMetrics>* outside = nullptr);

// ---------------------------------------------------------------------------------------
// The library's background measurement

// What a measurement needs from the main window, copied on the GUI thread when the
// job is queued so that the worker never reads the window's state. The edits map is
// a shallow copy: the immutable SilenceEdit clips are shared.
struct MeasurementSnapshot {
    std::optional<Analysis> analysis;
    std::optional<Selection> override;
    EditsMap edits;
    DetectionSettings detection;
};

inline constexpr int REMEASURE_PRIORITY = 0;
inline constexpr int SCAN_PRIORITY = 1;

struct MeasurementJob {
    int priority = SCAN_PRIORITY;
    qint64 sequence = 0; // unique, so two jobs never compare further
    int index = 0;       // record index in the window
    int revision = 0;
    QString path;
    MeasurementSnapshot snapshot;
};

// No result: a skipped job. Otherwise the measurement, or the record of a failed read.
using MeasurementResult = std::variant<std::monostate, MeasurementRecord, ErrorRecord>;

struct MeasurementEvent {
    int index = 0;
    int revision = 0;
    MeasurementResult result;
};

// Unbounded, thread-safe; jobs leave lowest priority first, then lowest sequence.
class JobQueue {
  public:
    void push(MeasurementJob job);
    // The next job, waiting at most `timeout` for one to arrive.
    std::optional<MeasurementJob> take(std::chrono::milliseconds timeout);
    std::size_t size() const;

  private:
    struct Later {
        bool operator()(const MeasurementJob& a, const MeasurementJob& b) const {
            return std::pair(a.priority, a.sequence) > std::pair(b.priority, b.sequence);
        }
    };
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::priority_queue<MeasurementJob, std::vector<MeasurementJob>, Later> jobs_;
};

inline constexpr std::size_t EVENT_CAPACITY = 256;
// How long the worker waits on either queue before looking at the flags again.
inline constexpr std::chrono::milliseconds WORKER_WAIT{100};

// Everything one library window shares with its worker, and nothing else: the worker
// holds this, never the window, so the window may go while a measurement runs.
struct LibraryChannel {
    JobQueue jobs;
    BoundedQueue<MeasurementEvent> events{EVENT_CAPACITY};
    StopFlag stop_event;   // "Stop scan" or close: initial-scan jobs are skipped
    StopFlag closed_event; // the window closed: the worker ends
};

// Measures one job's recording; the default is measure_recording with the snapshot.
using MeasureFunction =
    std::function<MeasurementRecord(const QString& path, const MeasurementSnapshot& snapshot)>;

// The worker loop: takes jobs until the closed flag is set, answers each with one
// event. Runs on the calling thread.
void run_library_worker(const std::shared_ptr<LibraryChannel>& channel, const MeasureFunction& measure = {});

// Runs the loop on a detached worker thread; the program's exit ends it through the
// closed flag.
void start_library_worker(std::shared_ptr<LibraryChannel> channel, MeasureFunction measure = {});

} // namespace pelmora
