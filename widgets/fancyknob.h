#pragma once

#include <QIcon>
#include <QWidget>

class QTimer;

// The rotary control of the effect editors: a knob image whose mark turns with the value
// over a ring that lights from the start of the arc up to the value, optionally in
// segments. Dragging around the centre and the wheel set the value and emit
// valueChanged; setValue animates to the new value (20 units per 30 ms) and never emits.
//
// Angles are Qt's degrees, counter-clockwise from 3 o'clock; the minimum lies at
// startAngle and growing values turn clockwise on screen through span degrees. The lit
// ring is cut in the images' 1x pixels, so the widget is laid out at that size.
class FancyKnob : public QWidget
{
    Q_OBJECT

public:
    explicit FancyKnob(QWidget *parent = nullptr);

    // Presses and wheel events farther than outerRadius from the centre are not taken;
    // points nearer than innerRadius give no angle. steps: segments of the lit ring, 0
    // for a continuous one.
    void setArcGeometry(double startAngle, double span, double innerRadius, double outerRadius,
                        int steps);
    // Resource paths of the knob, indicator-off, indicator-on and mark images.
    void setImages(const QString &knob, const QString &indicatorOff, const QString &indicatorOn,
                   const QString &mark);

    // Ends a running animation; a value below the new minimum moves to it.
    void setMinimum(double minimum);
    // A value above the new maximum moves to it.
    void setMaximum(double maximum);
    // Clamped to the range; animated, no signal.
    void setValue(double value);
    double value() const { return m_value; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }

    bool isAnimating() const { return shownValue > m_minimum - 1; }
    // The value painted now: the animation's, else the value (the minimum when disabled).
    double displayedValue() const;
    // Where the lit ring starts for value `v` (it runs from there to startAngle), with
    // the segment quantisation applied.
    double litStartAngle(double v) const;
    // The pointer angle of `pos` (widget pixels), measured like startAngle; 1000 inside
    // the inner radius, or for a press beyond the outer radius.
    double pointerAngle(QPoint pos, bool press) const;

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void animationTick();
    // (v - minimum) x span / (maximum - minimum); 0 for an empty range.
    double positionOf(double v) const;

    QIcon imageKnob, imageIndicatorOff, imageIndicatorOn, imageMark;
    double m_value = 0, m_maximum = 0, m_minimum = 0;
    double shownValue = -1;
    double animationStep = 20;
    double startAngle = 0, span = 0, innerRadius = 0, outerRadius = 0;
    int steps = 0;
    double pressAngle = 1000;
    QTimer *animationTimer;
};
