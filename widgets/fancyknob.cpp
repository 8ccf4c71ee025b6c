/*
 * Draws and drives the rotary control: paintEvent layers the off ring, the on ring clipped to a
 * pie from litStartAngle to startAngle, the knob and the turned mark, all for displayedValue.
 * setValue starts a 30 ms timer whose ticks walk shownValue toward the value in fixed steps.
 * Setting shownValue to minimum - 1 is the shared marker that no animation runs. Mouse drags turn
 * differences of pointer angles into value changes, and the wheel moves by whole notches; both
 * write the value directly, repaint and emit valueChanged.
 */
#include "widgets/fancyknob.h"

#include "widgets/skinicon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// Returned by pointerAngle when there is no usable angle; mouseMoveEvent reads any stored press
// angle above 360 as this marker.
constexpr double kNoAngle = 1000;
// Value units moved per 30 ms tick of the animation.
constexpr double kAnimationStep = 20;
}

FancyKnob::FancyKnob(QWidget *parent) : QWidget(parent), animationTimer(new QTimer(this))
{
    setMouseTracking(true);
    connect(animationTimer, &QTimer::timeout, this, &FancyKnob::animationTick);
}

void FancyKnob::setArcGeometry(double start, double arcSpan, double inner, double outer, int segments)
{
    startAngle = start;
    span = arcSpan;
    innerRadius = inner;
    outerRadius = outer;
    steps = segments;
    update();
}

void FancyKnob::setImages(const QString &knob, const QString &indicatorOff,
                          const QString &indicatorOn, const QString &mark)
{
    addSkinImage(imageKnob, knob);
    addSkinImage(imageIndicatorOff, indicatorOff);
    addSkinImage(imageIndicatorOn, indicatorOn);
    addSkinImage(imageMark, mark);
    update();
}

void FancyKnob::setMinimum(double minimum)
{
    m_minimum = minimum;
    // minimum - 1 is the not-animating marker that isAnimating tests against the new minimum, so
    // this ends any running animation.
    shownValue = minimum - 1;
    if (m_value < minimum)
        setValue(minimum);
    update();
}

void FancyKnob::setMaximum(double maximum)
{
    m_maximum = maximum;
    if (m_value > maximum)
        setValue(maximum);
    update();
}

void FancyKnob::setValue(double x)
{
    if (x == m_value)
        return;
    // A new animation starts from the old value; one already running carries on from where it is
    // shown, so a quick second setValue does not jump back.
    if (!isAnimating())
        shownValue = m_value;
    // The upper bound is raised to the minimum for an inverted range because std::clamp needs lo
    // <= hi; such a range clamps to the minimum.
    m_value = std::clamp(x, m_minimum, std::max(m_minimum, m_maximum));
    // Example: from 0 to 50 the shown value runs 20, 40, 60; the third tick passes 50 and ends the
    // animation, so the knob settles on 50.
    animationStep = m_value < shownValue ? -kAnimationStep : kAnimationStep;
    animationTimer->start(30);
    update();
}

void FancyKnob::animationTick()
{
    if (!isAnimating()) {
        animationTimer->stop();
        return;
    }
    shownValue += animationStep;
    if ((animationStep > 0 && shownValue >= m_value) || (animationStep < 0 && shownValue <= m_value)) {
        // Back to the marker, so displayedValue shows m_value exactly rather than the overshot
        // step.
        shownValue = m_minimum - 1;
        animationTimer->stop();
    }
    update();
}

double FancyKnob::displayedValue() const
{
    if (isAnimating())
        return shownValue;
    return isEnabled() ? m_value : m_minimum;
}

double FancyKnob::positionOf(double v) const
{
    const double range = m_maximum - m_minimum;
    // Example: a range of 0 to 100 over a span of 270 puts v = 50 at 135 degrees from the start.
    return range > 0 ? (v - m_minimum) * span / range : 0;
}

double FancyKnob::litStartAngle(double v) const
{
    // h falls from startAngle as the value grows, because Qt's degrees run counter-clockwise while
    // the value turns clockwise.
    double h = startAngle - positionOf(v);
    if (steps > 0) {
        // Snap to the ring's segment edges: the smallest values stay dark (the edge snaps
        // back to the start) and the last segment closes the ring.
        const double e = (span + 2.5) / steps;
        // Example: a span of 270 in 10 steps gives e = 27.25; h = -45 gives trunc(-38 / 27.25) =
        // -1, so h becomes -2 x 27.25 = -54.5.
        if (h >= 0)
            h = std::trunc((h + 5) / e) * e + 2.5;
        else
            h = (std::trunc((h + 7) / e) - 1) * e;
        // An edge snapped past the start but below 270 becomes the start itself, which leaves the
        // pie empty.
        if (startAngle < h && h < 270)
            h = startAngle;
    }
    return h;
}

