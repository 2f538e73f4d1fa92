// The conversion job: working copies of a folder's recordings in other formats, made on
// a worker and reported through the job channel like every other job.

#include "app/review_jobs.h"

#include "app/tr.h"
#include "core/core_text.h"
#include "core/files.h"

#include "core/convert.h"
#include "core/cpu_count.h"
#include "core/text_format.h"
#include "core/wav_io.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <thread>

namespace pelmora {

namespace {

// Caps the errors listed in the message text itself. With 9 errors the text shows the first 7 and
// a hint, while the details still carry all 9; with exactly 7 there is no hint.
constexpr int DETAILS_SHOWN = 7;

} // namespace

// Planning and opening the folder run on the calling thread before any job state changes, so a
// refusal leaves the session idle and copies_ as it was.
void ReviewJobs::make_copies(const QString& source, const QString& dest) {
    if (busy_) return;
    ConvertPlan plan;
    std::shared_ptr<FolderHandle> folder; // holds the folder's lock until the worker ends
    try {
        plan = plan_conversion(source, dest);
        folder = open_convert_folder(plan);
    } catch (const Failure& f) {
        message(MessageKind::Warning, Tr::tr("Cannot make copies"), core_text(f.text()));
        return;
    }
    // Kept from the plan, not from the argument, because the closing handler needs the folder
    // after the plan has moved to the worker.
    copies_ = plan.dest;
    const std::shared_ptr<StopFlag> stop = channel_.next_job();
    set_busy(true);
    completed_ = 0;
    progress(int(plan.items.size()));
    // Counted before the plan is moved into the worker's lambda below.
    const qint64 count = qint64(plan.items.size());
    emit statusChanged(
        Tr::tr("Making 16-bit copies of %1 recording(s)…", nullptr, int(count)).arg(grouped(count)));
    // The worker captures no `this`: it touches only its own captures and answers through the
    // queue.
    start_worker(stop, [stop, events = channel_.queue(), plan = std::move(plan), folder]() {
        int converted = 0, kept = 0;
        QStringList errors;
        try {
            // hardware_concurrency() may return 0 when the count is unknown; the clamp turns that
            // into 1 worker.
            const int workers =
                int(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(DEFAULT_WORKERS_LIMIT)));
            // The counters and the error list are plain locals without a lock, so this callback
            // must not run on two threads at once.
            convert_folder(plan, *folder, {}, workers, *stop, [&](qsizetype i, ConvertResult&& r) {
                const QString name = QFileInfo(plan.items[std::size_t(i)].path).fileName();
                if (const QString* error = std::get_if<QString>(&r))
                    errors.append(Tr::tr("%1: %2").arg(name, core_text(*error)));
                else if (std::get<Converted>(r).kept)
                    ++kept;
                else
                    ++converted;
                // The result is moved out last, after the branches above have read it.
                events->post(ConvertedEvent{name, std::move(r)});
            });
        } catch (const std::exception& e) {
            errors.append(core_text(failure_text(e)));
        } catch (...) {
            errors.append(core_text(unexpected_failure()));
        }
        // Posted after a caught exception too, since this event is what ends the busy state.
        events->post(ConvertDoneEvent{converted, kept, errors, stop->is_set()});
    });
}

// source_ is optional and an empty one equals no folder, so an answer is dropped while no source
// is set.
void ReviewJobs::handle(const KindsCountedEvent& e) {
    // An answer of an earlier run says nothing of this one's folder.
    if (e.run != run_ || e.folder != source_) return;
    kinds_ = e.kinds;
}

// Kept and failed files count as well as converted ones: progress is files dealt with, not copies
// made.
void ReviewJobs::handle(const ConvertedEvent&) {
    completed_ += 1;
}

// Busy is cleared first and copiesReady goes out last, so that a slot can start the next job at
// once.
void ReviewJobs::handle(const ConvertDoneEvent& e) {
    set_busy(false);
    // Sends the maximum rather than completed_, which falls short when a run stops early.
    emit progressChanged(maximum_);
    const QString where = QDir::toNativeSeparators(copies_);
    // Whole sentences, one per case and count, so that a translation can order its words.
    const QString copies = Tr::tr("%1 copy(s)", nullptr, int(e.converted)).arg(grouped(e.converted));
    const QString errors = Tr::tr("%1 error(s)", nullptr, int(e.errors.size())).arg(grouped(e.errors.size()));
    emit statusChanged((e.stopped ? Tr::tr("Stopped · %1 · %2 already there · %3")
                                  : Tr::tr("Copies made · %1 · %2 already there · %3"))
                           .arg(copies, grouped(e.kept), errors));
    const QString made = Tr::tr("%1 16-bit copy(s)", nullptr, int(e.converted)).arg(grouped(e.converted));
    // The plural form follows the kept count, as `made` already carries its own. The
    // multi-argument arg() fills all places in one pass, so a “%1” in a folder name stays as it
    // is.
    QString text = e.kept > 0
                       ? Tr::tr("%1 made in “%2”; %3 already there was kept. The originals were only read.",
                                nullptr, int(e.kept))
                             .arg(made, where, grouped(e.kept))
                       : Tr::tr("%1 made in “%2”. The originals were only read.").arg(made, where);
    if (e.stopped) text = Tr::tr("%1 Stopped by user: the files not yet started were left out.").arg(text);
    if (!e.errors.isEmpty()) {
        text += QStringLiteral("\n\n") + e.errors.mid(0, DETAILS_SHOWN).join(QLatin1Char('\n'));
        if (e.errors.size() > DETAILS_SHOWN) text += Tr::tr("\n\nOpen Show Details for all notices.");
        message(MessageKind::Warning, Tr::tr("Copies made with errors"), text,
                e.errors.join(QLatin1Char('\n')));
    } else {
        message(MessageKind::Information, Tr::tr("Copies made"), text);
    }
    // A stopped run is the user's word that nothing more should start now.
    if (!e.stopped) emit copiesReady(copies_);
}

} // namespace pelmora
