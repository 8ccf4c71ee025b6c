#pragma once

#include <QIcon>
#include <QWidget>

// The output gain slider of the effect editors: vertical, over a double range, its
// filled part growing from the bottom. Dragging and the wheel emit valueChanged; the
// setters never do.
class FancySlider : public QWidget
{
    Q_OBJECT

public:
    explicit FancySlider(QWidget *parent = nullptr);

    // Resource paths of the filled, empty, handle-off and handle-on images.
    void setImages(const QString &filled, const QString &empty, const QString &handleOff,
                   const QString &handleOn);

    // Clamped to [minimum, maximum]; repaints when it changed.
    void setValue(double value);
    // A value outside the new bound moves to it.
    void setMaximum(double maximum);
    void setMinimum(double minimum);
    double value() const { return m_value; }
    double maximum() const { return m_maximum; }
    double minimum() const { return m_minimum; }

    // Geometry in 1x widget pixels (an empty range places the handle at the top).
    // Where the handle takes hover and presses.
    QRect hitRect() const;
    QRect grooveRect() const;
    // The handle as painted for value `v`: 4 px lower at the bottom end than hitRect.
    QRect paintedHandleRect(double v) const;

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // hovered = the handle is under `pos`; repaints on change.
    void hoverTest(QPoint pos);
    // Takes the handle at pointer y `y` for the drag.
    void grab(int y);
    double fraction(double numerator) const;

    QIcon imageFilled, imageEmpty, imageHandleOff, imageHandleOn;
    int topMargin = 25;
    double m_value = 0, m_maximum = 0, m_minimum = 0;
    bool dragging = false;
    bool hovered = false;
    // Where the drag took the handle: the pointer's y and the value then. A drag moves the
    // value by the pointer's way from there, one handle travel (height less the handle's
    // height) for the whole range.
    bool grabbed = false;
    int grabY = 0;
    double grabValue = 0;
};