double FancyKnob::pointerAngle(QPoint pos, bool press) const
{
    const QPoint c = rect().center();
    const double dx = pos.x() - c.x(), dy = pos.y() - c.y();
    const double d = std::sqrt(dx * dx + dy * dy);
    // The outer limit binds only presses, so a drag may wander off the ring and keep turning.
    if ((press && d > outerRadius) || d < innerRadius)
        return kNoAngle;
    // Clockwise on screen from 3 o'clock.
    double phi;
    if (dx == 0)
        phi = dy > 0 ? 90 : dy < 0 ? 270 : 0;
    else if (dy == 0)
        phi = dx > 0 ? 0 : 180;
    else {
        phi = std::atan(dy / dx) * 180 / M_PI;
        if (dx < 0)
            phi += 180;
        else if (dy > 0)
            phi += 360;
    }
    // Only differences of two readings are used: turning the pointer clockwise raises phi and
    // lowers this result, which mouseMoveEvent turns into a positive delta.
    const double a = startAngle - phi;
    return a < 0 ? a + 360 : a;
}

void FancyKnob::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRect r = rect();
    paintSkinIcon(p, imageIndicatorOff, r);
    const double v = displayedValue();
    const bool ranged = m_minimum < m_maximum;
    if (ranged) {
        const double h = litStartAngle(v);
        const QSize image = bestIconSize(imageIndicatorOff, 1);
        // A square as wide as the 1x off image and centred on its height, in widget pixels; the on
        // ring lines up with it only when the widget is laid out at that size.
        const QRectF square(0, (image.height() - image.width()) / 2.0, image.width(), image.width());
        QPainterPath pie;
        pie.moveTo(square.center());
        // Sweeps counter-clockwise from h by startAngle - h degrees, ending at the minimum's
        // angle, so the lit part runs from the start to the value.
        pie.arcTo(square, h, startAngle - h);
        pie.closeSubpath();
        p.setClipPath(pie);
        paintSkinIcon(p, imageIndicatorOn, r);
        p.setClipping(false);
    }
    paintSkinIcon(p, imageKnob, r);
    // The mark turns on a canvas of its own resolution, which is then fitted to the widget.
    const QPixmap mark = skinPixmap(imageMark, qRound(devicePixelRatioF()));
    if (ranged && !mark.isNull()) {
        QPixmap turned(mark.size());
        turned.fill(Qt::transparent);
        {
            QPainter t(&turned);
            t.setRenderHint(QPainter::SmoothPixmapTransform);
            const QPointF centre(mark.width() / 2.0, mark.height() / 2.0);
            t.translate(centre);
            // QPainter turns positive degrees clockwise on screen, the same way that growing
            // values run.
            t.rotate(positionOf(v));
            t.translate(-centre);
            t.drawPixmap(0, 0, mark);
        }
        p.drawPixmap(r, turned);
    }
    event->accept();
}

void FancyKnob::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    // kNoAngle when the press is inside the inner radius or beyond the outer one.
    pressAngle = pointerAngle(event->pos(), true);
    event->accept();
}

void FancyKnob::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !isEnabled())
        return;
    const double angle = pointerAngle(event->pos(), false);
    if (pressAngle > 360 || angle == kNoAngle) {
        // A press outside the ring, or a pass over the centre, only re-arms.
        pressAngle = angle;
        return;
    }
    // Wrapped into -180..180 so that crossing the 0/360 seam does not jump a whole turn: from 350
    // to 10 gives 340, then -20.
    double delta = pressAngle - angle;
    if (delta > 180)
        delta -= 360;
    else if (delta < -180)
        delta += 360;
    const double range = m_maximum - m_minimum;
    if (range > 0 && span > 0) {
        // Example: with a range of 0 to 100 and a span of 270, a value of 50 sits at position 135;
        // a delta of 27 gives 162 and a value of 60. A running animation keeps its direction and
        // ends on its next tick if it is already past the new value.
        const double position = std::clamp(positionOf(m_value) + delta, 0.0, span);
        m_value = std::clamp(position * range / span + m_minimum, m_minimum, m_maximum);
    }
    // The reference moves with each event, so the next delta counts from here.
    pressAngle = angle;
    update();
    // Emitted even when the value did not change, for example with an empty range.
    emit valueChanged(m_value);
}

void FancyKnob::wheelEvent(QWheelEvent *event)
{
    const QPoint c = rect().center();
    const QPointF d = event->position() - QPointF(c);
    // Beyond the outer radius the event is ignored and goes on to the parent.
    if (!isEnabled() || std::hypot(d.x(), d.y()) > outerRadius) {
        event->ignore();
        return;
    }
    // angleDelta is in eighths of a degree and one unit takes 15 degrees, so a standard 120 step
    // gives n = 1 and a step of 40 rounds to n = 0; n comes from the vertical part alone.
    const int degY = qRound(event->angleDelta().y() * 0.125);
    const int degX = qRound(event->angleDelta().x() * 0.125);
    const int n = degY != 0 || degX != 0 ? qRound(degY / 15.0) : 0;
    m_value = std::clamp(m_value + n, m_minimum, std::max(m_minimum, m_maximum));
    update();
    emit valueChanged(m_value);
    event->accept();
}
