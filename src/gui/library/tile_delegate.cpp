/*
 * Draws the library's tiles and animates the lift of the one under the pointer. The view's entered
 * signal, which Qt emits only with mouse tracking on, stores the row and restarts one animation
 * shared by all tiles; each step stores the new amount and asks for a repaint. During painting,
 * hover_amount turns that shared state into a lift for the row at hand and paint_tile draws from
 * its arguments alone. The records come from the model through UserRole and are read in place.
 */
#include "gui/library/tile_delegate.h"

#include "core/text_format.h"
#include "gui/look/ui.h"
#include "gui/tr.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace pelmora {

namespace {

QColor colour(const char* text) {
    return QColor(QString::fromLatin1(text));
}

QFont segoe(int points, QFont::Weight weight) {
    return QFont(QStringLiteral("Segoe UI"), points, weight);
}

// The font of at most `points` in which `s` fits `width`: the small tile's box was drawn
// around the English line, and a longer translation shrinks instead of being cut.
QFont fitting(int points, QFont::Weight weight, const QString& s, double width) {
    QFont font = segoe(points, weight);
    // Steps down one point at a time and stops at 6 even if the text is still too wide, so a very
    // long string can overflow at that size. From 8 points there are at most two steps, 7 and 6.
    while (font.pointSize() > 6 && QFontMetricsF(font).horizontalAdvance(s) > width)
        font.setPointSize(font.pointSize() - 1);
    return font;
}

void text(QPainter* p, const QRectF& r, const QFont& font, const QColor& c, int align, const QString& s) {
    p->setFont(font);
    p->setPen(c);
    p->drawText(r, align, s);
}

void rounded(QPainter* p, const QRectF& r, double radius, const QBrush& fill, const QPen& outline) {
    p->setBrush(fill);
    p->setPen(outline);
    p->drawRoundedRect(r, radius, radius);
}

const QString DASH = QStringLiteral("—");

} // namespace

TileDelegate::TileDelegate(QListView* v) : QStyledItemDelegate(v), view_(v) {
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(HOVER_MS);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, &TileDelegate::tick);
    connect(view_, &QAbstractItemView::entered, this, &TileDelegate::entered);
    // Leaving the view drops the lift at once; no item signal says so.
    view_->viewport()->installEventFilter(this);
}

void TileDelegate::entered(const QModelIndex& index) {
    hover_ = index.row();
    // Every run starts at 0, even when the previous one had not finished.
    animation_->stop();
    // start does nothing on an animation that is already running, so without the stop before it a
    // quick move to another tile would carry on from the old amount.
    animation_->start();
}

void TileDelegate::tick(const QVariant& value) {
    amount_ = value.toDouble();
    // Repaints the whole viewport rather than one cell, because the tile that was raised before
    // must also be drawn flat again.
    view_->viewport()->update();
}

double TileDelegate::hover_amount(int row) const {
    // hover_ keeps its row after the pointer leaves, so underMouse is what brings the lift back to
    // 0. With hover_ at 3 and amount_ at 0.5, row 3 gets 0.5 and row 4 gets 0.
    return row == hover_ && hover_ >= 0 && view_->underMouse() ? amount_ : 0.0;
}

bool TileDelegate::eventFilter(QObject* watched, QEvent* event) {
    // Only a repaint is requested here; the stored row and amount stay as they are.
    if (event->type() == QEvent::Leave) view_->viewport()->update();
    return QStyledItemDelegate::eventFilter(watched, event);
}

QSize TileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return view_->gridSize();
}

void TileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    const auto* record = index.data(Qt::UserRole).value<const TileRecord*>();
    // A row without a record leaves its cell unpainted.
    if (!record) return;
    paint_tile(painter, QRectF(option.rect), *record, index.data(Qt::DisplayRole).toString(),
               hover_amount(index.row()));
    // The tile the arrows and Return act on, shown as the table shows its focus.
    if (option.state & QStyle::State_HasFocus) {
        // Save and restore keep the ring's pen, brush and render hint from reaching the next item
        // drawn with this painter.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(QColor(QString::fromLatin1(ACCENT)), 2.0));
        painter->setBrush(Qt::NoBrush);
        // The ring ignores the lift and stays put while the tile rises. Its 2-wide pen covers 2 to
        // 4 from the cell's edge; the body starts 6 in, or 4 at the top when fully raised.
        painter->drawRoundedRect(QRectF(option.rect).adjusted(3, 3, -3, -3), 15, 15);
        painter->restore();
    }
}

