/*
 * Measures every audio file that the folder listing yields and prints one JSON line for each. The
 * listed paths go through `run_in_order`, whose work callback turns each file into either a
 * measurement or an error record. The second callback receives these outcomes in listing order,
 * prints them and notes whether one was an error. That note decides the exit status once the run
 * is over.
 */
#include "batch/measure_command.h"

#include "batch/batch_common.h"
#include "batch/batch_help.h"
#include "batch/json_line.h"
#include "core/folder_listing.h"
#include "core/volume_scan.h"

#include <QFileInfo>

#include <variant>

namespace pelmora {

namespace {

struct Measured {
    MeasurementRecord record;
    std::optional<OutsideMetrics> outside;
};
using Outcome = std::variant<Measured, ErrorRecord>;

// Writes null for an empty value, so the key stays on the line either way.
template <typename T> void optional_field(JsonLine& json, const char* name, const std::optional<T>& value) {
    if (value)
        json.field(name, *value);
    else
        json.null_field(name);
}

// Returns finished JSON text, either an object or the bare word null, so the caller must add it
// with `raw_field`; `field` would write it as a quoted string.
QString outside_json(const std::optional<OutsideMetrics>& m) {
    if (!m) return QStringLiteral("null");
    JsonLine json;
    optional_field(json, "peak", m->peak);
    optional_field(json, "average", m->average);
    optional_field(json, "mean_absolute", m->mean_absolute);
    optional_field(json, "raw_peak", m->raw_peak);
    json.field("ignored_clicks", m->ignored_clicks);
    return json.text();
}

QString line_for(const QString& path, const Outcome& outcome) {
    JsonLine json;
    json.field("name", QFileInfo(path).fileName()).field("path", path);
    // A failed file ends here with a shorter line: it has no `source_peak`, `edited`, `noise_band`
    // or `outside` key.
    if (const auto* e = std::get_if<ErrorRecord>(&outcome)) {
        optional_field(json, "peak", e->peak);
        json.field("error", e->error).field("band", e->band);
        optional_field(json, "noise_peak", e->noise_peak);
        optional_field(json, "noise_avg", e->noise_avg);
        json.field("noise_note", e->noise_note);
        return json.text();
    }
    const Measured& m = std::get<Measured>(outcome);
    const MeasurementRecord& r = m.record;
    json.field("peak", r.peak).field("source_peak", r.source_peak).field("edited", r.edited);
    json.field("error", r.error).field("band", r.band);
    optional_field(json, "noise_peak", r.noise_peak);
    optional_field(json, "noise_avg", r.noise_avg);
    json.field("noise_note", r.noise_note).field("noise_band", noise_band(r.noise_peak));
    json.raw_field("outside", outside_json(m.outside));
    return json.text();
}

// Measures the files on `run.jobs` threads and hands each outcome on strictly in file order.
void measure_in_order(const PathList& paths, const DetectionSettings& detection,
                      const std::function<void(qsizetype, Outcome&&)>& done, const RunOptions& run) {
    run_in_order<Outcome>(
        paths.size(),
        [&](qsizetype i) -> Outcome {
            try {
                Measured m;
                m.record = measure_recording(paths[i], std::nullopt, std::nullopt, {}, detection, &m.outside);
                return m;
            } catch (...) {
                // Whatever is thrown becomes this file's outcome, so one bad file costs its own
                // line's values and not the rest of the run.
                return error_record(error_message(std::current_exception()));
            }
        },
        done, run);
}

} // namespace

// Returns 2 when the arguments or the folder are refused, before anything is measured.
int measure_command(const QStringList& args, std::FILE* out, std::FILE* err) {
    const auto line =
        parse_command_line(args, folder_run_options(), command_usage(QStringLiteral("measure")), err);
    if (!line) return 2;

    const auto listing = list_folder(*line, err);
    if (!listing) return 2;

    bool any_failed = false;
    ProgressLine progress(err, out, ProgressLine::mode_for(line->progress, err), QStringLiteral("Measuring"),
                          listing->paths.size());
    measure_in_order(
        listing->paths, line->detection,
        [&](qsizetype i, Outcome&& r) {
            // Only an `ErrorRecord` counts as a failure; the `error` field of a measured record
            // does not affect the exit status.
            any_failed = any_failed || std::holds_alternative<ErrorRecord>(r);
            print_line(out, line_for(listing->paths[i], r));
        },
        run_options(*line, &progress));
    progress.finish();
    return finish_output(out, err, any_failed ? 1 : 0);
}

} // namespace pelmora
