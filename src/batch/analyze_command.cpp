/*
 * Turns a folder argument into one JSON line per recording. Parsing and listing come first and end
 * the run with status 2 before anything goes to `out`. Each result then reaches a callback that
 * prints it, and a recording that fails still gets its line while its failure is kept for the exit
 * status.
 */
#include "batch/analyze_command.h"

#include "batch/batch_common.h"
#include "batch/batch_help.h"
#include "batch/json_line.h"
#include "core/folder_listing.h"
#include "core/review.h"

#include <QFileInfo>

namespace pelmora {

int analyze_command(const QStringList& args, std::FILE* out, std::FILE* err) {
    const auto line =
        parse_command_line(args, folder_run_options(), command_usage(QStringLiteral("analyze")), err);
    if (!line) return 2;

    const auto found = list_folder(*line, err);
    // list_folder has already printed the reason to `err`; a margin that check_margin refuses ends
    // here too.
    if (!found) return 2;
    const FolderListing& listing = *found;

    bool any_failed = false;
    ProgressLine progress(err, out, ProgressLine::mode_for(line->progress, err), QStringLiteral("Analysing"),
                          listing.paths.size());
    analyze_in_order(
        listing.paths, line->detection,
        [&](qsizetype i, AnalysisResult&& r) {
            const QString& path = listing.paths[i];
            JsonLine json;
            // The key is the position in the listing as text, so the first recording has "0".
            json.field("key", QString::number(i)).field("path", path);
            if (const QString* error = std::get_if<QString>(&r)) {
                any_failed = true;
                // Without an Analysis the name comes from the path, and the measured fields are
                // absent rather than zero.
                json.field("name", QFileInfo(path).fileName()).field("error", *error);
            } else {
                const Analysis& a = std::get<Analysis>(r);
                json.field("name", a.name)
                    .field("duration", a.duration)
                    .field("rate", a.rate)
                    .field("channels", a.channels)
                    .field("start", a.start)
                    .field("end", a.end)
                    .field("peak", a.peak)
                    .field("file_peak", a.file_peak)
                    .field("noise_rms", a.noise_rms)
                    .field("note", a.note)
                    .field("detected", a.detected)
                    .field("review", a.review)
                    .field("reasons", review_reasons(a))
                    .field("eligible", volume_eligible(a))
                    .field("target", target_range(a))
                    .field("action", action(a));
            }
            print_line(out, json.text());
        },
        run_options(*line, &progress));
    progress.finish();
    // One failed recording among ten gives 1; if `out` also refused every line, finish_output
    // raises that to 2.
    return finish_output(out, err, any_failed ? 1 : 0);
}

} // namespace pelmora
