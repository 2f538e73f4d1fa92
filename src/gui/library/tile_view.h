#pragma once

#include <QListView>
#include <QSize>

namespace pelmora {

// The tile grid: a list view in icon mode whose cells stretch so that the columns
// fill the width. GUI thread only.
class TileView : public QListView {
    Q_OBJECT
  public:
    explicit TileView(QWidget* parent = nullptr);

    // The grid for a view `width` pixels wide: W = max(1, width - 24), as many
    // columns of at least 256 px as fit (at least one), each W / columns wide, 160 high.
    static QSize grid_for_width(int width);

    static constexpr int TILE_WIDTH = 256;
    static constexpr int TILE_HEIGHT = 160;

  protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace pelmora
