/*
 * Measures a recording's peak and the noise outside its sentence, sorts both into colour bands,
 * and runs such measurements on a worker. measure_recording streams an unedited file but loads an
 * edited one whole; both routes settle the sentence bounds first, then meter what lies outside
 * them into a MeasurementRecord. Jobs pass through a JobQueue to run_library_worker, which answers
 * with events carrying the job's index and revision. The LibraryChannel holds the queues and flags
 * that the worker shares with its owner.
 */
#include "core/volume_scan.h"

#include "core/text_format.h"
#include "core/wav_io.h"

#include <QFileInfo>

namespace pelmora {

const BandColors& band_colors(const QString& band) {
    for (const BandColors& c : COLORS)
        if (band == QLatin1String(c.band)) return c;
    // An unknown band name lands here too. The index is tied to the order of COLORS, so reordering
    // the table means changing it.
    return COLORS[5]; // "pending"
}

// The top limit is exclusive and the others inclusive: 23000 is still green and 23001 blue, while
// 4999 is yellow and 5000 green.
QString peak_band(int peak) {
    if (peak > 23000) return QStringLiteral("blue");
    if (peak >= 5000) return QStringLiteral("green");
    if (peak >= 4000) return QStringLiteral("yellow");
    if (peak >= 1000) return QStringLiteral("red");
    return QStringLiteral("purple");
}

// An absent peak means nothing has been measured, which differs from a measured 0 (purple). The
// upper limit is exclusive: 300 is yellow, 301 red.
QString noise_band(std::optional<int> noise_peak) {
    if (!noise_peak) return QStringLiteral("pending");
    if (*noise_peak > 300) return QStringLiteral("red");
    if (*noise_peak >= 240) return QStringLiteral("yellow");
    if (*noise_peak >= 10) return QStringLiteral("green");
    return QStringLiteral("purple");
}

std::pair<std::optional<int>, std::optional<double>> outside_levels(const SampleBuffer& samples, qint64 start,
                                                                    qint64 end, std::optional<int> rate) {
    const OutsideMetrics m = outside_metrics(samples, start, end, rate);
    return {m.peak, m.average};
}

namespace {

const QString NO_SENTENCE = QStringLiteral(
    "No reliable sentence detected. Open the waveform and select the sentence to measure outside it.");

} // namespace

// Rethrows the stored exception to recover its type, so the pointer must not be null. Call it with
// std::current_exception() inside a catch block.
QString error_message(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return failure_text(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

ErrorRecord error_record(const QString& message) {
    ErrorRecord r;
    r.error = message;
    return r;
}

namespace {

// The tool tip of a measured recording.
QString outside_note(const OutsideMetrics& m, const Analysis& mapped, bool edited) {
    if (!m.peak)
        return QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "No samples outside the selected sentence."));
    // The times come from the mapped analysis, so after edits they refer to the edited audio and
    // not to the file on disk.
    QString note = QStringLiteral("Outside IN %1s / OUT %2s. ")
                       .arg(fixed(mapped.start_seconds(), 3), fixed(mapped.end_seconds(), 3));
    if (edited) note += QStringLiteral("Includes your silence replacements. ");
    note += QStringLiteral("AVG is the duration-weighted mean of absolute peak excursions in 10 ms slices, "
                           "using the loudest channel. It describes typical waveform height, not the mean "
                           "of every sample.");
    note += QLatin1Char('\n');
    note += QStringLiteral("Raw silence peak: %1. Ignored isolated clicks shorter than 80 ms: %2. Noise peak "
                           "and AVG exclude these clicks; audio is unchanged.")
                .arg(grouped(m.raw_peak.value_or(0)))
                .arg(m.ignored_clicks);
    return note;
}

void record_outside(MeasurementRecord& r, const OutsideMetrics& m, const Analysis& mapped, bool edited,
                    std::optional<OutsideMetrics>* outside) {
    // A null pointer means the caller has no use for the full metrics; the record is filled either
    // way.
    if (outside) *outside = m;
    r.noise_peak = m.peak;
    r.noise_avg = m.average;
    r.noise_note = outside_note(m, mapped, edited);
}

// Whether the analysis the window holds still describes the file as read now. One of a
// file changed since (outside the program, say) would put the sentence in the wrong place.
bool analysis_matches(const std::optional<Analysis>& analysis, int rate, int channels, qint64 frames,
                      int file_peak) {
    // The duration is compared exactly, so it matches only when the stored value equals this same
    // division of frames by rate.
    return analysis && analysis->rate == rate && analysis->channels == channels &&
           analysis->duration == double(frames) / double(rate) && analysis->file_peak == file_peak;
}

const QString OUTSIDE_SELECTION = QStringLiteral(
    QT_TRANSLATE_NOOP("pelmora::Core", "Sentence selection is outside this recording; analyze again."));

// A recording without room-tone edits, read in blocks: the framing pass gives the file peak
// and, where needed, the detection; then each outside part is read and metered in turn, so
// that the sentence itself is never held.
MeasurementRecord measure_streamed(const QString& path, const std::optional<Analysis>& analysis,
                                   const std::optional<Selection>& override,
                                   const DetectionSettings& detection,
                                   std::optional<OutsideMetrics>* outside) {
    WavStream stream(path);
    const qint64 N = stream.frames();
    const int rate = stream.rate();
    const int C = stream.channels();
    FramePass pass(rate, C, N);
    {
        // Blocks are the largest whole number of analysis frames within 256 KiB, and at least one.
        // For a frame length of 480 in stereo, one frame takes 1920 bytes, so 136 fit and B is
        // 65280. Only the last block can then end partway through an analysis frame.
        const qint64 B = std::max<qint64>(1, (qint64(256) << 10) / (qint64(pass.frame_length()) * C * 2)) *
                         pass.frame_length();
        std::vector<std::int16_t> block(std::size_t(std::min(B, N) * C));
        for (qint64 first = 0; first < N; first += B) {
            const qint64 count = std::min(B, N - first);
            stream.read(first, count, block.data());
            pass.feed(block.data(), count);
        }
    }
    // The levels are taken only after every block has been fed, since both the file peak and
    // detection need the whole recording.
    const FrameLevels levels = pass.take();
    int file_peak = 0;
    for (std::uint16_t p : levels.peak)
        file_peak = std::max(file_peak, int(p));

    MeasurementRecord r;
    r.peak = file_peak;
    r.source_peak = file_peak;
    r.edited = false;
    r.band = peak_band(file_peak);
    // Errors in opening or reading the file above this point reach the caller. From here on they
    // become a note, and the peak and band already stored survive.
    try {
        // Only the bounds and the detected flag matter here: the sentence's own peak is
        // not part of a measurement.
        Analysis a =
            analysis_matches(analysis, rate, C, N, file_peak)
                ? *analysis
                : detect_levels(levels, N, rate, C, QFileInfo(path).fileName(), detection,
                                [&](qint64 first, qint64 last) { return stream.excerpt(first, last); });
        // A selection by the user replaces the bounds and counts as detected, so a recording where
        // detection found nothing can still be measured.
        if (override) {
            if (!selection_fits(*override, N)) throw Failure(OUTSIDE_SELECTION);
            a.start = override->first;
            a.end = override->second;
            a.detected = true;
        }
        if (!a.detected) {
            r.noise_note = NO_SENTENCE;
            return r;
        }
        // Rejects empty and reversed ranges as well as ones past the end, which would give the
        // excerpts below wrong lengths.
        if (!(0 <= a.start && a.start < a.end && a.end <= N))
            throw Failure(QStringLiteral(QT_TRANSLATE_NOOP("pelmora::Core", "Invalid sentence boundaries.")));
        OutsideMeter meter(C, rate);
        // For 48000 frames with a sentence at [12000, 36000), the meter gets frames 0 to 11999 and
        // then 36000 to 47999. A sentence touching either end of the file makes that part empty.
        meter.add_part(stream.excerpt(0, a.start).data(), a.start);
        meter.add_part(stream.excerpt(a.end, N).data(), N - a.end);
        record_outside(r, meter.result(), a, false, outside);
    } catch (...) {
        r.noise_note =
            QStringLiteral("Noise measurement unavailable: ") + error_message(std::current_exception());
    }
    return r;
}

} // namespace

MeasurementRecord measure_recording(const QString& path, const std::optional<Analysis>& analysis,
                                    const std::optional<Selection>& override, const EditsMap& edits,
                                    const DetectionSettings& detection,
                                    std::optional<OutsideMetrics>* outside) {
    // Cleared first, so that an early return or a failure cannot leave the metrics of an earlier
    // recording in the caller's variable.
    if (outside) outside->reset();
    if (edits.empty()) return measure_streamed(path, analysis, override, detection, outside);

    // Room-tone edits are applied to the whole recording, as the user hears it.
    const SharedSamples audio = std::make_shared<const SampleBuffer>(read_audio(path));
    // Taken before any edit, because analysis_matches compares it with the analysis's file peak.
    // It stays in source_peak when r.peak is replaced below.
    const int file_peak = peak_of(*audio);

    MeasurementRecord r;
    r.peak = file_peak;
    r.source_peak = file_peak;
    r.edited = true;
    r.band = peak_band(file_peak);

    // From here on a problem only explains why the noise is missing: the record keeps
    // whatever it holds at that moment.
    try {
        const qint64 N = audio->frames();
        Analysis a;
        if (analysis_matches(analysis, audio->rate, audio->channels, N, file_peak))
            a = with_selection_if_fits(*analysis, *audio, override);
        else
            a = detect_with_selection(*audio, QFileInfo(path).fileName(), detection, override, false);
        // Where analysis quietly drops a selection that no longer fits, a measurement says
        // so: its noise would be measured around a sentence the user never chose.
        if (override && !selection_fits(*override, N)) throw Failure(OUTSIDE_SELECTION);
        if (!a.detected) {
            r.noise_note = NO_SENTENCE;
            return r;
        }

        // The edits are applied using the bounds in the original audio, and preview_analysis then
        // gives the bounds in the edited result. The two sets must not be mixed: the metrics below
        // need the mapped ones.
        const SharedSamples current = apply_silence(audio, a, edits);
        const Analysis mapped = preview_analysis(a, edits);
        // Updated before the noise is measured, so a failure there still leaves the edited peak
        // and its band in the record.
        r.peak = peak_of(*current);
        r.band = peak_band(r.peak);

        const OutsideMetrics m = outside_metrics(*current, mapped.start, mapped.end, audio->rate);
        record_outside(r, m, mapped, true, outside);
    } catch (...) {
        r.noise_note =
            QStringLiteral("Noise measurement unavailable: ") + error_message(std::current_exception());
    }
    return r;
}

// ---------------------------------------------------------------------------------------

void JobQueue::push(MeasurementJob job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push(std::move(job));
    }
    // Notified after the lock is released, so the woken thread does not at once block on the
    // mutex.
    arrived_.notify_one();
}

