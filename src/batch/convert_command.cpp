/*
 * Runs the convert command: it checks the arguments, plans the copies from the source folder to
 * the destination, makes them on worker threads and prints one JSON line per file, then a line of
 * totals. All that can refuse the whole run comes before the first copy and ends with status 2.
 * After that, a file that fails is reported and counted and the others go on.
 */
#include "batch/convert_command.h"

#include "batch/batch_common.h"
#include "batch/batch_help.h"
#include "batch/json_line.h"
#include "core/convert.h"
#include "core/files.h"
#include "core/wav_io.h"

#include <QFileInfo>

namespace pelmora {

int convert_command(const QStringList& args, std::FILE* out, std::FILE* err) {
    const QString usage = command_usage(QStringLiteral("convert"));
    // Exactly two positional arguments are required, so arguments[0] and arguments[1] exist below.
    const auto line = parse_command_line(
        args, folder_run_options() + QStringList{QStringLiteral("--rate"), QStringLiteral("--mono")}, usage,
        err, 2);
    if (!line) return 2;
    ConvertOptions options;
    options.mono = line->mono;
    // Without --rate the map has no entry, and options.rate keeps its default.
    if (const auto rate = line->options.find(QStringLiteral("--rate")); rate != line->options.end()) {
        bool ok = false;
        options.rate = rate->second.toInt(&ok);
        if (!ok || options.rate < MIN_CONVERT_RATE || options.rate > MAX_CONVERT_RATE) {
            print_line(err,
                       QStringLiteral("The rate must be a whole number of hertz from 1,000 to 768,000."));
            print_line(err, usage);
            return 2;
        }
    }

    ConvertPlan plan;
    // Declared outside the try block so that it lives until the function returns.
    std::shared_ptr<FolderHandle> dest; // holds the folder's lock for the run
    const std::optional<QString> source = command_folder(line->arguments[0], err);
    if (!source) return 2;
    try {
        plan = plan_conversion(*source, line->arguments[1]);
        // Said before the destination is opened, so it is printed even if opening fails.
        if (const QString s = not_read_sentence(plan.skipped); !s.isEmpty()) print_line(err, s);
        dest = open_convert_folder(plan);
    } catch (const Failure& f) {
        print_line(err, f.text());
        return 2;
    }

    ProgressLine progress(err, out, ProgressLine::mode_for(line->progress, err), QStringLiteral("Converting"),
                          qsizetype(plan.items.size()));
    int converted = 0, kept = 0;
    QStringList errors;
    // Not set anywhere in this function.
    StopFlag never;
    // The callback changes plain counters and print_line keeps unlocked records, so calls must not
    // overlap.
    convert_folder(
        plan, *dest, options, line->jobs > 0 ? line->jobs : default_jobs(), never,
        [&](qsizetype i, ConvertResult&& r) {
            const ConvertPlan::Item& item = plan.items[std::size_t(i)];
            const QString name = QFileInfo(item.path).fileName();
            JsonLine json;
            json.field("name", name).field("output", QDir(plan.dest).filePath(item.output_name));
            if (const QString* error = std::get_if<QString>(&r)) {
                errors.append(name + QStringLiteral(": ") + *error);
                json.field("error", *error);
            } else if (const Converted& c = std::get<Converted>(r); c.kept) {
                // A kept file is not an error: a run in which all files are kept ends with 0.
                ++kept;
                json.field("status", "kept");
            } else {
                ++converted;
                json.field("from", c.from)
                    .field("rate", c.rate)
                    .field("channels", c.channels)
                    .field("frames", c.frames)
                    .field("clipped", c.clipped)
                    .field("status", "converted");
            }
            print_line(out, json.text());
        },
        &progress);
    progress.before_output();
    print_line(out,
               JsonLine().field("converted", converted).field("kept", kept).field("errors", errors).text());
    progress.finish();
    // Comes last because it looks back over all the lines printed, the totals included.
    return finish_output(out, err, errors.isEmpty() ? 0 : 1);
}

} // namespace pelmora
