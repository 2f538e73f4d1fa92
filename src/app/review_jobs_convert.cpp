// The conversion job: working copies of a folder's recordings in other formats, made on
// a worker and reported through the job channel like every other job.

#include "app/review_jobs.h"

#include "core/convert.h"
#include "core/text_format.h"
#include "core/wav_io.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <thread>

namespace pelmora {

namespace {

constexpr int DETAILS_SHOWN = 7;

QString plural(qint64 n, const QString& one, const QString& many) {
    return grouped(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

} // namespace

void ReviewJobs::make_copies(const QString& source, const QString& dest) {
    if (busy_) return;
    ConvertPlan plan;
    std::shared_ptr<FolderHandle> folder; // holds the folder's lock until the worker ends
    try {
        plan = plan_conversion(source, dest);
        folder = open_convert_folder(plan);
    } catch (const Failure& f) {
        message(MessageKind::Warning, QStringLiteral("Cannot make copies"), f.text());
        return;
    }
    copies_ = plan.dest;
    const std::shared_ptr<StopFlag> stop = channel_.next_job();
    set_busy(true);
    completed_ = 0;
    progress(int(plan.items.size()));
    emit statusChanged(QStringLiteral("Making 16-bit copies of %1…")
                           .arg(plural(qint64(plan.items.size()), QStringLiteral("recording"),
                                       QStringLiteral("recordings"))));
    start_worker(stop, [stop, events = channel_.queue(), plan = std::move(plan), folder]() {
        int converted = 0, kept = 0;
        QStringList errors;
        try {
            const int workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
            convert_folder(plan, *folder, {}, workers, *stop, [&](qsizetype i, ConvertResult&& r) {
                const QString name = QFileInfo(plan.items[std::size_t(i)].path).fileName();
                if (const QString* error = std::get_if<QString>(&r))
                    errors.append(name + QStringLiteral(": ") + *error);
                else if (std::get<Converted>(r).kept)
                    ++kept;
                else
                    ++converted;
                events->post(ConvertedEvent{name, std::move(r)});
            });
        } catch (const std::exception& e) {
            errors.append(failure_text(e));
        } catch (...) {
            errors.append(unexpected_failure());
        }
        events->post(ConvertDoneEvent{converted, kept, errors, stop->is_set()});
    });
}

void ReviewJobs::handle(const ConvertedEvent&) {
    completed_ += 1;
}

void ReviewJobs::handle(const ConvertDoneEvent& e) {
    set_busy(false);
    emit progressChanged(maximum_);
    const QString where = QDir::toNativeSeparators(copies_);
    emit statusChanged(QStringLiteral("%1 · %2 · %3 already there · %4")
                           .arg(e.stopped ? QStringLiteral("Stopped") : QStringLiteral("Copies made"),
                                plural(e.converted, QStringLiteral("copy"), QStringLiteral("copies")),
                                grouped(e.kept),
                                plural(e.errors.size(), QStringLiteral("error"), QStringLiteral("errors"))));
    QString text =
        QStringLiteral("%1 made in “%2”%3. The originals were only read.")
            .arg(plural(e.converted, QStringLiteral("16-bit copy"), QStringLiteral("16-bit copies")), where,
                 e.kept > 0
                     ? QStringLiteral("; %1 already there %2 kept")
                           .arg(grouped(e.kept), e.kept == 1 ? QStringLiteral("was") : QStringLiteral("were"))
                     : QString());
    if (e.stopped) text += QStringLiteral(" Stopped by user: the files not yet started were left out.");
    if (!e.errors.isEmpty()) {
        text += QStringLiteral("\n\n") + e.errors.mid(0, DETAILS_SHOWN).join(QLatin1Char('\n'));
        if (e.errors.size() > DETAILS_SHOWN) text += QStringLiteral("\n\nOpen Show Details for all notices.");
        message(MessageKind::Warning, QStringLiteral("Copies made with errors"), text,
                e.errors.join(QLatin1Char('\n')));
    } else {
        message(MessageKind::Information, QStringLiteral("Copies made"), text);
    }
    // A stopped run is the user's word that nothing more should start now.
    if (!e.stopped) emit copiesReady(copies_);
}

} // namespace pelmora
