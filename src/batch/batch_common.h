#pragma once

#include "audio_core.h"
#include "folder_listing.h"
#include "types.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace pelmora {

void print_line(std::FILE* f, const QString& text);

// The arguments every command shares: one positional argument, the detection
// settings, and any extra "--name value" options the command names.
struct CommandLine {
    QString target;
    double sensitivity = DEFAULT_SENSITIVITY;
    int margin = DEFAULT_MARGIN_MS;
    std::map<QString, QString> options;
};

// Parses `args`; on a usage problem prints it with `usage` to `err` and returns nothing.
std::optional<CommandLine> parse_command_line(const QStringList& args, const QStringList& extra_options,
                                              const QString& usage, std::FILE* err);

// The recordings of the command's folder, after checking the margin; on a failure prints
// its sentence to `err` and returns nothing.
std::optional<FolderListing> list_folder(const CommandLine& line, std::FILE* err);

// Runs `work(i)` for every i below n on every core, and calls `done(i, result)` on the
// calling thread strictly in order, as soon as each result and all before it are ready;
// a result is dropped once handed on. `work` must not throw.
template <typename Result>
void run_in_order(qsizetype n, const std::function<Result(qsizetype)>& work,
                  const std::function<void(qsizetype, Result&&)>& done) {
    std::vector<std::optional<Result>> results(static_cast<std::size_t>(n));
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<qsizetype> next{0};
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < std::min<qsizetype>(workers, n); ++w)
        threads.emplace_back([&] {
            for (qsizetype i = next++; i < n; i = next++) {
                Result r = work(i);
                std::lock_guard<std::mutex> lock(mutex);
                results[std::size_t(i)] = std::move(r);
                ready.notify_all();
            }
        });
    for (qsizetype i = 0; i < n; ++i) {
        Result r;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return results[std::size_t(i)].has_value(); });
            r = std::move(*results[std::size_t(i)]);
            results[std::size_t(i)].reset();
        }
        done(i, std::move(r));
    }
    for (auto& t : threads)
        t.join();
}

// Analyses the files on every core; calls `done(index, result)` on the calling thread
// strictly in file order, as soon as each result and all before it are ready.
using AnalysisResult = std::variant<Analysis, QString>; // the analysis, or the failure text
void analyze_in_order(const QStringList& paths, double sensitivity, int margin,
                      const std::function<void(qsizetype, AnalysisResult&&)>& done);

} // namespace pelmora
