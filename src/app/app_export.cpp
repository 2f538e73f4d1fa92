// The export run: checks, the worker, and the closing summary.

#include "app/app.h"

#include "core/export_run.h"
#include "core/text_format.h"
#include "gui/look/ui.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QUrl>

namespace pelmora {

namespace {

constexpr int DETAILS_SHOWN = 7;

} // namespace

void App::export_copies() {
    if (busy || session_.analysed_count() == 0 || !source) return;

    QString out;
    std::shared_ptr<FolderHandle> out_folder; // holds the folder's export lock until the worker ends
    try {
        out = prepare_output_folder(folder->text(), *source);
        out_folder = open_output_folder(out);
    } catch (const Failure& f) {
        show_message(QMessageBox::Warning, QStringLiteral("Cannot export"), f.text());
        return;
    }

    output = out;
    // The worker gets its own copies: analyses and edits are values, and the window
    // stays busy until the run ends, so nothing here changes under it.
    std::vector<ExportJob> jobs;
    std::vector<UnreadableRow> unreadable;
    for (const auto& [key, row] : session_.rows()) {
        if (!row.analysis) {
            unreadable.push_back({key, QFileInfo(row.path).fileName(), row.error});
            continue;
        }
        const EditsMap& edits = session_.state(row.path).edits;
        jobs.push_back(
            {key, row.path, *row.analysis, edits.empty() ? std::nullopt : std::optional<EditsMap>(edits)});
    }

    const std::shared_ptr<StopFlag> stop = jobs_.next_job();
    set_busy(true);
    completed = 0;
    progress->setRange(0, int(jobs.size()));
    progress->setValue(0);
    status->setText(QStringLiteral("Exporting %1 copies…").arg(grouped(qint64(jobs.size()))));

    start_worker(stop, [stop, events = jobs_.queue(), jobs = std::move(jobs),
                        unreadable = std::move(unreadable), out_folder]() {
        try {
            ExportObserver observer;
            observer.processed = [&events](int key, const ExportRecord& r) {
                events->post(ProcessedEvent{key, r});
            };
            observer.failed = [&events](int key, const QString& text) {
                events->post(ProcessErrorEvent{key, text});
            };
            const ExportSummary s = run_export(jobs, unreadable, *out_folder, *stop, observer);
            events->post(ExportDoneEvent{s.exported, s.notices, s.errors, s.stopped});
        } catch (const std::exception& e) {
            events->post(FatalEvent{failure_text(e)});
        } catch (...) {
            events->post(FatalEvent{unexpected_failure()});
        }
    });
}

void App::open_output() {
    if (output) QDesktopServices::openUrl(QUrl::fromLocalFile(*output));
}

void App::handle(const ProcessedEvent& e) {
    completed += 1;
    last_results[e.key] = e.record;
    // The copy now holds the recording's review work.
    if (const auto row = session_.rows().find(e.key); row != session_.rows().end())
        session_.mark_exported(row->second.path);
}

void App::handle(const ProcessErrorEvent&) {
    completed += 1;
}

void App::handle(const FatalEvent& e) {
    set_busy(false);
    output_button->setEnabled(true);
    status->setText(QStringLiteral("Export interrupted. Inspect the output folder."));
    show_message(QMessageBox::Critical, QStringLiteral("Export interrupted"), e.text);
}

namespace {

// "1 error", "3 errors".
QString counted(qsizetype count, const QString& one, const QString& many) {
    return grouped(qint64(count)) + QLatin1Char(' ') + (count == 1 ? one : many);
}

} // namespace

void App::handle(const ExportDoneEvent& e) {
    set_busy(false);
    output_button->setEnabled(true);
    // The bar stands full under the closing box, not where the last tick left it.
    progress->setValue(progress->maximum());
    status->setText(QStringLiteral("%1 · %2 exported · %3 · %4")
                        .arg(e.stopped ? QStringLiteral("Stopped") : QStringLiteral("Complete"),
                             grouped(e.exported),
                             counted(e.notices.size(), QStringLiteral("notice"), QStringLiteral("notices")),
                             counted(e.errors.size(), QStringLiteral("error"), QStringLiteral("errors"))));
    QString text = QStringLiteral("%1 recordings exported. Original recordings were preserved.")
                       .arg(grouped(e.exported));
    if (!e.errors.isEmpty())
        text += QLatin1Char(' ') +
                counted(e.errors.size(), QStringLiteral("error"), QStringLiteral("errors")) +
                QStringLiteral(", listed first.");
    text += QStringLiteral("\n\n");
    // Failures first: they are what the user must act on, and a long list of notices
    // would otherwise push them out of sight.
    const QStringList details = e.errors + e.notices;
    if (details.isEmpty()) {
        show_message(
            QMessageBox::Information, QStringLiteral("Export complete"),
            text + QStringLiteral("Audio copies saved in the output folder. Export again to replace them."));
        return;
    }
    text += details.mid(0, DETAILS_SHOWN).join(QLatin1Char('\n'));
    if (details.size() > DETAILS_SHOWN) text += QStringLiteral("\n\nOpen Show Details for all notices.");
    show_message(QMessageBox::Warning, QStringLiteral("Export notices"), text,
                 details.join(QLatin1Char('\n')));
}

} // namespace pelmora
