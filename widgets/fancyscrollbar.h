#pragma once

#include <QScrollBar>

// The timeline scroller: a QScrollBar that jumps to a left-clicked position outside the
// page its handle covers (then Qt's own handle dragging follows) and scrolls by the
// wheel in single steps. The owner sets range, single step and page step.
class FancyScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit FancyScrollBar(QWidget *parent = nullptr);
    explicit FancyScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // The value a left press at `pos` aims at: the position's share of the range, from
    // the left (horizontal) or the bottom (vertical). The minimum for an empty range or
    // bar.
    int jumpTarget(QPoint pos) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};