void TileDelegate::paint_tile(QPainter* p, const QRectF& cell, const TileRecord& r, const QString& name,
                              double h) {
    const BandColors& band = band_colors(r.band);
    const QColor bg = colour(band.background), fg = colour(band.foreground);
    // The noise box takes its colours from the noise peak, independently of the band that colours
    // the body.
    const BandColors& noise = band_colors(noise_band(r.noise_peak));
    const QColor nbg = colour(noise.background), nfg = colour(noise.foreground);

    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);

    // The margin of 6 leaves room for the lift and the shadow. Everything below is placed from
    // this box, so it all rises together: in a cell 150 high the top goes from 6 to 4 and the
    // bottom from 144 to 142.
    const QRectF box = cell.adjusted(6, 6, -6, -6).translated(0, -2 * h);
    const double left = box.left(), top = box.top(), width = box.width();
    const double right = left + width, bottom = top + box.height();

    // Shadow, then body; the outline appears as soon as the tile starts to rise.
    rounded(p, box.translated(0, 3), 13, QColor(30, 35, 60, int(10 + 12 * h)), Qt::NoPen);
    rounded(p, box, 13, bg, h > 0 ? QPen(fg, 1) : QPen(Qt::NoPen));

    const QFont title_font = segoe(10, QFont::DemiBold);
    // Cutting in the middle keeps both the start and the end of the file name. The limit is 2 less
    // than the width of the rectangle the title is drawn in.
    const QString title = QFontMetricsF(title_font).elidedText(name, Qt::ElideMiddle, std::floor(width - 36));
    text(p, QRectF(left + 17, top + 12, width - 34, 25), title_font, fg, Qt::AlignLeft | Qt::AlignVCenter,
         title);

    // An error wins over a peak, and the dash means no peak yet. The test is for presence, so a
    // measured peak of 0 is shown as a number.
    const QString big = !r.error.isEmpty() ? Tr::tr("Error") : r.peak ? grouped(*r.peak) : DASH;
    text(p, QRectF(left + 17, top + 45, width - 118, 48), segoe(25, QFont::DemiBold), fg,
         Qt::AlignLeft | Qt::AlignVCenter, big);

    // The invitation to open the waveform appears only on a raised tile without an error.
    const QString caption = h > 0 && r.error.isEmpty() ? Tr::tr("Open waveform ↗") : Tr::tr("recording peak");
    text(p, QRectF(left + 17, bottom - 40, width - 117, 26), segoe(9, QFont::Normal), fg,
         Qt::AlignLeft | Qt::AlignVCenter, caption);

    // Sits 14 in from the right and bottom edges. The big number ends at right - 101 and the
    // caption at right - 100, just short of this box, so a change to its width must be matched in
    // both.
    const QRectF mini(right - 98, bottom - 78, 84, 64);
    rounded(p, mini, 9, nbg, QPen(nfg, 0.6));
    text(p, mini.adjusted(3, 5, -3, -25), segoe(15, QFont::DemiBold), nfg, Qt::AlignCenter,
         r.noise_peak ? grouped(*r.noise_peak) : DASH);
    // Halves round up here: the AVG line is a rough reading, not a computation.
    const QString avg = r.noise_avg ? grouped(qint64(std::trunc(*r.noise_avg + 0.5))) : DASH;
    const QString avg_line = Tr::tr("AVG: %1").arg(avg);
    const QRectF avg_box = mini.adjusted(2, 34, -2, -5);
    // The box is 80 wide, 84 less 2 on each side, and the line starts at 8 points.
    text(p, avg_box, fitting(8, QFont::DemiBold, avg_line, avg_box.width()), nfg, Qt::AlignCenter, avg_line);

    p->restore();
}

} // namespace pelmora
