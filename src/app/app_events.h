#pragma once

// Messages that background jobs post to the main window. One struct per kind; the
// window's poll visits the variant, so a kind without a handler does not compile.

#include "core/convert.h"
#include "core/export_process.h"
#include "core/export_run.h"
#include "core/saved_review.h"
#include "core/silence.h"
#include "core/types.h"

#include <QStringList>

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace pelmora {

// Row keys: the index of a recording in the current run's file list, which is also
// its table row. Shown and stored as decimal text where the user or a cell sees it.
using RowKey = int;

struct AnalysisEvent {
    RowKey key;
    QString path;
    Analysis analysis; // with any restored selection applied
    // audio_digest of the samples read, when the run worked it out (saved work to match).
    QString identity{};
    RestoreOutcome outcome = RestoreOutcome::Nothing;
    // The saved work put back, when `outcome` is Restored.
    std::optional<RestoredWork> restored{};
};

// The folder's saved review, read by the analysis worker before its first recording.
struct ReviewReadEvent {
    quint64 folder_epoch; // which opening of the store it was read for
    LoadedReview loaded;
};

struct ErrorEvent {
    RowKey key;
    QString path;
    QString text;
};

struct ScanDoneEvent {
    bool stopped;
    DetectionSettings detection; // what this run used, shown with its result
};

// Export run.
struct ProcessedEvent {
    RowKey key;
    ExportRecord record;
};

struct ProcessErrorEvent {
    RowKey key;
    QString text;
};

struct ExportDoneEvent {
    int exported;
    // In their parts, so that the closing box says them in the window's language.
    std::vector<SummaryLine> notices; // the first ones (ExportSummary)
    std::vector<SummaryLine> errors;  // the first ones, then those of the run itself
    bool stopped;
    qint64 notice_count; // all of them
    qint64 error_count;
};

struct FatalEvent {
    QString text;
};

// Room-tone search.
struct SilenceProgressEvent {
    int current;
    int total;
};

struct SilenceReadyEvent {
    QString path;
    Side side;
    SilenceEdit edit;
};

struct SilenceErrorEvent {
    QString text;
};

// Working copies of a folder in other formats.
struct ConvertedEvent {
    QString name;         // the source's file name
    ConvertResult result; // the copy, or why it could not be made
};

struct ConvertDoneEvent {
    int converted;
    int kept;
    QStringList errors; // "{name}: {sentence}"
    bool stopped;
};

// What the recordings a run could not read are, counted by its worker for the notice.
struct KindsCountedEvent {
    std::uint64_t run;                          // the analysis run it belongs to
    QString folder;                             // that run's folder
    std::vector<std::pair<QString, int>> kinds; // as convertible_kinds gives them
};

using AppEvent =
    std::variant<AnalysisEvent, ReviewReadEvent, ErrorEvent, ScanDoneEvent, ProcessedEvent, ProcessErrorEvent,
                 ExportDoneEvent, FatalEvent, SilenceProgressEvent, SilenceReadyEvent, SilenceErrorEvent,
                 ConvertedEvent, ConvertDoneEvent, KindsCountedEvent>;

} // namespace pelmora
