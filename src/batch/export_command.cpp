#include "batch/export_command.h"

#include <cmath>

#include "batch/batch_common.h"
#include "batch/batch_help.h"
#include "batch/json_line.h"
#include "core/export_run.h"
#include "core/files.h"
#include "core/folder_listing.h"
#include "core/saved_review.h"
#include "core/silence.h"

#include <QFileInfo>

#include <algorithm>

namespace pelmora {

namespace {

QString record_json(const ExportRecord& record) {
    JsonLine json;
    std::vector<RecordField> fields = record_fields(record);
    for (RecordField& f : shape_fields(record))
        fields.push_back(std::move(f));
    for (const RecordField& f : fields) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    json.null_field(f.name);
                else
                    json.field(f.name, v);
            },
            f.value);
    }
    return json.text();
}

// One recording of the folder with its saved work put back, or why it could not be read.
struct Reviewed {
    Analysis analysis;
    // Set only when the restored work holds at least one edit, so an empty map never reaches an
    // export job.
    std::optional<EditsMap> edits;
    RestoreOutcome outcome = RestoreOutcome::Nothing;
};
using ReviewedResult = std::variant<Reviewed, QString>;

// The saved review of the folder, as the application left it; a file that cannot be used
// is set aside with a sentence on `err`, and the run goes on without it.
SavedReview folder_review(const QString& folder, std::FILE* err) {
    LoadedReview loaded = load_review(review_store_path(folder), folder);
    if (!loaded.refused.isEmpty()) print_line(err, loaded.refused);
    // A plain return would copy the review, since a member of a local variable is not moved by
    // itself.
    return std::move(loaded.review);
}

} // namespace

int export_command(const QStringList& args, std::FILE* out, std::FILE* err) {
    const QString usage = command_usage(QStringLiteral("export"));
    const auto line = parse_command_line(
        args,
        folder_run_options() + QStringList{QStringLiteral("--no-review"), QStringLiteral("--trim"),
                                           QStringLiteral("--rate"), QStringLiteral("--mono")},
        usage, err);
    if (!line) return 2;
    ProcessOptions shape;
    shape.format.trimmed = line->trim;
    shape.format.mono = line->mono;
    if (const auto rate = line->options.find(QStringLiteral("--rate")); rate != line->options.end()) {
        bool ok = false;
        shape.format.rate = rate->second.toInt(&ok);
        if (!ok || shape.format.rate == 0 || !is_export_rate(shape.format.rate)) {
            print_line(err, QStringLiteral("The sample rate must be %1.").arg(export_rates_text()));
            print_line(err, usage);
            return 2;
        }
    }

    const auto found = list_folder(*line, err);
    if (!found) return 2;
    const FolderListing& listing = *found;
    std::shared_ptr<FolderHandle> output; // holds the folder's export lock for the run
    try {
        output = open_output_folder(prepare_output_folder(listing.folder, listing.folder));
    } catch (const Failure& f) {
        print_line(err, f.text());
        return 2;
    }

    const SavedReview saved = line->no_review ? SavedReview{} : folder_review(listing.folder, err);
    const ProgressLine::Mode progress_mode = ProgressLine::mode_for(line->progress, err);
    int restored = 0;
    QStringList set_aside;
    QStringList unfit;
    // One donor cache for the run's workers: a donor shared by many recordings is read once.
    DonorCache donors;
    // Each recording is exported as soon as its analysis and all before it are in, so only
    // the analyses the workers have run ahead are held, not one per file of the folder.
    qsizetype exported_or_failed = 0;
    QString current_name; // the recording being exported, for its error line
    ExportObserver observer;
    observer.processed = [&](int, const ExportRecord& record) {
        print_line(out, record_json(record));
        ++exported_or_failed;
    };
    observer.failed = [&](int, const QString& text) {
        print_line(out, JsonLine().field("name", current_name).field("error", text).text());
        ++exported_or_failed;
    };
    StopFlag never;
    ExportSummary summary;
    try {
        ProgressLine analysing(err, out, progress_mode, QStringLiteral("Analysing"), listing.paths.size());
        const DetectionSettings detection = line->detection;
        summary = run_export_streamed(
            [&](const ExportSink& sink) {
                run_in_order<ReviewedResult>(
                    listing.paths.size(),
                    [&](qsizetype i) -> ReviewedResult {
                        try {
                            const QString& path = listing.paths[i];
                            const auto entry = saved.recordings.constFind(QFileInfo(path).fileName());
                            ReviewedRecording got = review_recording(
                                path, detection, entry == saved.recordings.cend() ? nullptr : &entry.value(),
                                &donors);
                            Reviewed r{std::move(got.analysis), std::nullopt, got.restore.outcome};
                            if (got.restore.work && !got.restore.work->edits.empty())
                                r.edits = got.restore.work->edits;
                            return r;
                        } catch (const std::exception& e) {
                            return failure_text(e);
                        }
                    },
                    [&](qsizetype i, ReviewedResult&& r) {
                        // Lines come in row order: an unreadable recording prints where its row is.
                        if (const QString* error = std::get_if<QString>(&r)) {
                            const UnreadableRow u{int(i), QFileInfo(listing.paths[i]).fileName(), *error};
                            print_line(out, JsonLine().field("name", u.name).field("error", u.text).text());
                            sink.unreadable(u);
                            return;
                        }
                        Reviewed& done = std::get<Reviewed>(r);
                        if (done.outcome == RestoreOutcome::Restored) ++restored;
                        if (done.outcome == RestoreOutcome::SetAside) set_aside.append(done.analysis.name);
                        if (done.outcome == RestoreOutcome::Unfit) unfit.append(done.analysis.name);
                        current_name = done.analysis.name;
                        sink.job({int(i), listing.paths[i], std::move(done.analysis), std::move(done.edits)});
                    },
                    run_options(*line, &analysing));
            },
            *output, never, observer, shape);
    } catch (const Failure& f) {
        print_line(err, f.text());
        return 2;
    }
    if (!unfit.isEmpty()) print_line(err, unfit_summary(unfit));
    // The copies were made as the analyses came in; this line counts them.
    ProgressLine exporting(err, out, progress_mode, QStringLiteral("Exporting"), exported_or_failed);
    exporting.report(exported_or_failed);
    exporting.before_output();
    JsonLine last;
    last.field("exported", summary.exported)
        .field("notices", summary.notices)
        .field("errors", summary.errors);
    // Only the first lines of a huge run are listed; how many more there are is said,
    // and the report in the output folder has them all.
    const qint64 notices_left_out = summary.notice_count - summary.notices.size();
    const qint64 errors_left_out = summary.error_count - summary.errors.size();
    if (notices_left_out > 0) last.field("notices_left_out", notices_left_out);
    if (errors_left_out > 0) last.field("errors_left_out", errors_left_out);
    print_line(out, last.field("restored", restored).field("set_aside", set_aside).text());
    exporting.finish();
    return finish_output(out, err, summary.error_count == 0 ? 0 : 1);
}

