#include "core/export_run.h"

#include "core/files.h"
#include "core/folder_listing.h"
#include "core/review.h"
#include "core/text_format.h"
#include "core/wav_io.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>

#include <filesystem>
#include <map>

namespace pelmora {

namespace {

QString resolved_folder(const QString& text) {
    return resolved(field_folder(text));
}

QString csv_value(const FieldValue& v) {
    return std::visit(
        [](const auto& x) -> QString {
            using T = std::decay_t<decltype(x)>;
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

struct ReportRow {
    QString name;
    std::optional<ExportRecord> record;
    QStringList messages;
};

// `shaped`: the run wrote its copies in another shape than the recordings' own, so every
// row ends with that shape's columns (empty for a recording that was not written).
void write_report(const FolderHandle& output, const std::map<int, ReportRow>& rows, bool shaped) {
    QString text;
    QStringList header;
    for (const RecordField& f : record_fields(ExportRecord{}))
        header.append(QString::fromLatin1(f.name));
    header.append(QStringLiteral("messages"));
    const int shape_columns = shaped ? int(std::size(SHAPE_FIELD_NAMES)) : 0;
    for (int c = 0; c < shape_columns; ++c)
        header.append(QString::fromLatin1(SHAPE_FIELD_NAMES[c]));
    text += header.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    const int columns = int(header.size()) - 1 - shape_columns;
    for (const auto& [key, row] : rows) {
        QStringList cells;
        if (row.record) {
            for (const RecordField& f : record_fields(*row.record))
                cells.append(csv_value(f.value));
        } else {
            cells.append(csv_text_field(row.name));
            for (int c = 1; c < columns; ++c)
                cells.append(QString());
        }
        cells.append(csv_text_field(row.messages.join(QStringLiteral(" | "))));
        if (shaped) {
            const auto shape = row.record ? shape_fields(*row.record) : std::vector<RecordField>{};
            for (int c = 0; c < shape_columns; ++c)
                cells.append(c < int(shape.size()) ? csv_value(shape[std::size_t(c)].value) : QString());
        }
        text += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    const QByteArray bytes = text.toUtf8();
    output.write_atomically(QString::fromLatin1(EXPORT_REPORT_NAME),
                            [&](QFileDevice& f) { write_fully(f, bytes); });
}

} // namespace

QString lowered_notice(const QString& name, const ExportRecord& record) {
    return QStringLiteral(
               "%1: at %2 Hz the copy would pass full scale between its samples; it was lowered by "
               "%3 dB to fit.")
        .arg(name, grouped(record.shape ? record.shape->rate : record.rate), fixed(record.lowered_db, 2));
}

QString csv_field(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csv_text_field(const QString& text) {
    const char16_t first = text.isEmpty() ? u'\0' : text.front().unicode();
    const bool neutralise = first == u'=' || first == u'+' || first == u'-' || first == u'@' ||
                            first == u'\t' || first == u'\r' || first == u'\'';
    if (!neutralise) return csv_field(text);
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

QString SummaryLine::text() const {
    if (names_itself) return sentence.arg(name);
    return name.isEmpty() ? sentence : name + QStringLiteral(": ") + sentence;
}

ExportSummary run_export(const std::vector<ExportJob>& jobs, const std::vector<UnreadableRow>& unreadable,
                         const FolderHandle& output, const StopFlag& stop, const ExportObserver& observer,
                         const ProcessOptions& options) {
    // A report left by an earlier run (or by one killed midway) would describe copies
    // that this run is about to replace.
    try {
        output.remove(QString::fromLatin1(EXPORT_REPORT_NAME));
    } catch (const Failure& f) {
        throw Failure(QString::fromLatin1(EXPORT_REPORT_NAME) + QStringLiteral(": ") + f.text());
    }

    ExportSummary summary;
    const auto error = [&summary](const SummaryLine& line) {
        summary.error_lines.push_back(line);
        summary.errors.append(line.text());
        return line.text();
    };
    std::map<int, ReportRow> report;
    for (const UnreadableRow& u : unreadable) {
        const QString line = error({u.name, u.text});
        report[u.key] = ReportRow{u.name, std::nullopt, {line}};
    }

    for (const ExportJob& job : jobs) {
        if (stop.is_set()) break;
        const Analysis& a = job.analysis;
        ReportRow& row = report[job.key];
        row.name = a.name;
        std::vector<SummaryLine> notices;
        if (low_peak(a))
            notices.push_back({a.name,
                               QStringLiteral(QT_TRANSLATE_NOOP(
                                   "pelmora::Core",
                                   "That recording \"%1\" doesn’t reach 1000 sample volume, please check.")),
                               true});
        for (const QString& reason : review_reasons(a))
            if (reason != text(Reason::LowPeak)) notices.push_back({a.name, reason});
        for (const SummaryLine& line : notices)
            row.messages.append(line.text());
        summary.notices.append(row.messages);
        summary.notice_lines.insert(summary.notice_lines.end(), notices.begin(), notices.end());

        try {
            if (!output.still_at_path())
                throw Failure(QStringLiteral(QT_TRANSLATE_NOOP(
                    "pelmora::Core",
                    "The output folder was moved or replaced during the export; export again.")));
            ExportRecord record =
                process(job.path, output, a.name, a, job.edits ? &*job.edits : nullptr, options);
            summary.exported += 1;
            if (record.lowered_db > 0.0) {
                const QString notice = lowered_notice(a.name, record);
                row.messages.append(notice);
                summary.notices.append(notice);
            }
            row.record = record;
            if (observer.processed) observer.processed(job.key, record);
        } catch (const std::exception& e) {
            const QString text = failure_text(e);
            row.messages.append(error({a.name, text}));
            if (observer.failed) observer.failed(job.key, text);
        }
    }

    summary.stopped = stop.is_set();
    if (summary.stopped)
        error(
            {QString(), QStringLiteral(QT_TRANSLATE_NOOP(
                            "pelmora::Core", "Stopped by user. Only completed recordings were exported."))});

    try {
        write_report(output, report, !options.format.is_default());
    } catch (const std::exception& e) {
        error({QString::fromLatin1(EXPORT_REPORT_NAME), failure_text(e)});
    }
    return summary;
}

} // namespace pelmora
