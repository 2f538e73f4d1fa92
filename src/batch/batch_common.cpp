#include "batch/batch_common.h"

#include <cmath>

namespace pelmora {

int default_jobs() {
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(DEFAULT_JOBS_LIMIT)));
}

void print_line(std::FILE* f, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), f);
    std::fputc('\n', f);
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
                line.detection.padding_ms = value.toInt(&ok);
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
        check_margin(line.detection.padding_ms);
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
                return analyze(paths[i], detection.sensitivity, detection.padding_ms);
            } catch (const std::exception& e) {
                return failure_text(e, unexpected_failure());
            }
        },
        done, run);
}

} // namespace pelmora
