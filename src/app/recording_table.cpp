/*
 * Serves a session's rows to Qt views with the row number doubling as the session key, so a source
 * row can be looked up directly in the session. Session signals keep the row count and the cell
 * cache in step, and a cell request fills an empty cache slot from the session. The filter sits on
 * top and judges source rows by the session's flags, not by the cell texts. The delegate then
 * paints the tint that the model reports for flagged rows.
 */
#include "app/recording_table.h"

#include "app/tr.h"
#include "core/core_text.h"
#include "core/review.h"
#include "core/text_format.h"

#include <QBrush>
#include <QColor>
#include <QFileInfo>
#include <QPainter>

namespace pelmora {

// ---------------------------------------------------------------------------------------
// RecordingTableModel

RecordingTableModel::RecordingTableModel(const RecordingSession& session, QObject* parent)
    : QAbstractTableModel(parent), session_(session) {
    connect(&session, &RecordingSession::rowsAppended, this, &RecordingTableModel::appended);
    connect(&session, &RecordingSession::rowChanged, this, &RecordingTableModel::changed);
    connect(&session, &RecordingSession::rowsReset, this, &RecordingTableModel::reset);
    // Takes in rows the session held before the signals were connected. A span of 0 passes -1 as
    // the last key, which appended() ignores.
    appended(0, session.row_span() - 1);
}

int RecordingTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int RecordingTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMNS;
}

// The range may overlap rows already present or start beyond them. With 5 rows, keys 3 to 7
// refresh 3 and 4 and insert 5 to 7; keys 7 to 8 insert 5 to 8, so that no row number is skipped.
void RecordingTableModel::appended(RowKey first, RowKey last) {
    if (last < 0) return;
    // Keys already shown get their new cells; the rest are new rows.
    if (first < rows_) {
        for (RowKey k = first; k < std::min(rows_, last + 1); ++k)
            changed(k);
    }
    if (last >= rows_) {
        beginInsertRows(QModelIndex(), rows_, last);
        rows_ = last + 1;
        // The cache must have its new size before endInsertRows(), because listeners may ask for
        // the new cells at once.
        cache_.resize(std::size_t(rows_));
        endInsertRows();
    }
}

void RecordingTableModel::changed(RowKey key) {
    if (key < 0 || key >= rows_) return;
    // Emptied before the signal, or a listener reading in response would get the old texts.
    cache_[std::size_t(key)].reset();
    emit dataChanged(index(key, 0), index(key, COLUMNS - 1));
}

void RecordingTableModel::reset() {
    beginResetModel();
    rows_ = session_.row_span();
    // Keys start over with the new rows, so a cell kept from before could describe another
    // recording.
    cache_.assign(std::size_t(rows_), std::nullopt);
    endResetModel();
}

// Expects a row within the cache; data() checks that first. The returned reference points into the
// cache, so it must not be held across an append or reset.
const RecordingTableModel::Cells& RecordingTableModel::cells(int row) const {
    std::optional<Cells>& slot = cache_[std::size_t(row)];
    if (slot) return *slot;
    Cells c;
    const RunRow* r = session_.row(RowKey(row));
    // A key without a row caches blank cells, which stay until the key is announced again or the
    // table is reset.
    if (!r) {
        slot = c;
        return *slot;
    }
    if (!r->analysis) {
        const QString texts[COLUMNS] = {
            QFileInfo(r->path).fileName(), QStringLiteral("—"),
            QStringLiteral("—"),           QStringLiteral("—"),
            QStringLiteral("—"),           Tr::tr("⚑ Unreadable: %1").arg(core_text(r->error))};
        for (int i = 0; i < COLUMNS; ++i)
            c.texts[i] = texts[i];
        c.tip = core_text(r->error);
        slot = c;
        return *slot;
    }
    const Analysis display = *session_.displayed(r->path);
    // The reasons come from the same displayed analysis as the figures beside them, whereas the
    // filter goes by the row's flags.
    const QStringList reasons = core_texts(review_reasons(display));
    c.analysed = true;
    c.centred = true;
    c.flagged = !reasons.isEmpty();
    c.tip = reasons.isEmpty() ? Tr::tr("Drag the waveform handles to adjust this sentence.")
                              : reasons.join(QLatin1Char('\n'));
    c.texts[0] = display.name;
    // The decimals here match the sample texts that fit_columns() measures; a longer format needs
    // a wider sample there.
    c.texts[1] = fixed(display.duration, 2) + QLatin1Char('s');
    c.texts[2] = fixed(display.start_seconds(), 3) + QLatin1Char('s');
    c.texts[3] = fixed(display.end_seconds(), 3) + QLatin1Char('s');
    c.texts[4] = grouped(display.peak);
    // The cell has room for the first reason; the tooltip joins them all, one to a line.
    c.texts[5] = reasons.isEmpty() ? QStringLiteral("—") : QStringLiteral("⚑ ") + reasons.first();
    slot = std::move(c);
    return *slot;
}

