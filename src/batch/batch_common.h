#pragma once

#include "batch/progress.h"
#include "core/audio_core.h"
#include "core/cpu_count.h"
#include "core/folder_listing.h"
#include "core/types.h"
#include "core/worker.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace pelmora {

// Prints `text` and a line end to `f` as UTF-8 and hands it to the system at once.
void print_line(std::FILE* f, const QString& text);

// The exit status of a command that ends with `status`, once its standard output `out`
// is flushed: `status` when every line reached it; otherwise, after a sentence with the
// system's reason on `err`, at least 1 when some lines got through and 2 when none did.
int finish_output(std::FILE* out, std::FILE* err, int status);

// Worker threads of a folder run: --jobs accepts 1 to MAX_JOBS; without it, one per CPU
// the process may use, at most DEFAULT_WORKERS_LIMIT (default_workers).
inline constexpr int MAX_JOBS = 256;
int default_jobs();

// The options of the commands that run over a folder, beside the detection settings:
// "--jobs N" and the flag "--progress". A command accepts them by naming them among its
// extra options.
inline const QStringList& folder_run_options() {
    static const QStringList names{QStringLiteral("--jobs"), QStringLiteral("--progress")};
    return names;
}

// The options that take no value. Every other option a command names takes one, given
// as "--name value" or "--name=value"; a new flag is added here and read in
// parse_command_line.
inline const QStringList& flag_options() {
    static const QStringList names{QStringLiteral("--progress"), QStringLiteral("--no-review"),
                                   QStringLiteral("--trim"), QStringLiteral("--mono")};
    return names;
}

// The arguments every command shares: its positional arguments, the detection
// settings, and any extra options the command names.
struct CommandLine {
    QString target;        // the first positional argument, as given
    QStringList arguments; // every positional argument, as given
    DetectionSettings detection;
    std::map<QString, QString> options; // the extra options with a value
    int jobs = 0;                       // --jobs; 0 when not given
    bool progress = false;              // --progress
    bool no_review = false;             // --no-review
    bool trim = false;                  // --trim
    bool mono = false;                  // --mono
};

// Parses `args`, which take exactly `positionals` positional arguments ("--" ends the
// options); on a usage problem prints it with `usage` to `err` and returns nothing.
std::optional<CommandLine> parse_command_line(const QStringList& args, const QStringList& extra_options,
                                              const QString& usage, std::FILE* err, int positionals = 1);

// The recordings of the command's folder, taken as given (see argument_folder_paths),
// after checking the margin; on a failure prints its sentence to `err` and returns
// nothing. What the listing passed over (audio of other types, subfolders) is said
// on `err` either way.
std::optional<FolderListing> list_folder(const CommandLine& line, std::FILE* err);

// The resolved folder named by a command-line argument, taken as given, whether or not it
// holds recordings; on a failure prints the sentence of argument_folder to `err`.
std::optional<QString> command_folder(const QString& argument, std::FILE* err);

// How a folder run uses the machine and whether it reports its progress.
struct RunOptions {
    int jobs = 0;                     // worker threads; 0 for default_jobs()
    ProgressLine* progress = nullptr; // told how many recordings are finished, or none
};

// The run options of a parsed command line, with `progress` as its progress line.
// A line that is not shown is not handed on: a run nobody watches need not wake up to
// keep its clock moving.
inline RunOptions run_options(const CommandLine& line, ProgressLine* progress) {
    return {line.jobs, progress && progress->shown() ? progress : nullptr};
}

// Runs `work(i)` for every i below n on `run.jobs` threads and hands each result on in
// order (see run_ordered).
template <typename Result>
void run_in_order(qsizetype n, const std::function<Result(qsizetype)>& work,
                  const std::function<void(qsizetype, Result&&)>& done, const RunOptions& run = {}) {
    run_ordered<Result>(n, work, done, run.jobs > 0 ? run.jobs : default_jobs(), run.progress);
}

// Analyses the files on `run.jobs` threads; calls `done(index, result)` on the calling
// thread strictly in file order, as soon as each result and all before it are ready.
using AnalysisResult = std::variant<Analysis, QString>; // the analysis, or the failure text
void analyze_in_order(const PathList& paths, const DetectionSettings& detection,
                      const std::function<void(qsizetype, AnalysisResult&&)>& done,
                      const RunOptions& run = {});

} // namespace pelmora
