#include "core/export_run.h"

#include "core/files.h"
#include "core/folder_listing.h"
#include "core/review.h"
#include "core/text_format.h"
#include "core/wav_io.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>

namespace pelmora {

namespace {

QString resolved_folder(const QString& text) {
    return resolved(field_folder(text));
}

// Only text goes through csv_text_field. A number such as -3.5 would otherwise gain an apostrophe
// for its minus sign and stop being a number to a spreadsheet.
QString csv_value(const FieldValue& v) {
    return std::visit(
        [](const auto& x) -> QString {
            using T = std::decay_t<decltype(x)>;
            // The final branch takes whatever is left, which today is bool; a new alternative in
            // FieldValue needs its own branch before it.
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, QString>)
                return csv_text_field(x);
            else if constexpr (std::is_same_v<T, qint64>)
                return csv_field(QString::number(x));
            else if constexpr (std::is_same_v<T, double>)
                return csv_field(shortest_real(x));
            else
                return x ? QStringLiteral("true") : QStringLiteral("false");
        },
        v);
}

// The report, a row at a time, written through the one open temporary file that becomes
// the report when the run ends. Rows wait in a small buffer, not one system call each.
class ReportWriter {
  public:
    ReportWriter(QFileDevice* file, bool shaped) : file_(file), shaped_(shaped) {
        QStringList header;
        for (const RecordField& f : record_fields(ExportRecord{}))
            header.append(QString::fromLatin1(f.name));
        header.append(QStringLiteral("messages"));
        columns_ = int(header.size()) - 1;
        if (shaped_)
            for (const char* name : SHAPE_FIELD_NAMES)
                header.append(QString::fromLatin1(name));
        append(header.join(QLatin1Char(',')));
    }

    // `shaped`: the run writes its copies in another shape than the recordings' own, so
    // every row ends with that shape's columns (empty for a recording that was not written).
    void row(const QString& name, const ExportRecord* record, const QStringList& messages) {
        QStringList cells;
        if (record) {
            for (const RecordField& f : record_fields(*record))
                cells.append(csv_value(f.value));
        } else {
            cells.append(csv_text_field(name));
            for (int c = 1; c < columns_; ++c)
                cells.append(QString());
        }
        cells.append(csv_text_field(messages.join(QStringLiteral(" | "))));
        if (shaped_) {
            const auto shape = record ? shape_fields(*record) : std::vector<RecordField>{};
            for (int c = 0; c < int(std::size(SHAPE_FIELD_NAMES)); ++c)
                cells.append(c < int(shape.size()) ? csv_value(shape[std::size_t(c)].value) : QString());
        }
        append(cells.join(QLatin1Char(',')));
    }

    // Writes what waits; throws the system's text once the file cannot take more.
    void finish() {
        flush();
        if (failure_) throw Failure(*failure_);
    }

  private:
    void append(const QString& line) {
        if (!file_ || failure_) return;
        buffer_ += line.toUtf8();
        buffer_ += "\r\n";
        if (buffer_.size() >= (1 << 16)) flush();
    }
    void flush() {
        if (!file_ || failure_ || buffer_.isEmpty()) return;
        try {
            write_fully(*file_, buffer_);
        } catch (const std::exception& e) {
            // The copies go on; the report is given up and said so at the end.
            failure_ = failure_text(e);
        }
        buffer_.clear();
    }

    QFileDevice* file_;
    bool shaped_ = false;
    int columns_ = 0;
    QByteArray buffer_;
    std::optional<QString> failure_;
};

// Keeps the first SUMMARY_LINES lines, in their parts and as English text, and counts
// them all; gives the English line for the report.
QString keep_line(std::vector<SummaryLine>& parts, QStringList& lines, qint64& count,
                  const SummaryLine& line) {
    const QString text = line.text();
    if (count < SUMMARY_LINES) {
        parts.push_back(line);
        lines.append(text);
    }
    ++count;
    return text;
}

// A line about the run itself, always kept, after the recordings' errors.
void keep_run_line(ExportSummary& summary, const SummaryLine& line) {
    summary.error_lines.push_back(line);
    summary.errors.append(line.text());
    ++summary.error_count;
}

} // namespace

SummaryLine lowered_line(const QString& name, const ExportRecord& record) {
    return {name,
            QStringLiteral(QT_TRANSLATE_NOOP(
                "pelmora::Core", "at %1 Hz the copy would pass full scale between its samples; it "
                                 "was lowered by %2 dB to fit.")),
            false,
            {grouped(record.shape ? record.shape->rate : record.rate), fixed(record.lowered_db, 2)}};
}

QString lowered_notice(const QString& name, const ExportRecord& record) {
    return lowered_line(name, record).text();
}

