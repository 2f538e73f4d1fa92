#include "app/recording_table_view.h"

#include "app/tr.h"
#include "gui/look/ui.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPersistentModelIndex>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora {

namespace {

// The table's focus frame, drawn over its edge in the accent colour: the style sheet
// gives the table no outline, and a border there would move the cells each time the
// focus came or went.
class FocusFrame : public QWidget {
  public:
    explicit FocusFrame(QWidget* view) : QWidget(view), view_(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        view->installEventFilter(this);
        setGeometry(view->rect());
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            setGeometry(view_->rect());
            raise();
        } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            update();
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        if (!view_->hasFocus()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(ACCENT), 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0), 6.0, 6.0);
    }

  private:
    QWidget* const view_;
};

} // namespace

RecordingTableView::RecordingTableView(const RecordingSession& session, RecordingTableModel& model,
                                       RecordingFilter& filter, QWidget* parent)
    : QTableView(parent), session_(session), model_(model), filter_(filter) {
    setObjectName(QStringLiteral("recordings"));
    setModel(&filter_);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(37);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab enters and leaves the table in one stop; the arrows walk its rows. The frame
    // shows where the keyboard is.
    setTabKeyNavigation(false);
    new FocusFrame(this);
    setShowGrid(false);
    setAlternatingRowColors(true);
    QHeaderView* h = horizontalHeader();
    h->setSectionResizeMode(0, QHeaderView::Stretch);
    const int widths[] = {70, 70, 70, 85, 190};
    for (int c = 1; c <= 5; ++c) {
        h->setSectionResizeMode(c, QHeaderView::Fixed);
        setColumnWidth(c, widths[c - 1]);
    }
    setItemDelegate(new RowTintDelegate(this));
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!holding_) emit chosen();
    });
    // A new run empties the table without a word from the selection: the panel follows.
    connect(&filter_, &QAbstractItemModel::modelReset, this, [this] {
        if (!holding_) emit chosen();
    });

    empty_note_ = label(QString(), 13, MUTED);
    empty_note_->setObjectName(QStringLiteral("emptyNote"));
    empty_note_->setAlignment(Qt::AlignCenter);
    empty_note_->setWordWrap(true);
    empty_note_->setAttribute(Qt::WA_TransparentForMouseEvents);
    empty_note_->hide();
    (new QVBoxLayout(viewport()))->addWidget(empty_note_);
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&filter_, signal, this, &RecordingTableView::update_empty_note);
    connect(&filter_, &QAbstractItemModel::modelReset, this, &RecordingTableView::update_empty_note);
    connect(&filter_, &QAbstractItemModel::layoutChanged, this, &RecordingTableView::update_empty_note);
}

void RecordingTableView::fit_columns() {
    ensurePolished();
    const QFontMetrics metrics(font());
    // The item rule's 8 px padding either side, the style's focus margins and a little air.
    const int margins =
        2 * 8 + 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 6;
    // Recordings of hours, full-scale peaks; never narrower than the usual widths.
    const std::pair<int, const char*> columns[] = {
        {70, "9999.99s"}, {70, "9999.999s"}, {70, "9999.999s"}, {85, "32,768"}};
    for (int c = 1; c <= 4; ++c) {
        const auto [usual, widest] = columns[c - 1];
        setColumnWidth(c, std::max(usual, metrics.horizontalAdvance(QString::fromLatin1(widest)) + margins));
    }
}

bool RecordingTableView::rearrange(const std::function<std::optional<RowKey>()>& change) {
    // The row selected before the change, as the filter follows it: the index stays on the
    // row while the filter moves it (layoutChanged) and becomes invalid once the row
    // leaves the filter (rowsRemoved), so nothing here works out again where it went.
    const QPersistentModelIndex before =
        current_row() ? QPersistentModelIndex(currentIndex().siblingAtColumn(0)) : QPersistentModelIndex();
    std::optional<RowKey> next;
    if (change) {
        // Rows leaving the filter must not load their neighbours into the panel on the way.
        struct Hold {
            bool& flag;
            const bool was;
            ~Hold() { flag = was; }
        } hold{holding_, std::exchange(holding_, true)};
        next = change();
    }
    update_empty_note();
    if (holding_) return false;

    const int shown = filter_.rowCount();
    if (before.isValid()) {
        // The filter still shows the row: it stays, selected where the filter put it.
        if (!selectionModel()->isRowSelected(before.row()) || currentIndex().row() != before.row())
            selectRow(before.row());
    } else {
        // The row left (or there was none): the review goes on with `next`, or starts
        // again from the first row shown.
        QModelIndex at;
        if (next && filter_.shows(*next)) at = filter_.mapFromSource(model_.index(*next, 0));
        if (!at.isValid() && shown > 0) at = filter_.index(0, 0);
        if (at.isValid()) {
            if (current_row().value_or(-1) != RowKey(filter_.mapToSource(at).row())) selectRow(at.row());
            // The view may have chosen this row itself while the rows above it still stood.
            scrollTo(at);
        } else {
            const QSignalBlocker quiet(selectionModel());
            selectionModel()->clear();
            setCurrentIndex(QModelIndex());
        }
    }
    return true;
}

void RecordingTableView::update_empty_note() {
    const bool hidden_all = filter_.rowCount() == 0 && model_.rowCount() > 0;
    switch (filter_.mode()) {
    case RecordingFilter::Mode::Review:
        empty_note_->setText(Tr::tr("Nothing left to review. Click “All” to see every recording."));
        break;
    case RecordingFilter::Mode::Eligible:
        empty_note_->setText(Tr::tr("No recording is volume eligible. Click “All” to see every recording."));
        break;
    default:
        empty_note_->clear();
        break;
    }
    empty_note_->setVisible(hidden_all && !empty_note_->text().isEmpty());
}

std::optional<RowKey> RecordingTableView::current_row() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !selectionModel()->isRowSelected(current.row())) return std::nullopt;
    return RowKey(filter_.mapToSource(current).row());
}

std::optional<RowKey> RecordingTableView::selected() const {
    const std::optional<RowKey> key = current_row();
    if (!key) return std::nullopt;
    const RunRow* r = session_.row(*key);
    if (!r || !r->analysis) return std::nullopt;
    return *key;
}

void RecordingTableView::select_key(RowKey key) {
    const QModelIndex at = filter_.mapFromSource(model_.index(key, 0));
    selectRow(at.row());
    scrollTo(at);
}

std::vector<std::pair<RowKey, QString>> RecordingTableView::shown_rows() const {
    std::vector<std::pair<RowKey, QString>> list;
    const int shown = filter_.rowCount();
    list.reserve(std::size_t(shown));
    for (int r = 0; r < shown; ++r) {
        const RowKey key = RowKey(filter_.mapToSource(filter_.index(r, 0)).row());
        const RunRow* row = session_.row(key);
        if (row && row->analysis) list.emplace_back(key, row->path);
    }
    return list;
}

} // namespace pelmora
