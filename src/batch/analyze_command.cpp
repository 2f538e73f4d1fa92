#include "analyze_command.h"

#include "audio_core.h"
#include "folder_listing.h"
#include "json_line.h"
#include "review.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pelmora {

namespace {

void print_line(std::FILE* f, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), f);
    std::fputc('\n', f);
}

int usage(std::FILE* err, const QString& problem) {
    if (!problem.isEmpty()) print_line(err, problem);
    print_line(err, QStringLiteral("usage: pelmora-batch analyze FOLDER [--sensitivity X] [--margin MS]"));
    return 2;
}

QString record_line(qsizetype index, const QString& path, double sensitivity, int margin) {
    const QString key = QString::number(index);
    const QString name = QFileInfo(path).fileName();
    try {
        const Analysis a = analyze(path, sensitivity, margin);
        return JsonLine()
            .field("key", key)
            .field("path", path)
            .field("name", a.name)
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
            .field("action", action(a))
            .text();
    } catch (const std::exception& e) {
        QString text = QString::fromUtf8(e.what());
        if (text.isEmpty()) text = QStringLiteral("Unexpected failure.");
        return JsonLine().field("key", key).field("path", path).field("name", name).field("error", text).text();
    }
}

} // namespace

int analyze_command(const QStringList& args, std::FILE* out, std::FILE* err) {
    std::optional<QString> folder;
    double sensitivity = DEFAULT_SENSITIVITY;
    int margin = DEFAULT_MARGIN_MS;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--sensitivity") || a == QLatin1String("--margin")) {
            if (i + 1 >= args.size()) return usage(err, a + QStringLiteral(" needs a value."));
            bool ok = false;
            if (a == QLatin1String("--sensitivity")) {
                sensitivity = args[++i].toDouble(&ok);
                if (!ok || !std::isfinite(sensitivity) || sensitivity <= 0)
                    return usage(err, QStringLiteral("The detection threshold must be a positive number."));
            } else {
                margin = args[++i].toInt(&ok);
                if (!ok) return usage(err, QStringLiteral("The sentence margin must be a whole number of milliseconds."));
            }
        } else if (!folder && !a.startsWith(QLatin1String("--"))) {
            folder = a;
        } else {
            return usage(err, QStringLiteral("Unexpected argument: ") + a);
        }
    }
    if (!folder) return usage(err, {});

    FolderListing listing;
    try {
        check_margin(margin);
        listing = folder_paths(*folder);
    } catch (const Failure& f) {
        print_line(err, f.text());
        return 2;
    }

    // Recordings are analysed on every core and printed strictly in listing order; a
    // line is dropped as soon as it is printed.
    const qsizetype n = listing.paths.size();
    std::vector<std::optional<QString>> lines(static_cast<std::size_t>(n));
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<qsizetype> next{0};
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < std::min<qsizetype>(workers, n); ++w)
        threads.emplace_back([&] {
            for (qsizetype i = next++; i < n; i = next++) {
                QString line = record_line(i, listing.paths[i], sensitivity, margin);
                std::lock_guard<std::mutex> lock(mutex);
                lines[std::size_t(i)] = std::move(line);
                ready.notify_all();
            }
        });
    for (qsizetype i = 0; i < n; ++i) {
        QString line;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return lines[std::size_t(i)].has_value(); });
            line = std::move(*lines[std::size_t(i)]);
            lines[std::size_t(i)].reset();
        }
        print_line(out, line);
    }
    for (auto& t : threads) t.join();
    std::fflush(out);
    return 0;
}

} // namespace pelmora
