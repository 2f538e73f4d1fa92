#include "batch/export_command.h"

#include "batch/batch_common.h"
#include "batch/batch_help.h"
#include "batch/json_line.h"
#include "core/export_run.h"
#include "core/folder_listing.h"
#include "core/silence.h"

#include <QFileInfo>

#include <climits>

namespace pelmora {

namespace {

QString record_json(const ExportRecord& record) {
    JsonLine json;
    for (const RecordField& f : record_fields(record)) {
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

} // namespace

int export_command(const QStringList& args, std::FILE* out, std::FILE* err) {
    const auto line =
        parse_command_line(args, folder_run_options(), command_usage(QStringLiteral("export")), err);
    if (!line) return 2;

    const auto found = list_folder(*line, err);
    if (!found) return 2;
    const FolderListing& listing = *found;
    std::shared_ptr<FolderHandle> output; // holds the folder's export lock for the run
    try {
        output = open_output_folder(prepare_output_folder(line->target, listing.folder));
    } catch (const Failure& f) {
        print_line(err, f.text());
        return 2;
    }

    const ProgressLine::Mode progress_mode = ProgressLine::mode_for(line->progress, err);
    std::vector<ExportJob> jobs;
    std::vector<UnreadableRow> unreadable;
    {
        ProgressLine analysing(err, out, progress_mode, QStringLiteral("Analysing"), listing.paths.size());
        analyze_in_order(
            listing.paths, line->detection,
            [&](qsizetype i, AnalysisResult&& r) {
                if (const QString* error = std::get_if<QString>(&r))
                    unreadable.push_back({int(i), QFileInfo(listing.paths[i]).fileName(), *error});
                else
                    jobs.push_back(
                        {int(i), listing.paths[i], std::get<Analysis>(std::move(r)), std::nullopt});
            },
            run_options(*line, &analysing));
    }
    // Copies are written one at a time; this line counts them.
    ProgressLine exporting(err, out, progress_mode, QStringLiteral("Exporting"), qsizetype(jobs.size()));
    qsizetype exported_or_failed = 0;

    // Lines come in row order: an unreadable recording prints where its row would be.
    std::size_t next_unreadable = 0;
    auto print_unreadable_before = [&](int key) {
        for (; next_unreadable < unreadable.size() && unreadable[next_unreadable].key < key;
             ++next_unreadable) {
            const UnreadableRow& u = unreadable[next_unreadable];
            print_line(out, JsonLine().field("name", u.name).field("error", u.text).text());
        }
    };
    std::map<int, QString> names;
    for (const ExportJob& j : jobs)
        names[j.key] = j.analysis.name;
    ExportObserver observer;
    observer.processed = [&](int key, const ExportRecord& record) {
        exporting.before_output();
        print_unreadable_before(key);
        print_line(out, record_json(record));
        exporting.report(++exported_or_failed);
    };
    observer.failed = [&](int key, const QString& text) {
        exporting.before_output();
        print_unreadable_before(key);
        print_line(out, JsonLine().field("name", names[key]).field("error", text).text());
        exporting.report(++exported_or_failed);
    };
    StopFlag never;
    ExportSummary summary;
    try {
        summary = run_export(jobs, unreadable, *output, never, observer);
    } catch (const Failure& f) {
        exporting.before_output();
        print_line(err, f.text());
        return 2;
    }
    exporting.before_output();
    print_unreadable_before(INT_MAX);
    print_line(out, JsonLine()
                        .field("exported", summary.exported)
                        .field("notices", summary.notices)
                        .field("errors", summary.errors)
                        .text());
    exporting.finish();
    return finish_output(out, err, summary.errors.isEmpty() ? 0 : 1);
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
        const Analysis a = analyze(line->target, line->detection.sensitivity, line->detection.padding_ms);
        const SilenceEdit e = choose_silence(line->target, a, side->second, std::nullopt, nullptr, {},
                                             line->detection.sensitivity, line->detection.padding_ms);
        print_line(out, JsonLine()
                            .field("side", e.side())
                            .field("start", e.start())
                            .field("end", e.end())
                            .field("donor", e.donor())
                            .field("donor_start", e.donor_start())
                            .field("donor_end", e.donor_end())
                            .field("rate", e.rate())
                            .field("frames", e.samples().frames())
                            .field("description", e.description())
                            .field("source_digest", e.source_digest())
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