// Text without special characters comes back unchanged. Otherwise inner quotes are doubled and the
// whole is wrapped: say "hi" becomes "say ""hi""".
QString csv_field(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csv_text_field(const QString& text) {
    // Empty text is given a NUL as its first character, which matches none of the cases below.
    const char16_t first = text.isEmpty() ? u'\0' : text.front().unicode();
    const bool neutralise = first == u'=' || first == u'+' || first == u'-' || first == u'@' ||
                            first == u'\t' || first == u'\r' || first == u'\'';
    if (!neutralise) return csv_field(text);
    // The result is quoted even when it has no comma: =A1+1 becomes "'=A1+1", and 'tis becomes
    // "''tis".
    QString quoted = QLatin1Char('\'') + text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString prepare_output_folder(const QString& folder_text, const QString& source) {
    if (resolved_folder(folder_text) != source)
        throw Failure(QStringLiteral(
            QT_TRANSLATE_NOOP("pelmora::Core", "The source folder changed. Analyze it before exporting.")));
    const QString output = QDir(source).filePath(QStringLiteral("output"));
    if (resolved_folder(output) != QDir(resolved_folder(source)).filePath(QStringLiteral("output")))
        throw Failure(QStringLiteral(QT_TRANSLATE_NOOP(
            "pelmora::Core", "The output folder must be directly inside the source folder.")));
    // An existing folder is fine; anything else in the way is reported in the system's
    // words, with the path they are about.
    std::error_code ec;
    std::filesystem::create_directory(std::filesystem::path(output.toStdWString()), ec);
    if (ec)
        throw Failure(
            QStringLiteral("Cannot create the output folder \"%1\": %2.")
                .arg(QDir::toNativeSeparators(output), QString::fromLocal8Bit(ec.message().c_str())));
    return output;
}

std::shared_ptr<FolderHandle> open_output_folder(const QString& output) {
    std::shared_ptr<FolderHandle> folder;
    try {
        folder = std::make_shared<FolderHandle>(output, true);
    } catch (const Failure& f) {
        throw Failure(QStringLiteral("Cannot open the output folder \"%1\": %2")
                          .arg(QDir::toNativeSeparators(output), f.text()));
    }
    if (!folder->still_at_path())
        throw Failure(QStringLiteral(QT_TRANSLATE_NOOP(
            "pelmora::Core", "The output folder must be directly inside the source folder.")));
    if (!folder->try_lock())
        throw Failure(
            QStringLiteral("Another export is writing to this output folder. Wait for it to finish."));
    // Holding the lock, nobody else can be writing here: temporary files are what killed
    // runs left behind.
    folder->sweep_temporaries();
    // Found out now, before anything is analysed, and said the same way whether or not
    // the folder holds an earlier report.
    try {
        folder->check_writable();
    } catch (const Failure& f) {
        throw Failure(QStringLiteral("Cannot write into the output folder \"%1\": %2")
                          .arg(QDir::toNativeSeparators(output), f.text()));
    }
    return folder;
}

QString SummaryLine::filled(const QString& said) const {
    QStringList fill = values;
    if (names_itself) fill.prepend(name);
    if (fill.isEmpty()) return said;
    QString out;
    out.reserve(said.size());
    for (qsizetype i = 0; i < said.size(); ++i) {
        if (said[i] == QLatin1Char('%') && i + 1 < said.size()) {
            const int n = said[i + 1].digitValue();
            if (n >= 1 && n <= fill.size()) {
                out += fill[n - 1];
                ++i;
                continue;
            }
        }
        out += said[i];
    }
    return out;
}

QString SummaryLine::text() const {
    const QString said = filled(sentence);
    if (names_itself) return said;
    return name.isEmpty() ? said : name + QStringLiteral(": ") + said;
}

ExportSummary run_export(const std::vector<ExportJob>& jobs, const std::vector<UnreadableRow>& unreadable,
                         const FolderHandle& output, const StopFlag& stop, const ExportObserver& observer,
                         const ProcessOptions& options) {
    // In key order, whatever order the jobs came in; normally this is the order they have.
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return jobs[a].key < jobs[b].key; });
    return run_export_streamed(
        [&](const ExportSink& sink) {
            std::size_t next_unreadable = 0;
            const auto unreadable_before = [&](qint64 key) {
                for (; next_unreadable < unreadable.size() && unreadable[next_unreadable].key < key;
                     ++next_unreadable)
                    sink.unreadable(unreadable[next_unreadable]);
            };
            for (const std::size_t index : order) {
                unreadable_before(jobs[index].key);
                sink.job(jobs[index]);
            }
            unreadable_before(std::numeric_limits<qint64>::max());
        },
        output, stop, observer, options);
}

