/*
 * Tiles the bottom skin image along the widget's lower edge, cutting the last tile at the right;
 * without a usable tile size nothing is painted, which also avoids dividing by a zero tile width.
 */
#include "app/centralwidget.h"

#include "widgets/skinicon.h"

#include <QPainter>

CentralWidget::CentralWidget(QWidget *parent) : QWidget(parent)
{
    addSkinImage(bottom, QStringLiteral(":/main/bottom.png"));
}

void CentralWidget::paintEvent(QPaintEvent *)
{
    const QSize tile = bestIconSize(bottom, 1);
    if (tile.isEmpty())
        return;
    const int ratio = devicePixelRatio();
    const QPixmap pixmap = skinPixmap(bottom, ratio);
    // The source rectangle is in the pixmap's own pixels.
    const qreal scale = qreal(pixmap.width()) / tile.width();
    QPainter p(this);
    const int y = height() - kStripHeight;
    for (int x = 0; x < width(); x += tile.width()) {
        // The last tile is cut to the room left: a 500-pixel width with 64-pixel tiles ends at x
        // 448 with w 52, and the source rectangle is cut in the same proportion.
        const int w = qMin(tile.width(), width() - x);
        p.drawPixmap(QRectF(x, y, w, tile.height()), pixmap, QRectF(0, 0, w * scale, pixmap.height()));
    }
}
