#pragma once

#include "gui/library/tile_model.h"

#include <QStyledItemDelegate>

class QListView;
class QVariantAnimation;

namespace pelmora {

// Paints each tile of the library and lifts the one under the pointer over 140 ms.
// GUI thread only.
class TileDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit TileDelegate(QListView* view);

    // A new tile came under the pointer: restart the rise from 0 for it.
    void entered(const QModelIndex& index);
    // One animation step.
    void tick(const QVariant& value);
    // How far the tile at `row` has risen: `amount` for the hovered row while the
    // pointer is over the view, else 0.
    double hover_amount(int row) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // One tile in `cell`, risen by `h` (0 to 1). Reads the record, changes nothing.
    static void paint_tile(QPainter* painter, const QRectF& cell, const TileRecord& record,
                           const QString& name, double h);

    static constexpr int HOVER_MS = 140;

    // The row of the tile last entered (-1 for none) and how far it has risen, 0 to 1,
    // whether or not the pointer is still over the view.
    int hovered_row() const { return hover_; }
    double rise() const { return amount_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // GUI thread only.
    QListView* view_;
    int hover_ = -1;                         // row of the tile last entered, -1 for none
    double amount_ = 0.0;                    // 0.0 .. 1.0, written only by the animation
    QVariantAnimation* animation_ = nullptr; // the rise, HOVER_MS linear; the delegate's only child
};

} // namespace pelmora
