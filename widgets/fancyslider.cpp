/*
 * Draws a vertical gain slider from four skin images and turns drags and wheel notches into value
 * changes. The value maps linearly to a y position, with the maximum at the top, and hitRect,
 * grooveRect and paintedHandleRect derive from it and from the handle image's size. A drag runs on
 * three flags: dragging from a left press to the release, hovered while the pointer is on the
 * handle, and grabbed once the pointer has met the handle, whose grab point anchors every later
 * move.
 */
#include "widgets/fancyslider.h"

#include "widgets/skinicon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

FancySlider::FancySlider(QWidget *parent) : QWidget(parent)
{
    // Without tracking, mouseMoveEvent would arrive only with a button held, and the hover
    // highlight could not follow the pointer.
    setMouseTracking(true);
}

void FancySlider::setImages(const QString &filled, const QString &empty, const QString &handleOff,
                            const QString &handleOn)
{
    addSkinImage(imageFilled, filled);
    addSkinImage(imageEmpty, empty);
    addSkinImage(imageHandleOff, handleOff);
    addSkinImage(imageHandleOn, handleOn);
    update();
}

void FancySlider::setValue(double value)
{
    // std::max keeps the upper bound at or above the lower one, as std::clamp requires, when the
    // maximum has been set below the minimum.
    const double v = std::clamp(value, m_minimum, std::max(m_minimum, m_maximum));
    if (v != m_value) {
        m_value = v;
        update();
    }
}

void FancySlider::setMaximum(double maximum)
{
    m_maximum = maximum;
    if (m_value > maximum) {
        m_value = maximum;
        update();
    }
}

void FancySlider::setMinimum(double minimum)
{
    m_minimum = minimum;
    if (m_value < minimum) {
        m_value = minimum;
        update();
    }
}

// numerator / (maximum - minimum), 0 for an empty range.
double FancySlider::fraction(double numerator) const
{
    const double range = m_maximum - m_minimum;
    return range > 0 ? numerator / range : 0;
}

QRect FancySlider::hitRect() const
{
    const QSize h = bestIconSize(imageHandleOn, 1);
    // With height 200, a 20 px handle and range 0 to 10, value 10 gives y 0 and value 0 gives y
    // 180.
    const int y = int(fraction((m_maximum - m_value) * (height() - h.height())));
    return QRect(QPoint((width() - h.width()) / 2, y), h);
}

QRect FancySlider::grooveRect() const
{
    const QSize h = bestIconSize(imageHandleOn, 1), e = bestIconSize(imageEmpty, 1);
    return QRect((width() - e.width()) / 2, topMargin - 8, e.width(), height() - h.height() + 8);
}

QRect FancySlider::paintedHandleRect(double v) const
{
    const QSize h = bestIconSize(imageHandleOn, 1);
    const int y = int(fraction((height() - h.height() + 4) * (m_maximum - v)));
    return QRect(QPoint((width() - h.width()) / 2, y), h);
}

void FancySlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int ratio = qRound(devicePixelRatioF());
    const QRect groove = grooveRect();
    p.drawPixmap(groove, skinPixmap(imageEmpty, ratio));
    // A disabled slider is drawn at its minimum, so no filled part shows.
    const double v = isEnabled() ? m_value : m_minimum;
    if (m_minimum < v) {
        const QPixmap filled = skinPixmap(imageFilled, ratio);
        // Source rows are the pixmap's own, target rows the widget's.
        const int sy = int(fraction((m_maximum - v) * filled.height()));
        // The pixmap's lower part is stretched over the groove's lower part: for range 0 to 10, v
        // 7, a 100-row pixmap and a 190 px groove, source rows 30 to 99 fill the lowest 133 px.
        const int bottom = groove.y() + groove.height();
        const int ty = bottom - int(fraction((v - m_minimum) * groove.height()));
        p.drawPixmap(QRect(groove.x(), ty, groove.width(), bottom - ty), filled,
                     QRect(0, sy, filled.width(), filled.height() - sy));
    }
    // The lit handle image shows only while hovered and enabled.
    paintSkinIcon(p, hovered && isEnabled() ? imageHandleOn : imageHandleOff, paintedHandleRect(v));
}

void FancySlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    dragging = true;
    // Only a press on the handle grabs at once; either way the press itself leaves the value
    // unchanged.
    grabbed = hitRect().contains(event->pos());
    if (grabbed)
        grab(event->pos().y());
}

void FancySlider::grab(int y)
{
    grabbed = true;
    grabY = y;
    grabValue = m_value;
}

void FancySlider::hoverTest(QPoint pos)
{
    const bool over = hitRect().contains(pos);
    if (over != hovered) {
        hovered = over;
        update();
    }
}

void FancySlider::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    const int y = event->pos().y();
    // Once a drag is hovered, hoverTest is no longer called, so hovered stays true and the drag
    // goes on after the pointer leaves the handle.
    if (!dragging || !hovered) {
        hoverTest(event->pos());
        // A press beside the handle takes it where the pointer reaches it.
        if (dragging && hovered && !grabbed)
            grab(y);
        // A move that newly reaches the handle only grabs; the value follows from the next move
        // on.
        return;
    }
    if (!grabbed)
        grab(y);
    // Measured from the grab, so that the grabbed point stays under the pointer and a
    // move back onto it restores the value exactly.
    const int d = height() - bestIconSize(imageHandleOn, 1).height();
    if (d > 0)
        setValue(grabValue + (grabY - y) * (m_maximum - m_minimum) / d);
    // Emitted on every drag move, even when the value did not change or d left it untouched.
    emit valueChanged(m_value);
}

void FancySlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!isEnabled())
        return;
    dragging = false;
    grabbed = false;
    // hovered was frozen during the drag; this sets it from the release point.
    hoverTest(event->pos());
}

void FancySlider::leaveEvent(QEvent *event)
{
    // During a drag the handle stays lit outside the widget; the release test settles it.
    if (!dragging && hovered) {
        hovered = false;
        update();
    }
    QWidget::leaveEvent(event);
}

void FancySlider::wheelEvent(QWheelEvent *event)
{
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    // angleDelta is in eighths of a degree and a usual notch is 15 degrees, so a delta of 120
    // gives n 1 and moves the value by one unit; less than half a notch gives 0.
    const int degY = qRound(event->angleDelta().y() * 0.125);
    const int degX = qRound(event->angleDelta().x() * 0.125);
    if (degY != 0 || degX != 0) {
        const int n = qRound(degY / 15.0);
        if (m_value + n != m_value)
            setValue(m_value + n);
        // Emitted for any nonzero delta, horizontal ones included, even when n was 0.
        emit valueChanged(m_value);
    }
    // The step may have moved the handle onto or off the pointer.
    hoverTest(event->position().toPoint());
    event->accept();
}
