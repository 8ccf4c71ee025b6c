/*
 * Small painting helpers for the catalogue's drawing functions: colour arithmetic, a font factory,
 * and shape and text calls that wrap each pen, brush or font change in save and restore, so the
 * caller's painter state comes back unchanged.
 */
#include "skinart.h"

#include <QPainterPath>
#include <QtMath>

namespace Art {

QColor mix(const QColor &a, const QColor &b, double t)
{
    // Linear per channel, then rounded: t 0 gives a, t 1 gives b; mixing red 72 with white at 0.22
    // gives 72 + 183 × 0.22 = 112.
    auto m = [t](int x, int y) { return int(qRound(x + (y - x) * t)); };
    return QColor(m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue()),
                  m(a.alpha(), b.alpha()));
}

QColor alpha(const QColor &c, double a)
{
    QColor r = c;
    // Scales the colour's own alpha instead of replacing it, with the factor clamped to 0..1, so a
    // half-transparent colour at 0.5 ends at a quarter.
    r.setAlphaF(qBound(0.0, a, 1.0) * c.alphaF());
    return r;
}

QFont font(const QString &family, int pixelSize, int weight, qreal spacingPercent)
{
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    f.setLetterSpacing(QFont::PercentageSpacing, spacingPercent);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QLinearGradient vertical(const QRectF &r, const QColor &top, const QColor &bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

void roundRect(QPainter &p, const QRectF &r, qreal radius, const QBrush &fill, const QPen &pen)
{
    p.save();
    p.setBrush(fill);
    p.setPen(pen);
    // Keep a stroked outline inside the rectangle.
    const qreal inset = pen.style() == Qt::NoPen ? 0 : pen.widthF() / 2;
    p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), radius, radius);
    p.restore();
}

void text(QPainter &p, const QRectF &r, int flags, const QString &s, const QFont &f,
          const QColor &c)
{
    p.save();
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, flags, s);
    p.restore();
}

QPointF polar(const QPointF &c, qreal r, qreal qtDegrees)
{
    const qreal a = qDegreesToRadians(qtDegrees);
    // Qt angles run counter-clockwise while screen y grows downward, hence the minus: 240 degrees
    // at radius 31 from (64, 84) lands at about (48.5, 110.8).
    return QPointF(c.x() + r * qCos(a), c.y() - r * qSin(a));
}

QPainterPath ringSector(const QPointF &c, qreal rIn, qreal rOut, qreal a0, qreal a1)
{
    const QRectF outer(c.x() - rOut, c.y() - rOut, 2 * rOut, 2 * rOut);
    const QRectF inner(c.x() - rIn, c.y() - rIn, 2 * rIn, 2 * rIn);
    QPainterPath path;
    path.arcMoveTo(outer, a0);
    path.arcTo(outer, a0, a1 - a0);
    // Runs back from a1 to a0 on the inner circle; arcTo first draws a straight line from the
    // outer arc's end to the inner arc's start, closing that side.
    path.arcTo(inner, a1, a0 - a1);
    path.closeSubpath();
    return path;
}

void stroke(QPainter &p, const QPainterPath &path, const QColor &c, qreal width)
{
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.restore();
}

} // namespace Art