std::optional<MeasurementJob> JobQueue::take(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before waiting and after each wake-up, so a job pushed earlier is
    // not missed and a spurious wake-up does not end the wait. An empty result means the timeout
    // passed with no job.
    if (!arrived_.wait_for(lock, timeout, [&] { return !jobs_.empty(); })) return std::nullopt;
    // top() is const; the job leaves the queue right after, so moving from it is safe.
    MeasurementJob job = std::move(const_cast<MeasurementJob&>(jobs_.top()));
    jobs_.pop();
    return job;
}

// The count may be out of date as soon as the lock is released, so it suits display better than
// decisions.
std::size_t JobQueue::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.size();
}

void run_library_worker(const std::shared_ptr<LibraryChannel>& channel, const MeasureFunction& measure) {
    LibraryChannel& ch = *channel;
    while (!ch.closed_event.is_set()) {
        // The timeout brings the loop back to its closed_event test even when no jobs arrive.
        std::optional<MeasurementJob> job = ch.jobs.take(WORKER_WAIT);
        if (!job) continue;

        MeasurementEvent event{job->index, job->revision, std::monostate{}};
        // The stop flag skips only jobs of scan priority; others are still measured. A skipped job
        // also sends its event, with the empty std::monostate result, so the receiver can account
        // for it.
        if (!(job->priority == SCAN_PRIORITY && ch.stop_event.is_set())) {
            try {
                const MeasurementSnapshot& s = job->snapshot;
                event.result =
                    measure ? measure(job->path, s)
                            : measure_recording(job->path, s.analysis, s.override, s.edits, s.detection);
            } catch (...) {
                // An exception becomes this job's result, so one bad recording does not end the
                // worker.
                event.result = error_record(error_message(std::current_exception()));
            }
        }
        // Retries until the event is accepted, and drops it only once the channel is closed.
        // Closing does not interrupt a measurement already running; it takes effect here or at the
        // top of the loop.
        while (!ch.events.offer(event, WORKER_WAIT))
            if (ch.closed_event.is_set()) return;
    }
}

void start_library_worker(std::shared_ptr<LibraryChannel> channel, MeasureFunction measure) {
    // Registered by its closed flag: the program's exit then ends the loop rather than
    // merely skipping the scan.
    std::shared_ptr<StopFlag> closed(channel, &channel->closed_event);
    // The flag's pointer shares ownership of the whole channel, so it had to be made before
    // channel is moved into the lambda. The lambda holds its own reference, which keeps the
    // channel alive while the worker runs.
    start_worker(std::move(closed), [channel = std::move(channel), measure = std::move(measure)] {
        run_library_worker(channel, measure);
    });
}

} // namespace pelmora
