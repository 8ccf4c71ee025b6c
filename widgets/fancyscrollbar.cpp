#include "widgets/fancyscrollbar.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

FancyScrollBar::FancyScrollBar(QWidget *parent) : QScrollBar(parent) {}

FancyScrollBar::FancyScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
}

int FancyScrollBar::jumpTarget(QPoint pos) const
{
    // 64-bit: ranges of tens of millions of frames times a pixel offset exceed int.
    const qint64 range = qint64(maximum()) - minimum();
    const bool vertical = orientation() == Qt::Vertical;
    const qint64 length = vertical ? height() : width();
    if (range <= 0 || length <= 0)
        return minimum();
    const qint64 along = vertical ? length - pos.y() : pos.x();
    return int(qBound<qint64>(minimum(), minimum() + along * range / length, maximum()));
}

void FancyScrollBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && maximum() > minimum()) {
        const int target = jumpTarget(event->pos());
        // The start of the page the handle covers.
        const double v = value();
        const double lo = std::trunc(maximum() != 0 ? v - v / maximum() * pageStep() : v);
        if (target < lo || target > lo + pageStep()) {
            event->accept();
            setValue(target);
        }
    }
    QScrollBar::mousePressEvent(event);
}

void FancyScrollBar::wheelEvent(QWheelEvent *event)
{
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    const qint64 steps = event->source() == Qt::MouseEventSynthesizedBySystem
                             ? event->pixelDelta().y()
                             : event->angleDelta().y() / 4;
    const qint64 next = qint64(value()) + qint64(singleStep()) * steps;
    setValue(int(qBound<qint64>(minimum(), next, maximum())));
    event->accept();
}
