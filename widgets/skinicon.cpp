/*
 * Helpers for skin icons that are built from a 1x resource path. They choose the pixel size a
 * painter should request from the device ratio, and they paint or extract the icon at that size.
 */
#include "widgets/skinicon.h"

#include <QList>
#include <QPainter>

QSize bestIconSize(const QIcon &icon, int ratio)
{
    const QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
    if (sizes.isEmpty())
        return QSize();
    QSize best = sizes.first();
    for (const QSize &s : sizes) {
        // Only widths decide. With one image, or a ratio of 0 or below, the first size is kept.
        if ((ratio > 1 && s.width() > best.width()) || (ratio == 1 && s.width() < best.width()))
            best = s;
    }
    return best;
}

void addSkinImage(QIcon &icon, const QString &path)
{
    icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
}

void paintSkinIcon(QPainter &painter, const QIcon &icon, const QRect &rect)
{
    icon.paint(&painter, rect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
}

QPixmap skinPixmap(const QIcon &icon, int ratio)
{
    const QSize size = bestIconSize(icon, ratio);
    // An icon without images gives a null pixmap rather than being asked for an empty size.
    return size.isEmpty() ? QPixmap() : icon.pixmap(size, QIcon::Normal, QIcon::Off);
}
