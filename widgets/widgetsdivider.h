#pragma once

#include <QPoint>
#include <QWidget>

// The handle between the video preview and the timeline. A left drag reports the
// vertical travel since the press (positive downwards), not since the last move, so
// the owner can size the panes from the sizes they had at the press.
class WidgetsDivider : public QWidget
{
    Q_OBJECT

public:
    explicit WidgetsDivider(QWidget *parent = nullptr);

signals:
    void widgetDragStarted();
    void widgetDragged(int delta);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool dragging = false;
    QPoint pressPoint; // global
};
