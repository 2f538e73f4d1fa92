// The recording table's view: the filter buttons, the counters above it, and the row the
// compact panel shows.

#include "app/app.h"

#include "app/tr.h"
#include "core/audio_core.h"
#include "core/text_format.h"
#include "gui/editor/wave_panel.h"

#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QSignalBlocker>
#include <QTableView>

#include <utility>

#include "gui/look/ui.h"

namespace pelmora {

void App::set_filter(RecordingFilter::Mode mode) {
    refilter([this, mode] {
        table_filter_->set_mode(mode);
        return std::nullopt;
    });
}

void App::refilter(const std::function<std::optional<RowKey>()>& change) {
    // The row selected before the change, as the filter follows it: the index stays on the
    // row while the filter moves it (layoutChanged) and becomes invalid once the row
    // leaves the filter (rowsRemoved), so nothing here works out again where it went.
    const QPersistentModelIndex before = current_row()
                                             ? QPersistentModelIndex(table->currentIndex().siblingAtColumn(0))
                                             : QPersistentModelIndex();
    std::optional<RowKey> next;
    if (change) {
        // Rows leaving the filter must not load their neighbours into the panel on the way.
        struct Hold {
            bool& flag;
            const bool was;
            ~Hold() { flag = was; }
        } hold{holding_preview, std::exchange(holding_preview, true)};
        next = change();
    }
    const RecordingFilter::Mode mode = table_filter_->mode();
    const int shown = table_filter_->rowCount();
    filter_summary->setText(Tr::tr("%1 · %2 shown. Volume eligibility and review can overlap.")
                                .arg(RecordingFilter::caption(mode), grouped(shown)));
    review_button->setText(mode == RecordingFilter::Mode::Review ? Tr::tr("Needs review ✓")
                                                                 : Tr::tr("Needs review"));
    update_empty_note();
    if (holding_preview) return;

    if (before.isValid()) {
        // The filter still shows the row: it stays, selected where the filter put it.
        if (!table->selectionModel()->isRowSelected(before.row()) ||
            table->currentIndex().row() != before.row())
            table->selectRow(before.row());
    } else {
        // The row left (or there was none): the review goes on with `next`, or starts
        // again from the first row shown.
        QModelIndex at;
        if (next && table_filter_->shows(*next))
            at = table_filter_->mapFromSource(table_model_->index(*next, 0));
        if (!at.isValid() && shown > 0) at = table_filter_->index(0, 0);
        if (at.isValid()) {
            if (current_row().value_or(-1) != RowKey(table_filter_->mapToSource(at).row()))
                table->selectRow(at.row());
            // The view may have chosen this row itself while the rows above it still stood.
            table->scrollTo(at);
        } else {
            const QSignalBlocker quiet(table->selectionModel());
            table->selectionModel()->clear();
            table->setCurrentIndex(QModelIndex());
        }
    }
    // The view may have moved the selection itself while a row left; the panel follows.
    if (selected() != previewed) preview();
}

bool App::reviewing() const {
    return table_filter_->mode() == RecordingFilter::Mode::Review;
}

void App::show_status(const QString& text) {
    status->setText(text);
}

void App::update_empty_note() {
    if (!empty_note) return;
    const bool hidden_all = table_filter_->rowCount() == 0 && table_model_->rowCount() > 0;
    switch (table_filter_->mode()) {
    case RecordingFilter::Mode::Review:
        empty_note->setText(Tr::tr("Nothing left to review. Click “All” to see every recording."));
        break;
    case RecordingFilter::Mode::Eligible:
        empty_note->setText(Tr::tr("No recording is volume eligible. Click “All” to see every recording."));
        break;
    default:
        empty_note->clear();
        break;
    }
    empty_note->setVisible(hidden_all && !empty_note->text().isEmpty());
}

std::optional<RowKey> App::current_row() const {
    const QModelIndex current = table->currentIndex();
    if (!current.isValid() || !table->selectionModel()->isRowSelected(current.row())) return std::nullopt;
    return RowKey(table_filter_->mapToSource(current).row());
}

std::optional<RowKey> App::selected() const {
    const std::optional<RowKey> key = current_row();
    if (!key) return std::nullopt;
    const RunRow* r = session_.row(*key);
    if (!r || !r->analysis) return std::nullopt;
    return *key;
}

void App::select_row(RowKey key) {
    if (!session_.row(key)) return;
    if (!table_filter_->shows(key)) set_filter(RecordingFilter::Mode::All);
    const QModelIndex at = table_filter_->mapFromSource(table_model_->index(key, 0));
    table->selectRow(at.row());
    table->scrollTo(at);
}

std::vector<std::pair<RowKey, QString>> App::shown_rows() const {
    std::vector<std::pair<RowKey, QString>> list;
    const int shown = table_filter_->rowCount();
    list.reserve(std::size_t(shown));
    for (int r = 0; r < shown; ++r) {
        const RowKey key = RowKey(table_filter_->mapToSource(table_filter_->index(r, 0)).row());
        const RunRow* row = session_.row(key);
        if (row && row->analysis) list.emplace_back(key, row->path);
    }
    return list;
}

void App::preview() {
    const std::optional<RowKey> key = selected();
    previewed = key;
    if (!key) {
        panel->clear();
        return;
    }
    const RunRow& shown_row = *session_.row(*key);
    const QString path = shown_row.path;
    const Analysis analysis = *shown_row.analysis;
    const EditsMap shown_edits = session_.state(path).edits;
    const Analysis display = *session_.displayed(path);
    if (panel->path() && *panel->path() == path) {
        panel->set_analysis(display);
    } else {
        // Another row: the failure of the one before no longer stands.
        if (std::exchange(load_failure_shown, false)) status->clear();
        // Read and prepared off the GUI thread: an hour-long recording takes seconds.
        // The panel shows the name at once; a failure comes back through loadFailed.
        panel->load_later(
            path,
            [path, analysis, shown_edits, sources = session_.sources()] {
                const auto samples = std::make_shared<const SampleBuffer>(read_audio(path));
                sources->keep(path, samples);
                return apply_silence(samples, analysis, shown_edits);
            },
            display);
        panel->set_edits(shown_edits);
    }
    sync_undo_buttons();
}

void App::open_selected() {
    if (const auto key = selected()) open_editor(session_.row(*key)->path);
}

void App::update_stats() {
    const RowCounts counts = session_.counts();
    stat_labels[0]->setText(grouped(counts.recordings));
    stat_labels[1]->setText(grouped(counts.eligible));
    stat_labels[2]->setText(grouped(counts.review));
}

} // namespace pelmora
