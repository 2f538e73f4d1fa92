#include "app/review_jobs.h"

#include "app/app_texts.h"
#include "app/tr.h"
#include "core/audio_core.h"
#include "core/convert.h"
#include "core/core_text.h"
#include "core/cpu_count.h"
#include "core/export_run.h"
#include "core/files.h"
#include "core/numeric.h"
#include "core/saved_review.h"
#include "core/silence.h"
#include "core/text_format.h"

#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace pelmora {

namespace {

constexpr int DETAILS_SHOWN = 7;

// One recording of an analysis run. Saved review work is put back here, where the samples
// are at hand: only recordings with saved work are hashed to see whether they are still the
// audio that work was made on.
AppEvent analyse_one(RowKey key, const QString& path, const DetectionSettings& detection,
                     const SavedReview& saved, DonorCache& donors, ReadBudget& budget) {
    try {
        const auto entry = saved.recordings.constFind(QFileInfo(path).fileName());
        const SavedRecording* work = entry == saved.recordings.cend() ? nullptr : &entry.value();
        // Only a recording with saved work is held whole (and so counts against the
        // budget); every other one is streamed in blocks.
        const qint64 bytes = needs_samples(work) ? QFileInfo(path).size() : 0;
        budget.acquire(bytes);
        struct Release {
            ReadBudget& budget;
            qint64 bytes;
            ~Release() { budget.release(bytes); }
        } release{budget, bytes};
        ReviewedRecording r = review_recording(path, detection, work, &donors);
        return AnalysisEvent{
            key, path, std::move(r.analysis), r.identity, r.restore.outcome, std::move(r.restore.work)};
    } catch (const std::exception& e) {
        return ErrorEvent{key, path, failure_text(e)};
    } catch (...) {
        return ErrorEvent{key, path, unexpected_failure()};
    }
}

// The analysis run's body. Runs on a worker thread with copies of everything it reads; it
// shares only the stop flag and the event queue with the session. Recordings are read and
// detected on one thread per core, as the batch command does, and posted in file order.
void run_analysis(std::shared_ptr<StopFlag> stop, std::shared_ptr<EventQueue<AppEvent>> events,
                  const PathList files, DetectionSettings detection, SavedReview saved,
                  std::optional<ReviewStore::Load> load, std::function<void(qsizetype)> probe,
                  std::uint64_t run, QString folder, SkippedEntries skipped) {
    // The saved file is read here, never on the GUI thread: it may be large, or be
    // something else than a file. The store takes it before the first row arrives.
    if (load) {
        LoadedReview loaded = load->run();
        saved = loaded.review;
        events->post(ReviewReadEvent{load->folder_epoch, std::move(loaded)});
    }
    // `files` is const: the workers read it at once, and a non-const access would detach
    // the list the window still shares with it, from two threads at a time.
    const int workers = default_workers();
    DonorCache donors;
    ReadBudget budget;
    bool stopped = false;
    QStringList refused;
    run_ordered<std::optional<AppEvent>>(
        files.size(),
        [&](qsizetype i) -> std::optional<AppEvent> {
            if (probe) probe(i);
            if (stop->is_set()) return std::nullopt;
            return analyse_one(RowKey(i), files[i], detection, saved, donors, budget);
        },
        [&](qsizetype, std::optional<AppEvent>&& e) {
            // Once one recording was skipped the rest go too: the table has no gaps.
            stopped = stopped || !e;
            if (stopped) return;
            if (const auto* failed = std::get_if<ErrorEvent>(&*e)) refused.append(failed->path);
            events->post(std::move(*e));
        },
        workers);
    // What the failed rows are, for the notice of recordings to convert: their headers
    // are read here, never on the GUI thread, which a folder of tens of thousands of
    // refused files would freeze. Only rows the table shows are read, stopped run or not.
    std::vector<std::pair<QString, int>> kinds;
    try {
        kinds = convertible_kinds(refused, skipped);
    } catch (...) {
        // Only the notice is lost; each row already says why its file was not read.
    }
    events->post(KindsCountedEvent{run, std::move(folder), std::move(kinds)});
    events->post(ScanDoneEvent{stop->is_set(), detection});
}

// The count that picks a plural form: Qt takes an int, and a count past its range is
// plural in every language.
int plural_count(qint64 count) {
    return int(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

// "1 error", "3 errors": the language's plural form for the count, with the count
// written as every number of the product is ("12,345"). `text` is a numerus text
// with %1 where the count goes.
QString counted(qint64 count, const char* text) {
    return Tr::tr(text, nullptr, plural_count(count)).arg(grouped(count));
}

// A line of the export's summary in the window's language; the report keeps the English.
QString shown_line(const SummaryLine& line) {
    const QString sentence = line.filled(core_text(line.sentence));
    if (line.names_itself) return sentence;
    return line.name.isEmpty() ? sentence : Tr::tr("%1: %2").arg(line.name, sentence);
}

bool is_row(const AppEvent& e) {
    return std::holds_alternative<AnalysisEvent>(e) || std::holds_alternative<ErrorEvent>(e);
}

} // namespace

ReviewJobs::ReviewJobs(RecordingSession& session, ReviewStore& store, QObject* parent)
    : QObject(parent), session_(session), store_(store),
      channel_(this, std::chrono::milliseconds(POLL_INTERVAL_MS), MAX_EVENTS_PER_POLL,
               [this](std::vector<AppEvent>& batch) { handle_batch(batch); }) {}

ReviewJobs::~ReviewJobs() {
    // A job still running when the session goes away has nobody to report to.
    channel_.stop();
}

void ReviewJobs::set_busy(bool value) {
    busy_ = value;
    emit busyChanged(value);
}

void ReviewJobs::progress(int maximum) {
    maximum_ = maximum;
    emit progressRangeChanged(maximum_);
    emit progressChanged(completed_);
}

void ReviewJobs::message(MessageKind kind, const QString& title, const QString& text,
                         const QString& details) {
    emit messageRequested(kind, title, text, details);
}

void ReviewJobs::handle_batch(std::vector<AppEvent>& batch) {
    const bool was_busy = busy_;
    // A run's rows reach the views a batch at a time; anything else is handled after the
    // rows before it are in.
    const auto visit = [this](const AppEvent& e) { std::visit([this](const auto& m) { handle(m); }, e); };
    for (std::size_t i = 0; i < batch.size();) {
        if (!is_row(batch[i])) {
            visit(batch[i++]);
            continue;
        }
        const RecordingSession::Batch rows(session_);
        for (; i < batch.size() && is_row(batch[i]); ++i)
            visit(batch[i]);
    }
    emit progressChanged(completed_);
    if (was_busy && !busy_) emit jobEnded();
}

// ---------------------------------------------------------------------------------------
// Analysis

void ReviewJobs::analyze(const FolderListing& listing, const QStringList& notes) {
    if (busy_) return;
    session_.begin_run();
    // The previous folder's work is written before this one's is read.
    notes_ = notes + store_.open(listing.folder);
    restored_ = 0;
    room_tone_left_out_ = 0;
    set_aside_.clear();
    unfit_.clear();
    source_ = listing.folder;
    kinds_.clear();
    const std::uint64_t run = ++run_;
    output_.reset();
    completed_ = 0;
    const std::shared_ptr<StopFlag> stop = channel_.next_job();
    set_busy(true);
    progress(int(listing.paths.size()));
    emit statusChanged(Tr::tr("Finding sentences in %1 recordings…", nullptr, int(listing.paths.size()))
                           .arg(grouped(listing.paths.size())));
    start_worker(stop, [stop, events = channel_.queue(), files = listing.paths,
                        detection = session_.detection(), saved = store_.review(), load = store_.load(),
                        probe = probe_, run, folder = listing.folder, skipped = listing.skipped]() mutable {
        run_analysis(stop, events, files, detection, std::move(saved), std::move(load), std::move(probe), run,
                     std::move(folder), std::move(skipped));
    });
}

void ReviewJobs::handle(const AnalysisEvent& e) {
    session_.add_row(e.key, e.path, e.analysis, e.identity);
    // Saved work comes back as it was saved; work made on audio that changed since is
    // not this recording's any more.
    EditSnapshot work{std::nullopt, EditsMap(), std::nullopt, false};
    if (e.restored) {
        work.edits = e.restored->edits;
        work.selection = e.restored->selection;
        work.confirmed = e.restored->confirmed;
        room_tone_left_out_ += e.restored->room_tone_left_out;
        restored_ += 1;
    }
    if (e.outcome == RestoreOutcome::SetAside) set_aside_.append(QFileInfo(e.path).fileName());
    if (e.outcome == RestoreOutcome::Unfit) unfit_.append(QFileInfo(e.path).fileName());
    if (e.outcome != RestoreOutcome::Nothing)
        session_.put_back(e.path, work.selection, work.confirmed, work.edits);
    completed_ += 1;
    emit recordingAnalysed(e.path, e.analysis, !work.edits.empty());
}

void ReviewJobs::handle(const ReviewReadEvent& e) {
    const QString refused = store_.adopt(e.folder_epoch, e.loaded);
    if (!refused.isEmpty()) notes_.prepend(refused);
}

void ReviewJobs::handle(const ErrorEvent& e) {
    session_.add_failed_row(e.key, e.path, e.text);
    completed_ += 1;
}

void ReviewJobs::handle(const ScanDoneEvent& e) {
    set_busy(false);
    // Each worker read thousands of recordings; what they freed goes back to the system.
    release_free_memory();
    // Whole sentences, one per case, so that a translation can order its words freely.
    const QString analysed = grouped(qint64(session_.analysed_count()));
    QString text =
        session_.failed_count() == 0
            ? Tr::tr("%1 analyzed · %2 · drag the waveform handles to refine a sentence.")
                  .arg(analysed, shown_detection(e.detection))
            : Tr::tr(
                  "%1 analyzed · %2 could not be read · %3 · drag the waveform handles to refine a sentence.")
                  .arg(analysed, grouped(qint64(session_.failed_count())), shown_detection(e.detection));
    if (e.stopped) text = Tr::tr("Stopped · %1").arg(text);
    QStringList notes = notes_;
    const QString restored =
        restore_summary(restored_, set_aside_, room_tone_left_out_, store_.review().latest());
    if (!restored.isEmpty()) notes.append(restored + QLatin1Char('.'));
    const QString unfit = shown_unfit_summary(unfit_);
    if (!unfit.isEmpty()) notes.append(unfit);
    if (!notes.isEmpty()) text += QLatin1Char(' ') + notes.join(QLatin1Char(' '));
    emit statusChanged(text);
    emit analysisDone();
}

// ---------------------------------------------------------------------------------------
// Export

void ReviewJobs::export_copies(const QString& folder_text, const ExportFormat& format) {
    if (busy_ || session_.analysed_count() == 0 || !source_) return;

    QString out;
    std::shared_ptr<FolderHandle> out_folder; // holds the folder's export lock until the worker ends
    try {
        out = prepare_output_folder(folder_text, *source_);
        out_folder = open_output_folder(out);
    } catch (const Failure& f) {
        message(MessageKind::Warning, Tr::tr("Cannot export"), core_text(f.text()));
        return;
    }

    output_ = out;
    // The worker gets its own copies: analyses and edits are values, and the session
    // stays busy until the run ends, so nothing here changes under it.
    std::vector<ExportJob> jobs;
    std::vector<UnreadableRow> unreadable;
    for (const auto& [key, row] : session_.rows()) {
        if (!row.analysis) {
            unreadable.push_back({key, QFileInfo(row.path).fileName(), row.error});
            continue;
        }
        const EditsMap& edits = session_.state(row.path).edits;
        jobs.push_back(
            {key, row.path, *row.analysis, edits.empty() ? std::nullopt : std::optional<EditsMap>(edits)});
    }

    const std::shared_ptr<StopFlag> stop = channel_.next_job();
    set_busy(true);
    completed_ = 0;
    progress(int(jobs.size()));
    emit statusChanged(
        Tr::tr("Exporting %1 copies…", nullptr, int(jobs.size())).arg(grouped(qint64(jobs.size()))));

    start_worker(stop, [stop, events = channel_.queue(), jobs = std::move(jobs),
                        unreadable = std::move(unreadable), out_folder, format]() {
        try {
            ExportObserver observer;
            observer.processed = [&events](int key, const ExportRecord& r) {
                events->post(ProcessedEvent{key, r});
            };
            observer.failed = [&events](int key, const QString& text) {
                events->post(ProcessErrorEvent{key, text});
            };
            ProcessOptions options;
            options.format = format;
            const ExportSummary s = run_export(jobs, unreadable, *out_folder, *stop, observer, options);
            events->post(ExportDoneEvent{s.exported, s.notice_lines, s.error_lines, s.stopped, s.notice_count,
                                         s.error_count});
        } catch (const std::exception& e) {
            events->post(FatalEvent{failure_text(e)});
        } catch (...) {
            events->post(FatalEvent{unexpected_failure()});
        }
    });
}

void ReviewJobs::handle(const ProcessedEvent& e) {
    completed_ += 1;
    // The copy now holds the recording's review work.
    session_.set_exported(e.key, e.record);
}

void ReviewJobs::handle(const ProcessErrorEvent&) {
    completed_ += 1;
}

void ReviewJobs::handle(const FatalEvent& e) {
    set_busy(false);
    emit outputReady(output_.value_or(QString()));
    emit statusChanged(Tr::tr("Export interrupted. Inspect the output folder."));
    message(MessageKind::Critical, Tr::tr("Export interrupted"), core_text(e.text));
}

void ReviewJobs::handle(const ExportDoneEvent& e) {
    set_busy(false);
    emit outputReady(output_.value_or(QString()));
    // The bar stands full under the closing box, not where the last tick left it.
    emit progressChanged(maximum_);
    emit statusChanged(Tr::tr("%1 · %2 exported · %3 · %4")
                           .arg(e.stopped ? Tr::tr("Stopped") : Tr::tr("Complete"), grouped(e.exported),
                                counted(e.notice_count, QT_TRANSLATE_N_NOOP("pelmora::App", "%1 notice(s)")),
                                counted(e.error_count, QT_TRANSLATE_N_NOOP("pelmora::App", "%1 error(s)"))));
    QString text =
        Tr::tr("%1 recordings exported. Original recordings were preserved.", nullptr, int(e.exported))
            .arg(grouped(e.exported));
    if (!e.errors.empty())
        text = Tr::tr("%1 %2, listed first.")
                   .arg(text, counted(e.error_count, QT_TRANSLATE_N_NOOP("pelmora::App", "%1 error(s)")));
    text += QStringLiteral("\n\n");
    // Failures first: they are what the user must act on, and a long list of notices
    // would otherwise push them out of sight.
    QStringList details;
    for (const auto* lines : {&e.errors, &e.notices})
        for (const SummaryLine& line : *lines)
            details.append(shown_line(line));
    if (details.isEmpty()) {
        message(MessageKind::Information, Tr::tr("Export complete"),
                text + Tr::tr("Audio copies saved in the output folder. Export again to replace them."));
        return;
    }
    text += details.mid(0, DETAILS_SHOWN).join(QLatin1Char('\n'));
    if (details.size() > DETAILS_SHOWN) text += Tr::tr("\n\nOpen Show Details for all notices.");
    QString all = details.join(QLatin1Char('\n'));
    // A run of a huge folder hands over only its first lines; the report has every row.
    const qint64 left_out = e.notice_count + e.error_count - details.size();
    if (left_out > 0)
        all += QStringLiteral("\n\n") +
               Tr::tr("%1 more in %2 in the output folder.", nullptr, plural_count(left_out))
                   .arg(grouped(left_out), QString::fromLatin1(EXPORT_REPORT_NAME));
    message(MessageKind::Warning, Tr::tr("Export notices"), text, all);
}

// ---------------------------------------------------------------------------------------
// Room tone

void ReviewJobs::find_room_tone(const QString& path, Side side, SharedSamples target) {
    if (busy_ || path.isEmpty()) return;
    const RecordingState& state = session_.state(path);
    if (!state.analysis) return;
    std::optional<SilenceEdit> previous;
    if (const SilenceEdit* edit = state.edits.find(side)) previous = *edit;

    const std::shared_ptr<StopFlag> stop = channel_.next_job();
    set_busy(true);
    completed_ = 0;
    progress(0);
    emit statusChanged(Tr::tr("%1 · finding one continuous quiet section of at least 1 second…")
                           .arg(QFileInfo(path).fileName()));

    start_worker(stop, [stop, events = channel_.queue(), path, analysis = *state.analysis, side, previous,
                        detection = session_.detection(), target = std::move(target)]() {
        try {
            auto report = [&events](int current, int total) {
                if (current == 1 || current % 20 == 0) events->post(SilenceProgressEvent{current, total});
            };
            SilenceEdit edit = choose_silence(path, analysis, side, previous, stop.get(), report, detection,
                                              nullptr, target);
            events->post(SilenceReadyEvent{path, side, std::move(edit)});
        } catch (const std::exception& e) {
            events->post(SilenceErrorEvent{failure_text(e)});
        } catch (...) {
            events->post(SilenceErrorEvent{unexpected_failure()});
        }
    });
}

void ReviewJobs::handle(const SilenceProgressEvent& e) {
    emit statusChanged(Tr::tr("Finding clean room tone · checked %1 of %2 other recordings…")
                           .arg(grouped(e.current), grouped(e.total)));
}

void ReviewJobs::handle(const SilenceErrorEvent& e) {
    set_busy(false);
    completed_ = 0;
    progress(1);
    emit statusChanged(core_text(e.text));
    if (!channel_.stopping())
        message(MessageKind::Information, Tr::tr("Silence not replaced"), core_text(e.text));
}

void ReviewJobs::handle(const SilenceReadyEvent& e) {
    set_busy(false);
    completed_ = 1;
    progress(1);
    if (channel_.stopping()) {
        emit statusChanged(Tr::tr("Silence replacement cancelled. No changes were made."));
        return;
    }
    emit roomToneFound(e.path, e.side, e.edit);
}

} // namespace pelmora
