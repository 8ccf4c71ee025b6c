#pragma once

#include <QScrollBar>

// The timeline scroller: a QScrollBar on which a left press beside the handle jumps once
// to the place under the pointer (then Qt's own handle dragging follows; holding the
// button never pages on), a press on a border around the groove to the groove's nearer
// end, and the wheel scrolls in single steps. The style's arrows keep their line steps.
// The owner sets range, single step and page step.
class FancyScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit FancyScrollBar(QWidget *parent = nullptr);
    explicit FancyScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // The value a left press at `pos` jumps to: about the position's share of the range,
    // measured along the groove that the style lays out (arrows, borders and margins left
    // out), chosen so that the handle the style then draws lies under the pointer. The
    // minimum for an empty range.
    int jumpTarget(QPoint pos) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};