int review_command(const QStringList& args, std::FILE* out, std::FILE* err) {
    const auto line = parse_command_line(args, {}, command_usage(QStringLiteral("review")), err);
    if (!line) return 2;
    const auto folder = command_folder(line->target, err);
    if (!folder) return 2;
    const LoadedReview loaded = load_review(review_store_path(*folder), *folder);
    if (!loaded.refused.isEmpty()) {
        print_line(err, loaded.refused);
        return 2;
    }
    for (auto it = loaded.review.recordings.cbegin(); it != loaded.review.recordings.cend(); ++it) {
        const SavedRecording& r = it.value();
        QStringList tones;
        for (const SavedRoomTone& t : r.room_tone)
            tones.append(JsonLine()
                             .field("side", side_name(t.side))
                             .field("start", t.start)
                             .field("end", t.end)
                             .field("donor", t.donor)
                             .field("donor_start", t.donor_start)
                             .field("donor_end", t.donor_end)
                             .field("donor_identity", t.donor_identity)
                             .text());
        JsonLine json;
        json.field("name", it.key()).field("identity", r.identity);
        if (r.selection)
            json.raw_field("selection",
                           QStringLiteral("[%1,%2]").arg(r.selection->first).arg(r.selection->second));
        else
            json.null_field("selection");
        json.field("confirmed", r.confirmed)
            .raw_field("room_tone", QLatin1Char('[') + tones.join(QLatin1Char(',')) + QLatin1Char(']'))
            .field("saved", r.saved.toUTC().toString(Qt::ISODate));
        print_line(out, json.text());
    }
    // As every command: lines lost on a full disk or a closed output are not a success.
    return finish_output(out, err, 0);
}

int room_tone_command(const QStringList& args, std::FILE* out, std::FILE* err) {
    const QString usage = command_usage(QStringLiteral("room-tone"));
    const auto line = parse_command_line(args, {QStringLiteral("--side")}, usage, err);
    if (!line) return 2;
    const auto side = line->options.find(QStringLiteral("--side"));
    if (side == line->options.end()) {
        print_line(err, QStringLiteral("--side is required."));
        print_line(err, usage);
        return 2;
    }
    try {
        const Analysis a = analyze(line->target, line->detection);
        // An unknown side is refused after the analysis, as the search itself would.
        const std::optional<Side> chosen = side_named(side->second);
        if (!chosen) throw Failure(QStringLiteral("Choose the left or right silence region."));
        const SilenceEdit e =
            choose_silence(line->target, a, *chosen, std::nullopt, nullptr, {}, line->detection);
        // How the section's level compares with the recording's own room (clicks left out).
        const double room = std::round(room_level(read_audio(line->target), a.start, a.end) * 10.0) / 10.0;
        const double level = std::round(section_level(e.samples(), 0, e.samples().frames()) * 10.0) / 10.0;
        print_line(out, JsonLine()
                            .field("side", side_name(e.side()))
                            .field("start", e.start())
                            .field("end", e.end())
                            .field("donor", e.donor())
                            .field("donor_start", e.donor_start())
                            .field("donor_end", e.donor_end())
                            .field("rate", e.rate())
                            .field("frames", e.samples().frames())
                            .field("description", e.description())
                            .field("source_digest", e.source_digest())
                            .field("room_level", room)
                            .field("section_level", level)
                            .raw_field("level_note", e.level_sentence().isEmpty()
                                                         ? QStringLiteral("null")
                                                         : JsonLine::quoted(e.level_sentence()))
                            .text());
    } catch (const NoDonorFound& f) {
        // A search that found nothing, as a folder command with a failed recording.
        print_line(err, f.text());
        return 1;
    } catch (const Failure& f) {
        print_line(err, f.text());
        return 2;
    }
    return finish_output(out, err, 0);
}

} // namespace pelmora
