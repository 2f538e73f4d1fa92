// The recording table, its review filter and the counters above it.

#include "app/app.h"

#include "core/audio_core.h"
#include "core/review.h"
#include "core/text_format.h"
#include "gui/editor/wave_panel.h"

#include <QBrush>
#include <QColor>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QTableWidget>

#include <utility>

#include "gui/look/ui.h"

namespace pelmora {

namespace {

QTableWidgetItem* cell(const QString& text, const QString& key, const QString& tip, bool centred) {
    auto* item = new QTableWidgetItem(text);
    item->setData(Qt::UserRole, key);
    item->setToolTip(tip);
    if (centred) item->setTextAlignment(Qt::AlignCenter);
    return item;
}

QString caption_of(const QString& mode) {
    if (mode == QLatin1String("eligible"))
        return QStringLiteral("Volume eligible (may include review flags)");
    if (mode == QLatin1String("review"))
        return QStringLiteral("Needs review — flagged filenames and reasons");
    return QStringLiteral("All recordings");
}

} // namespace

void RowTintDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const QVariant tint = index.data(Qt::BackgroundRole);
    if (tint.canConvert<QBrush>()) painter->fillRect(option.rect, tint.value<QBrush>());
    QStyledItemDelegate::paint(painter, option, index);
}

void App::row(RowKey key, const Analysis& analysis) {
    // The row shows the recording as it will be exported: on the edited timeline.
    const auto r = session_.rows().find(key);
    const EditsMap edits = r == session_.rows().end() ? EditsMap() : session_.state(r->second.path).edits;
    const Analysis display = preview_analysis(analysis, edits);
    if (table->rowCount() <= key) table->setRowCount(key + 1);
    const QStringList reasons = review_reasons(display);
    flags[key] = RowFlags{false, !reasons.isEmpty(), volume_eligible(display)};

    const QString key_text = QString::number(key);
    const QString tip = reasons.isEmpty()
                            ? QStringLiteral("Drag the waveform handles to adjust this sentence.")
                            : reasons.join(QLatin1Char('\n'));
    QTableWidgetItem* items_of_row[6] = {
        cell(display.name, key_text, tip, false),
        cell(fixed(display.duration, 2) + QLatin1Char('s'), key_text, tip, true),
        cell(fixed(display.start_seconds(), 3) + QLatin1Char('s'), key_text, tip, true),
        cell(fixed(display.end_seconds(), 3) + QLatin1Char('s'), key_text, tip, true),
        cell(grouped(display.peak), key_text, tip, true),
        cell(reasons.isEmpty() ? QStringLiteral("—") : QStringLiteral("⚑ ") + reasons.first(), key_text, tip,
             false),
    };
    if (!reasons.isEmpty()) {
        for (int c : {0, 5}) {
            items_of_row[c]->setForeground(QBrush(QColor(0xa2, 0x5e, 0x0b)));
            items_of_row[c]->setBackground(QBrush(QColor(0xff, 0xf5, 0xe3)));
        }
    }
    // Keep the selection where it is while the row's cells are replaced.
    const QSignalBlocker quiet(table);
    for (int c = 0; c < 6; ++c)
        table->setItem(key, c, items_of_row[c]);
    apply_row_filter(key, key);
}

void App::apply_row_filter(int row_index, RowKey key) {
    const auto f = flags.find(key);
    bool shown = review_filter == QLatin1String("all");
    if (f != flags.end()) {
        if (review_filter == QLatin1String("review")) shown = f->second.error || f->second.needs_review;
        if (review_filter == QLatin1String("eligible")) shown = !f->second.error && f->second.eligible;
    }
    table->setRowHidden(row_index, !shown);
}

void App::set_filter(const QString& mode) {
    review_filter = mode;
    int shown = 0;
    int first_visible = -1;
    for (int r = 0; r < table->rowCount(); ++r) {
        apply_row_filter(r, r);
        if (!table->isRowHidden(r)) {
            ++shown;
            if (first_visible < 0) first_visible = r;
        }
    }
    filter_summary->setText(QStringLiteral("%1 · %2 shown. Volume eligibility and review can overlap.")
                                .arg(caption_of(mode), grouped(shown)));
    review_button->setText(mode == QLatin1String("review") ? QStringLiteral("Needs review ✓")
                                                           : QStringLiteral("Needs review"));

    const int current = table->currentRow();
    if (current < 0 || table->isRowHidden(current)) {
        if (first_visible >= 0)
            table->selectRow(first_visible);
        else
            table->clearSelection();
        if (first_visible < 0) table->setCurrentCell(-1, -1);
    }
}

std::optional<RowKey> App::selected() const {
    const int current = table->currentRow();
    if (current < 0 || table->selectedItems().isEmpty() || table->isRowHidden(current)) return std::nullopt;
    const auto r = session_.rows().find(RowKey(current));
    if (r == session_.rows().end() || !r->second.analysis) return std::nullopt;
    return RowKey(current);
}

void App::preview() {
    const std::optional<RowKey> key = selected();
    if (!key) {
        panel->clear();
        loaded_path.reset();
        return;
    }
    const RunRow& shown_row = session_.rows().at(*key);
    const QString path = shown_row.path;
    const Analysis analysis = *shown_row.analysis;
    const EditsMap shown_edits = session_.state(path).edits;
    const Analysis display = preview_analysis(analysis, shown_edits);
    if (loaded_path && *loaded_path == path) {
        panel->set_analysis(display);
    } else {
        // Another row: the failure of the one before no longer stands.
        if (std::exchange(load_failure_shown, false)) status->clear();
        // Read and prepared off the GUI thread: an hour-long recording takes seconds.
        // The panel shows the name at once; a failure comes back through loadFailed.
        panel->load_later(
            path,
            [path, analysis, shown_edits, read = read_source] {
                const auto samples = std::make_shared<const SampleBuffer>(read_audio(path));
                {
                    std::lock_guard<std::mutex> lock(read->mutex);
                    read->path = path;
                    read->samples = samples;
                }
                return apply_silence(samples, analysis, shown_edits);
            },
            display);
        panel->set_edits(shown_edits);
        loaded_path = path;
    }
    sync_undo_buttons();
}

void App::open_selected() {
    if (const auto key = selected()) open_editor(session_.rows().at(*key).path);
}

void App::update_stats() {
    int recordings = 0, eligible = 0, review = 0;
    for (const auto& [key, f] : flags) {
        ++recordings;
        eligible += f.eligible ? 1 : 0;
        review += (f.error || f.needs_review) ? 1 : 0;
    }
    stat_labels[0]->setText(grouped(recordings));
    stat_labels[1]->setText(grouped(eligible));
    stat_labels[2]->setText(grouped(review));
}

} // namespace pelmora
