#pragma once

#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

// Skin images are resource pairs: "x.png" at 1x and "x@2x.png" drawn at twice the size.
// Widgets add only the 1x path; Qt adds the 2x twin when the application's device
// pixel ratio is above 1.

// The pixel size in which a painter asks `icon` for a pixmap: the widest available size
// when `ratio` > 1, the narrowest when `ratio` == 1, the first for any other ratio; an
// empty size for an icon without images. `ratio` is the paint device's device pixel
// ratio as an integer, or 1 where a painter computes geometry in 1x pixels.
QSize bestIconSize(const QIcon &icon, int ratio);

// Adds a skin image to `icon` the way every skinned widget does (null size, Normal, Off).
void addSkinImage(QIcon &icon, const QString &path);

// Paints `icon` scaled to fit `rect` and centred (Normal, Off).
void paintSkinIcon(QPainter &painter, const QIcon &icon, const QRect &rect);

// `icon` as a pixmap of bestIconSize(icon, ratio): the 1x image on a 1x device, the
// double-size image on a high-density one. Painters that copy parts of it measure the
// part in the pixmap's own pixels (its width and height), not in widget pixels.
QPixmap skinPixmap(const QIcon &icon, int ratio);
