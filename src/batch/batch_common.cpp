#include "batch/batch_common.h"

#include "cli/arguments.h"
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace pelmora {

int default_jobs() {
    return default_workers();
}

namespace {

// What became of the lines printed to one stream.
struct Delivery {
    bool delivered = false; // a line reached the system
    int error = 0;          // the first failure, as errno
};

// Only the thread that prints results prints lines.
Delivery& delivery(std::FILE* f) {
    static std::map<std::FILE*, Delivery> deliveries;
    return deliveries[f];
}

} // namespace

void print_line(std::FILE* f, const QString& text) {
    const QByteArray utf8 = text.toUtf8() + '\n';
    // Each line goes to the system at once, so that a stream that refuses writes (a full
    // disk, a closed descriptor) is noticed at the line it refused, and so is whether
    // anything got through before it.
    errno = 0;
    Delivery& d = delivery(f);
    if (std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), f) != std::size_t(utf8.size()) ||
        std::fflush(f) != 0) {
        if (d.error == 0) d.error = errno != 0 ? errno : EIO;
    } else {
        d.delivered = true;
    }
}

int finish_output(std::FILE* out, std::FILE* err, int status) {
    errno = 0;
    const bool flushed = std::fflush(out) == 0 && !std::ferror(out);
    Delivery& d = delivery(out);
    if (flushed && d.error == 0) return status;
    // The reason, where the system gave one: a failure inside an earlier buffered write
    // has set the stream's error without it.
    const int e = d.error != 0 ? d.error : errno;
    print_line(err, e != 0 ? QStringLiteral("Cannot write to standard output: %1.")
                                 .arg(QString::fromLocal8Bit(std::strerror(e)))
                           : QStringLiteral("Cannot write to standard output."));
    return std::max(status, d.delivered ? 1 : 2);
}

std::optional<CommandLine> parse_command_line(const QStringList& args, const QStringList& extra_options,
                                              const QString& usage, std::FILE* err, int positionals) {
    auto refuse = [&](const QString& problem) -> std::optional<CommandLine> {
        if (!problem.isEmpty()) print_line(err, problem);
        print_line(err, usage);
        return std::nullopt;
    };
    QList<OptionSpec> specs{{QStringLiteral("--sensitivity"), true},
                            {QStringLiteral("--margin"), true},
                            {QStringLiteral("--no-refine"), false}};
    for (const QString& name : extra_options)
        specs.append({name, !flag_options().contains(name)});
    const auto parsed = parse_arguments(args, specs);
    if (const QString* problem = std::get_if<QString>(&parsed)) return refuse(*problem);
    const ParsedArguments& given = std::get<ParsedArguments>(parsed);

    CommandLine line;
    if (given.positionals.size() > positionals)
        return refuse(QStringLiteral("Unexpected argument: ") +
                      shown_argument(given.positionals[positionals]));
    if (given.positionals.size() < positionals) return refuse({});
    line.arguments = given.positionals;
    line.target = given.positionals.value(0);
    line.progress = given.flags.contains(QLatin1String("--progress"));
    line.no_review = given.flags.contains(QLatin1String("--no-review"));
    line.trim = given.flags.contains(QLatin1String("--trim"));
    line.mono = given.flags.contains(QLatin1String("--mono"));
    // A detection setting: every command that detects takes it.
    if (given.flags.contains(QLatin1String("--no-refine"))) line.detection.refine = false;
    for (const auto& [name, value] : given.values) {
        bool ok = false;
        if (name == QLatin1String("--sensitivity")) {
            line.detection.sensitivity = value.toDouble(&ok);
            if (!ok || !std::isfinite(line.detection.sensitivity) || line.detection.sensitivity <= 0)
                return refuse(QStringLiteral("The detection threshold must be a positive number."));
        } else if (name == QLatin1String("--margin")) {
            line.detection.margin_ms = value.toInt(&ok);
            if (!ok)
                return refuse(QStringLiteral("The sentence margin must be a whole number of milliseconds."));
        } else if (name == QLatin1String("--jobs")) {
            line.jobs = value.toInt(&ok);
            if (!ok || line.jobs < 1 || line.jobs > MAX_JOBS)
                return refuse(
                    QStringLiteral("The number of jobs must be a whole number from 1 to %1.").arg(MAX_JOBS));
        } else {
            line.options[name] = value;
        }
    }
    return line;
}

std::optional<FolderListing> list_folder(const CommandLine& line, std::FILE* err) {
    const auto say_not_read = [err](const SkippedEntries& skipped) {
        if (const QString s = not_read_sentence(skipped); !s.isEmpty()) print_line(err, s);
    };
    try {
        check_margin(line.detection.margin_ms);
        FolderListing listing = argument_folder_paths(line.target);
        say_not_read(listing.skipped);
        return listing;
    } catch (const Failure& f) {
        print_line(err, f.text());
        // A folder of FLAC files alone is refused for holding no WAV; say what it holds.
        if (!is_undecodable_name(line.target) && QFileInfo(line.target).isDir())
            say_not_read(list_wav_names(resolved(line.target)).skipped);
        return std::nullopt;
    }
}

std::optional<QString> command_folder(const QString& argument, std::FILE* err) {
    try {
        return argument_folder(argument);
    } catch (const Failure& f) {
        print_line(err, f.text());
        return std::nullopt;
    }
}

void analyze_in_order(const PathList& paths, const DetectionSettings& detection,
                      const std::function<void(qsizetype, AnalysisResult&&)>& done, const RunOptions& run) {
    run_in_order<AnalysisResult>(
        paths.size(),
        [&](qsizetype i) -> AnalysisResult {
            try {
                return analyze(paths[i], detection);
            } catch (const std::exception& e) {
                return failure_text(e);
            }
        },
        done, run);
}

} // namespace pelmora
