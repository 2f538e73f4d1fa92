#pragma once

// The recording table as models over the session's rows: the rows as cells, and the
// review filter that picks which of them the view shows. Neither knows a widget; the
// window's table view shows the filter.

#include "app/recording_session.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace pelmora {

// One row per key of the current run, six columns: recording, length, IN, OUT, peak and
// review. A row shows its recording as it will be exported, on the timeline of its
// room-tone edits. Cells are worked out when first painted and kept until the row changes.
class RecordingTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int COLUMNS = 6;
    // The row's key as decimal text, on every cell of an analysed row.
    static constexpr int KeyRole = Qt::UserRole;

    explicit RecordingTableModel(const RecordingSession& session, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The text of a cell as painted (tests and the window's seams read it).
    QString text(int row, int column) const { return data(index(row, column)).toString(); }

  private:
    struct Cells {
        QString texts[COLUMNS];
        QString tip;
        bool flagged = false;
        bool centred = false; // columns 1–4
        bool analysed = false;
    };
    const Cells& cells(int row) const;
    void appended(RowKey first, RowKey last);
    void changed(RowKey key);
    void reset();

    const RecordingSession& session_;
    int rows_ = 0;
    mutable std::vector<std::optional<Cells>> cache_;
};

// Which rows the table shows.
class RecordingFilter : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    enum class Mode { All, Review, Eligible };

    RecordingFilter(const RecordingSession& session, QObject* parent = nullptr);

    Mode mode() const { return mode_; }
    void set_mode(Mode mode);
    // Whether the filter shows the row of `key`.
    bool shows(RowKey key) const;
    // "All recordings", "Needs review — …", "Volume eligible (…)".
    static QString caption(Mode mode);

  protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

  private:
    const RecordingSession& session_;
    Mode mode_ = Mode::All;
};

// Paints a cell's background role under the style sheet's item look. With a
// `QTableView::item` rule in force Qt's own painting ignores that role, and flagged rows
// would lose their tint.
class RowTintDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace pelmora
