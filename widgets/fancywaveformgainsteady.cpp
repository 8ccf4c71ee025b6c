/*
 * Replaces the base class's bar drawing with a three-colour one: each half of a bar splits into
 * the level both signals reach and the excess only the larger one reaches. Painting is not
 * antialiased, and each bar draws its excesses first and the overlap over them.
 */
#include "widgets/fancywaveformgainsteady.h"

#include <QPainter>

#include <algorithm>

FancyWaveformGainsteady::FancyWaveformGainsteady(QWidget *parent) : FancyWaveform(parent) {}

void FancyWaveformGainsteady::setOverlapColor(const QColor &colour)
{
    overlapColour = colour;
}

void FancyWaveformGainsteady::paintBars(QPainter &p, const std::vector<BarMeans> &bars, int x0,
                                        int centre, double scale)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    const double v = centre;
    const double k = scale; // px per unit of mean
    const int pitch = barWidth + barGap;
    auto fill = [&](double x, double y0, double y1, const QColor &colour) {
        p.setBrush(colour);
        // normalized() is needed for the negative half, whose end lies above its start.
        p.drawRoundedRect(QRectF(QPointF(x, y0), QPointF(x + barWidth, y1)).normalized(), 2, 2);
    };
    for (size_t b = 0; b < bars.size(); ++b) {
        const double x = double(b) * pitch + x0;
        const HalfMeans &in = bars[b].input;
        const HalfMeans &out = bars[b].output;
        const float posLo = std::min(in.pos, out.pos), posHi = std::max(in.pos, out.pos);
        const float negLo = std::min(in.neg, out.neg), negHi = std::max(in.neg, out.neg);

        double overlapTop = v - negLo * k;
        double overlapBottom = v + posLo * k;
        // Example: k 100, input pos 0.5 and output pos 0.3 give an excess from v + 30 to v + 50 in
        // the input colour.
        if ((posHi - posLo) * k > 1) {
            fill(x, v + posLo * k, v + posHi * k, out.pos > in.pos ? outputColour : inputColour);
            // The overlap then reaches 2 px into the drawn excess and, painted last, covers its
            // rounded inner end.
            overlapBottom += 2;
        }
        if ((negHi - negLo) * k > 1) {
            fill(x, v - negLo * k, v - negHi * k, out.neg > in.neg ? outputColour : inputColour);
            overlapTop -= 2;
        }
        if (overlapBottom - overlapTop >= 1)
            fill(x, overlapTop, overlapBottom, overlapColour);
    }
}
