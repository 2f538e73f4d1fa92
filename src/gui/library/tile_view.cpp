#include "gui/library/tile_view.h"

#include <QResizeEvent>

#include <algorithm>

namespace pelmora {

TileView::TileView(QWidget* parent) : QListView(parent) {}

QSize TileView::grid_for_width(int width) {
    // 24 px stay free for the scroll bar and the tiles' outer margins.
    const int W = std::max(1, width - 24);
    const int columns = std::max(1, W / TILE_WIDTH);
    return {W / columns, TILE_HEIGHT};
}

void TileView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    const QSize grid = grid_for_width(width());
    // Setting the grid lays every item out again; only do it when it changes.
    if (grid != gridSize()) setGridSize(grid);
}

} // namespace pelmora
