#pragma once

#include "core/export_process.h"
#include "core/files.h"
#include "core/silence.h"
#include "core/types.h"
#include "core/wav_io.h"
#include "core/worker.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

inline constexpr char EXPORT_REPORT_NAME[] = "pelmora-export.csv";

// Checks that the folder field still names the analysed folder and that its "output"
// folder lies directly inside it, creates that folder when needed and returns it.
// Fails with a sentence (or the system's text when the folder cannot be made).
QString prepare_output_folder(const QString& folder_text, const QString& source);

// Opens the output folder that prepare_output_folder returned and takes its export lock,
// held until the handle goes: a second export of the same folder, from the application
// or the command, fails at once with a sentence instead of writing beside the first.
// Holding the lock, it removes the temporary files of killed runs, then fails with a
// sentence when nothing can be written into the folder (read-only, no permission).
std::shared_ptr<FolderHandle> open_output_folder(const QString& output);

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

// One line of an export's closing summary, in its parts: the sentence core says (in
// English, marked for translation in "pelmora::Core") and the recording it is about, if
// any. A window puts the parts together in its own language; `text()` is the English line
// the batch command prints and the report keeps: "name: sentence", or, when
// `names_itself` is set, the sentence with the name put in for its %1. `values` fill the
// sentence's other placeholders, in order (numbers already in the product's format).
struct SummaryLine {
    QString name;
    QString sentence;
    bool names_itself = false;
    QStringList values = {};

    QString text() const;
    // `said` (the sentence or its translation) with its placeholders filled in one pass,
    // so that a name holding "%2" stays as it is.
    QString filled(const QString& said) const;
    bool operator==(const SummaryLine&) const = default;
};

// The lines of the run's summary kept for its closing message: the first SUMMARY_LINES
// notices and errors of the recordings, with the counts of all of them, so that the
// summary of a folder of a million files stays small; the report file holds every row.
// The lines about the run itself (a stop, a report that could not be written) are
// always kept, after the others.
inline constexpr int SUMMARY_LINES = 1000;

struct ExportSummary {
    int exported = 0;
    QStringList notices;
    QStringList errors;
    qint64 notice_count = 0; // all notices, kept or not
    qint64 error_count = 0;  // all errors, kept or not
    bool stopped = false;
    // The kept `notices` and `errors` line by line, in their parts.
    std::vector<SummaryLine> notice_lines;
    std::vector<SummaryLine> error_lines;
};

struct ExportObserver {
    std::function<void(int key, const ExportRecord& record)> processed;
    std::function<void(int key, const QString& text)> failed;
};

// Exports every job in order into the opened `output` folder, collecting notices and
// errors as it goes, stopping between recordings when `stop` is raised, and writes the
// report file of the run there, a row as each recording is done, named only when the run
// ends. Jobs and unreadable rows come in ascending key order (file order), as the
// application and the command make them; the report lists both in that order. The previous report is removed
// before the first copy, so a report on disk always describes the copies beside it. Once the folder's path no
// longer names the opened folder, the remaining recordings fail rather than being written through whatever
// took its place. Fails with a sentence only when the previous report cannot be removed.
ExportSummary run_export(const std::vector<ExportJob>& jobs, const std::vector<UnreadableRow>& unreadable,
                         const FolderHandle& output, const StopFlag& stop,
                         const ExportObserver& observer = {}, const ProcessOptions& options = {});

// What a streamed run is handed, in ascending key order, one at a time: a recording to
// export (`job`) or one whose analysis failed (`unreadable`). Nothing of either is kept
// once its row is written.
struct ExportSink {
    std::function<void(const ExportJob&)> job;
    std::function<void(const UnreadableRow&)> unreadable;
};
using ExportFeed = std::function<void(const ExportSink&)>;

// run_export for a run whose recordings are analysed while it exports: `feed` is called
// once, after the previous report is removed, and hands every job and unreadable row to
// the sink in ascending key order; each job is exported as it is handed over. The report,
// the summary and the observer's calls are exactly those run_export gives for the same
// jobs and rows, so memory does not grow with the number of recordings.
ExportSummary run_export_streamed(const ExportFeed& feed, const FolderHandle& output, const StopFlag& stop,
                                  const ExportObserver& observer = {}, const ProcessOptions& options = {});

// The notice of a resampled copy that was lowered to stay within full scale, in its parts
// and as the English line.
SummaryLine lowered_line(const QString& name, const ExportRecord& record);
QString lowered_notice(const QString& name, const ExportRecord& record);

// One CSV field, quoted when it holds a comma, a quote or a line break.
QString csv_field(const QString& text);
// One CSV text field. Text a spreadsheet would take for a formula (a leading "=", "+",
// "-", "@", tab or carriage return) gets a leading apostrophe inside quotes; so does
// text that already begins with one, so that dropping the first apostrophe of any text
// cell that starts with one gives the exact text back.
QString csv_text_field(const QString& text);

} // namespace pelmora