QVariant RecordingTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= COLUMNS) return {};
    const Cells& c = cells(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return c.texts[column];
    case Qt::ToolTipRole:
        return c.tip;
    case Qt::TextAlignmentRole:
        if (c.centred && column >= 1 && column <= 4) return int(Qt::AlignCenter);
        return {};
    case Qt::ForegroundRole:
        if (c.flagged && (column == 0 || column == 5)) return QBrush(QColor(0xa2, 0x5e, 0x0b));
        return {};
    case Qt::BackgroundRole:
        if (c.flagged && (column == 0 || column == 5)) return QBrush(QColor(0xff, 0xf5, 0xe3));
        return {};
    case KeyRole:
        // Seen through the filter this is still the source row: key 12 shown at the top gives
        // "12", not "0".
        if (c.analysed) return QString::number(index.row());
        return {};
    default:
        return {};
    }
}

QVariant RecordingTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const titles[COLUMNS] = {
        QT_TRANSLATE_NOOP("pelmora::App", "RECORDING"), QT_TRANSLATE_NOOP("pelmora::App", "LENGTH"),
        QT_TRANSLATE_NOOP("pelmora::App", "IN"),        QT_TRANSLATE_NOOP("pelmora::App", "OUT"),
        QT_TRANSLATE_NOOP("pelmora::App", "PEAK"),      QT_TRANSLATE_NOOP("pelmora::App", "REVIEW")};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < COLUMNS)
        return Tr::tr(titles[section]);
    return {};
}

Qt::ItemFlags RecordingTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// ---------------------------------------------------------------------------------------
// RecordingFilter

RecordingFilter::RecordingFilter(const RecordingSession& session, QObject* parent)
    : QSortFilterProxyModel(parent), session_(session) {}

void RecordingFilter::set_mode(Mode mode) {
    if (mode == mode_) return;
    // Set before invalidate(), which tests the rows again through filterAcceptsRow().
    mode_ = mode;
    // One layout change for the whole table: filtering row by row would announce every run
    // of rows that comes or goes, thousands on a large folder, each moving the view.
    invalidate();
}

bool RecordingFilter::shows(RowKey key) const {
    // A key outside the model yields an invalid index, which maps to an invalid one, so the answer
    // is false.
    return mapFromSource(sourceModel()->index(key, 0)).isValid();
}

QString RecordingFilter::caption(Mode mode) {
    switch (mode) {
    case Mode::Eligible:
        return Tr::tr("Volume eligible (may include review flags)");
    case Mode::Review:
        return Tr::tr("Needs review — flagged filenames and reasons");
    case Mode::All:
        break;
    }
    return Tr::tr("All recordings");
}

bool RecordingFilter::filterAcceptsRow(int source_row, const QModelIndex&) const {
    if (mode_ == Mode::All) return true;
    const RunRow* r = session_.row(RowKey(source_row));
    // A key no row has yet shows only among all.
    if (!r) return false;
    // The modes overlap: a row without an error that is both eligible and in need of review
    // appears in each. An error puts a row under Review and bars it from Eligible, whatever its
    // other flags.
    if (mode_ == Mode::Review) return r->flags.error || r->flags.needs_review;
    return !r->flags.error && r->flags.eligible;
}

// ---------------------------------------------------------------------------------------
// RowTintDelegate

void RowTintDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const QVariant tint = index.data(Qt::BackgroundRole);
    // Filled before the base class paints, so that the text lands on top of the tint. Unflagged
    // cells return an empty variant, which does not convert to a brush.
    if (tint.canConvert<QBrush>()) painter->fillRect(option.rect, tint.value<QBrush>());
    QStyledItemDelegate::paint(painter, option, index);
}

} // namespace pelmora
