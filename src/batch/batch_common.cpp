#include "batch/batch_common.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace pelmora {

int default_jobs() {
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(DEFAULT_JOBS_LIMIT)));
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
                                              const QString& usage, std::FILE* err) {
    auto refuse = [&](const QString& problem) -> std::optional<CommandLine> {
        if (!problem.isEmpty()) print_line(err, problem);
        print_line(err, usage);
        return std::nullopt;
    };
    CommandLine line;
    bool have_target = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // The options without a value.
        if (a == QLatin1String("--progress") && extra_options.contains(a)) {
            line.progress = true;
            continue;
        }
        if (a == QLatin1String("--no-review") && extra_options.contains(a)) {
            line.no_review = true;
            continue;
        }
        if (a == QLatin1String("--no-refine")) { // a detection setting: every command takes it
            line.detection.refine = false;
            continue;
        }
        const bool known = a == QLatin1String("--sensitivity") || a == QLatin1String("--margin") ||
                           extra_options.contains(a);
        if (known) {
            if (i + 1 >= args.size()) return refuse(a + QStringLiteral(" needs a value."));
            const QString value = args[++i];
            bool ok = false;
            if (a == QLatin1String("--sensitivity")) {
                line.detection.sensitivity = value.toDouble(&ok);
                if (!ok || !std::isfinite(line.detection.sensitivity) || line.detection.sensitivity <= 0)
                    return refuse(QStringLiteral("The detection threshold must be a positive number."));
            } else if (a == QLatin1String("--margin")) {
                line.detection.margin_ms = value.toInt(&ok);
                if (!ok)
                    return refuse(
                        QStringLiteral("The sentence margin must be a whole number of milliseconds."));
            } else if (a == QLatin1String("--jobs")) {
                line.jobs = value.toInt(&ok);
                if (!ok || line.jobs < 1 || line.jobs > MAX_JOBS)
                    return refuse(QStringLiteral("The number of jobs must be a whole number from 1 to %1.")
                                      .arg(MAX_JOBS));
            } else {
                line.options[a] = value;
            }
        } else if (!have_target && !a.startsWith(QLatin1String("--"))) {
            line.target = a;
            have_target = true;
        } else {
            return refuse(QStringLiteral("Unexpected argument: ") + a);
        }
    }
    if (!have_target) return refuse({});
    return line;
}

std::optional<FolderListing> list_folder(const CommandLine& line, std::FILE* err) {
    try {
        check_margin(line.detection.margin_ms);
        return folder_paths(line.target);
    } catch (const Failure& f) {
        print_line(err, f.text());
        return std::nullopt;
    }
}

void analyze_in_order(const QStringList& paths, const DetectionSettings& detection,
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
