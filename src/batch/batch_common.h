#pragma once

#include "audio_core.h"
#include "types.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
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

// Analyses the files on every core; calls `done(index, result)` on the calling thread
// strictly in file order, as soon as each result and all before it are ready.
using AnalysisResult = std::variant<Analysis, QString>; // the analysis, or the failure text
void analyze_in_order(const QStringList& paths, double sensitivity, int margin,
                      const std::function<void(qsizetype, AnalysisResult&&)>& done);

} // namespace pelmora
