/*
 * Turns a left-button drag into signals carrying the vertical distance from the press point.
 */
#include "widgets/widgetsdivider.h"

#include <QMouseEvent>

WidgetsDivider::WidgetsDivider(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setCursor(Qt::SplitVCursor);
}

void WidgetsDivider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = true;
    // Global coordinates keep the delta steady even if the owner moves this widget while resizing.
    pressPoint = event->globalPos();
    emit widgetDragStarted();
}

void WidgetsDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging)
        emit widgetDragged(event->globalPos().y() - pressPoint.y());
}

void WidgetsDivider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
}
