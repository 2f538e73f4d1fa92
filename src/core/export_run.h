#pragma once

#include "export_process.h"
#include "silence.h"
#include "types.h"
#include "worker.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace pelmora {

inline constexpr char EXPORT_REPORT_NAME[] = "pelmora-export.csv";

// Checks that the folder field still names the analysed folder and that its "output"
// folder lies directly inside it, creates that folder when needed and returns it.
// Fails with a sentence (or the system's text when the folder cannot be made).
QString prepare_output_folder(const QString& folder_text, const QString& source);

struct ExportJob {
    int key;
    QString path;
    Analysis analysis;
    std::optional<EditsMap> edits;
};

// A recording of the run whose analysis failed; it is listed, never exported.
struct UnreadableRow {
    int key;
    QString name;
    QString text;
};

struct ExportSummary {
    int exported = 0;
    QStringList notices;
    QStringList errors;
    bool stopped = false;
};

struct ExportObserver {
    std::function<void(int key, const ExportRecord& record)> processed;
    std::function<void(int key, const QString& text)> failed;
};

// Exports every job in order into `output`, collecting notices and errors as it goes,
// stopping between recordings when `stop` is raised, and finally writes the report
// file of the run into `output`.
ExportSummary run_export(const std::vector<ExportJob>& jobs, const std::vector<UnreadableRow>& unreadable,
                         const QString& output, const StopFlag& stop, const ExportObserver& observer = {},
                         const ProcessOptions& options = {});

// One CSV field, quoted when it holds a comma, a quote or a line break.
QString csv_field(const QString& text);

} // namespace pelmora