ExportSummary run_export_streamed(const ExportFeed& feed, const FolderHandle& output, const StopFlag& stop,
                                  const ExportObserver& observer, const ProcessOptions& options) {
    // A report left by an earlier run (or by one killed midway) would describe copies
    // that this run is about to replace.
    try {
        output.remove(QString::fromLatin1(EXPORT_REPORT_NAME));
    } catch (const Failure& f) {
        throw Failure(QString::fromLatin1(EXPORT_REPORT_NAME) + QStringLiteral(": ") + f.text());
    }

    ExportSummary summary;
    // The summary lists the unreadable recordings' errors before those of the copies;
    // they come mixed here, so each kind keeps its own first lines until the end.
    std::vector<SummaryLine> unreadable_lines;
    QStringList unreadable_errors;
    qint64 unreadable_count = 0;
    std::vector<SummaryLine> copy_lines;
    QStringList copy_errors;
    qint64 copy_count = 0;
    const auto error = [&](const SummaryLine& line) {
        return keep_line(copy_lines, copy_errors, copy_count, line);
    };
    const auto notice = [&summary](const SummaryLine& line) {
        return keep_line(summary.notice_lines, summary.notices, summary.notice_count, line);
    };

    const auto run = [&](ReportWriter& report) {
        ExportSink sink;
        sink.unreadable = [&](const UnreadableRow& u) {
            keep_line(unreadable_lines, unreadable_errors, unreadable_count, {u.name, u.text});
            report.row(u.name, nullptr, {SummaryLine{u.name, u.text}.text()});
        };
        sink.job = [&](const ExportJob& job) {
            if (stop.is_set()) return;
            const Analysis& a = job.analysis;
            QStringList messages;
            if (low_peak(a))
                messages.append(
                    notice({a.name,
                            QStringLiteral(QT_TRANSLATE_NOOP(
                                "pelmora::Core",
                                "That recording \"%1\" doesn’t reach 1000 sample volume, please check.")),
                            true}));
            for (const QString& reason : review_reasons(a))
                if (reason != text(Reason::LowPeak)) messages.append(notice({a.name, reason}));

            std::optional<ExportRecord> record;
            try {
                if (!output.still_at_path())
                    throw Failure(QStringLiteral(QT_TRANSLATE_NOOP(
                        "pelmora::Core",
                        "The output folder was moved or replaced during the export; export again.")));
                record = process(job.path, output, a.name, a, job.edits ? &*job.edits : nullptr, options);
                summary.exported += 1;
                if (record->lowered_db > 0.0) messages.append(notice(lowered_line(a.name, *record)));
                if (observer.processed) observer.processed(job.key, *record);
            } catch (const std::exception& e) {
                const QString text = failure_text(e);
                messages.append(error({a.name, text}));
                if (observer.failed) observer.failed(job.key, text);
            }
            report.row(a.name, record ? &*record : nullptr, messages);
        };
        feed(sink);
    };

    // The report is written as the run goes; when it cannot even be begun, the copies
    // are still made and the failure is said at the end.
    bool ran = false;
    std::exception_ptr run_failure; // not the report's: the run's own, passed on as it was
    std::optional<QString> report_failure;
    try {
        output.write_atomically(QString::fromLatin1(EXPORT_REPORT_NAME), [&](QFileDevice& f) {
            ReportWriter report(&f, !options.format.is_default());
            ran = true;
            try {
                run(report);
            } catch (...) {
                run_failure = std::current_exception();
                throw;
            }
            report.finish();
        });
    } catch (const std::exception& e) {
        if (!run_failure) report_failure = failure_text(e);
    } catch (...) {
        if (!run_failure) throw;
    }
    if (run_failure) std::rethrow_exception(run_failure);
    if (!ran) {
        ReportWriter none(nullptr, !options.format.is_default());
        run(none);
    }

    // The unreadable recordings' first lines, then the copies' in what room is left.
    summary.error_lines = std::move(unreadable_lines);
    summary.errors = std::move(unreadable_errors);
    for (qsizetype i = 0; i < copy_errors.size() && summary.errors.size() < SUMMARY_LINES; ++i) {
        summary.error_lines.push_back(std::move(copy_lines[std::size_t(i)]));
        summary.errors.append(copy_errors[i]);
    }
    summary.error_count = unreadable_count + copy_count;

    summary.stopped = stop.is_set();
    if (summary.stopped)
        keep_run_line(
            summary,
            {QString(), QStringLiteral(QT_TRANSLATE_NOOP(
                            "pelmora::Core", "Stopped by user. Only completed recordings were exported."))});
    if (report_failure) keep_run_line(summary, {QString::fromLatin1(EXPORT_REPORT_NAME), *report_failure});
    return summary;
}

} // namespace pelmora
