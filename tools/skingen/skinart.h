#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>

// Drawing helpers of the skin generator. Every function draws in logical (1x) pixels on
// a painter that the caller has scaled to the output resolution, so each image is drawn
// at its resolution and never scaled up.
namespace Art {

// The skin's shared palette.
namespace Palette {
const QColor window(0x14, 0x14, 0x14);  // the application's background
const QColor panel(0x1b, 0x1b, 0x1f);
const QColor card(0x20, 0x20, 0x25);
const QColor well(0x0c, 0x0c, 0x0e);    // sunken fields, tracks
const QColor edge(0x2e, 0x2e, 0x35);    // hairlines between surfaces
const QColor rim(0x45, 0x45, 0x4d);     // raised edges
const QColor dim(0x2b, 0x2b, 0x31);     // unlit indicators
const QColor grey(0x7d, 0x7d, 0x7d);
const QColor label(0x99, 0x99, 0x99);
const QColor text(0xc7, 0xe0, 0xde);
const QColor green(0x48, 0xcf, 0x7c);   // the application's action colour
const QColor amber(0xf9, 0xa8, 0x00);   // warnings
const QColor red(0xe5, 0x48, 0x4d);     // attention
const QColor wave(0xff, 0xcb, 0x66);    // timeline waveform, logo
} // namespace Palette

QColor mix(const QColor &a, const QColor &b, double t);
QColor alpha(const QColor &c, double a);
QFont font(const QString &family, int pixelSize, int weight = QFont::Normal,
           qreal spacingPercent = 100);

QLinearGradient vertical(const QRectF &r, const QColor &top, const QColor &bottom);
void roundRect(QPainter &p, const QRectF &r, qreal radius, const QBrush &fill,
               const QPen &pen = Qt::NoPen);
void text(QPainter &p, const QRectF &r, int flags, const QString &s, const QFont &f,
          const QColor &c);

// An annular sector between the Qt angles a0 and a1 (degrees, counter-clockwise from
// 3 o'clock), as the knobs' painters use them.
QPainterPath ringSector(const QPointF &c, qreal rIn, qreal rOut, qreal a0, qreal a1);
QPointF polar(const QPointF &c, qreal r, qreal qtDegrees);

// Strokes `path` with round caps and joins.
void stroke(QPainter &p, const QPainterPath &path, const QColor &c, qreal width);

} // namespace Art
