/*
 * Builds Qt input events by hand and delivers them either straight to a widget with
 * QApplication::sendEvent, or through qt_handleMouseEvent to a QWindow so that they take the
 * window system's path. It also reads and compares pixel colours of grabbed widgets. The widget
 * mouse helpers share sendMouse, which derives the window and screen positions from the
 * widget-local point. The window helpers share one file-wide timestamp that only grows. The colour
 * arithmetic uses red, green and blue and ignores alpha.
 */
#include "common/widgettest.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestmouse.h>
#include <QtMath>

namespace WidgetTest {

namespace {

void sendMouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    const QPointF local(pos);
    // The point goes out to global coordinates and back into the top-level widget, so a child's
    // offset inside its window is included.
    const QPointF window = w->window()->mapFromGlobal(w->mapToGlobal(pos));
    const QPointF screen = w->mapToGlobal(pos);
    QMouseEvent e(type, local, window, screen, button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

// Event time in milliseconds, shared by every window helper for the whole test program and never
// reset.
int windowTimestamp = 0;

void sendWindowMouse(QWindow *w, QPointF local, Qt::MouseButtons state, Qt::MouseButton button,
                     QEvent::Type type)
{
    // A press comes long after the last one, so that Qt never pairs two into a double click.
    windowTimestamp += type == QEvent::MouseButtonPress ? 10000 : 10;
    // The global position is the window's origin on screen plus `local`, so a fractional local
    // point keeps its fraction globally too.
    qt_handleMouseEvent(w, local, w->mapToGlobal(QPoint(0, 0)) + local, state, button, type,
                        Qt::NoModifier, windowTimestamp);
}

// Only drag-move and drop go through here, because their constructors take the event type;
// QDragEnterEvent's does not, so dragEnter builds its own.
template<typename Event>
bool sendDrag(QWidget *w, QPoint pos, const QMimeData *data, Qt::DropActions actions,
              Qt::DropAction *action, QEvent::Type type)
{
    Event e(pos, actions, data, Qt::LeftButton, Qt::NoModifier, type);
    QApplication::sendEvent(w, &e);
    // Read after delivery, so it holds whatever action the widget's handler set.
    if (action)
        *action = e.dropAction();
    return e.isAccepted();
}

} // namespace

void move(QWidget *w, QPoint pos, Qt::MouseButtons held, Qt::KeyboardModifiers mods)
{
    sendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, held, mods);
}

void press(QWidget *w, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    // The held-buttons state includes the pressed button, and release reports none held, so only
    // one-button gestures are modelled.
    sendMouse(w, QEvent::MouseButtonPress, pos, button, button, mods);
}

void release(QWidget *w, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    sendMouse(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton, mods);
}

void windowPress(QWindow *w, QPointF local, Qt::MouseButton button)
{
    sendWindowMouse(w, local, button, button, QEvent::MouseButtonPress);
}

void windowMove(QWindow *w, QPointF local, Qt::MouseButtons held)
{
    sendWindowMouse(w, local, held, Qt::NoButton, QEvent::MouseMove);
}

void windowRelease(QWindow *w, QPointF local, Qt::MouseButton button)
{
    sendWindowMouse(w, local, Qt::NoButton, button, QEvent::MouseButtonRelease);
}

void click(QWidget *w, QPoint pos, Qt::MouseButton button)
{
    press(w, pos, button);
    release(w, pos, button);
}

void enter(QWidget *w, QPoint pos)
{
    // Set before the event is sent, so the handler already sees underMouse() as true.
    w->setAttribute(Qt::WA_UnderMouse, true);
    QEnterEvent e(QPointF(pos), w->window()->mapFromGlobal(w->mapToGlobal(pos)),
                  QPointF(w->mapToGlobal(pos)));
    QApplication::sendEvent(w, &e);
}

void leave(QWidget *w)
{
    w->setAttribute(Qt::WA_UnderMouse, false);
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

bool wheel(QWidget *w, QPoint pos, QPoint angleDelta, QPoint pixelDelta,
           Qt::MouseEventSource source, Qt::KeyboardModifiers mods)
{
    QWheelEvent e(QPointF(pos), QPointF(w->mapToGlobal(pos)), pixelDelta, angleDelta,
                  Qt::NoButton, mods, Qt::NoScrollPhase, false, source);
    // Sent events are not propagated to the parent, so this is the target's own answer.
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

bool dragEnter(QWidget *w, QPoint pos, const QMimeData *data, Qt::DropActions actions,
               Qt::DropAction *action)
{
    QDragEnterEvent e(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    if (action)
        *action = e.dropAction();
    return e.isAccepted();
}

bool dragMove(QWidget *w, QPoint pos, const QMimeData *data, Qt::DropActions actions,
              Qt::DropAction *action)
{
    return sendDrag<QDragMoveEvent>(w, pos, data, actions, action, QEvent::DragMove);
}

void dragLeave(QWidget *w)
{
    QDragLeaveEvent e;
    QApplication::sendEvent(w, &e);
}

bool drop(QWidget *w, QPoint pos, const QMimeData *data, Qt::DropActions actions,
          Qt::DropAction *action)
{
    return sendDrag<QDropEvent>(w, pos, data, actions, action, QEvent::Drop);
}

bool focus(QWidget *w)
{
    QWidget *top = w->window();
    // A hidden window cannot take focus, so it is shown first; the result is checked with
    // hasFocus() rather than assumed.
    if (!top->isVisible())
        top->show();
    QApplication::setActiveWindow(top);
    w->setFocus(Qt::OtherFocusReason);
    return w->hasFocus();
}

QImage grab(QWidget *w)
{
    return w->grab().toImage();
}

QColor probe(const QImage &image, QPoint pos)
{
    const qreal r = image.devicePixelRatio();
    // Example: at ratio 2, logical (3, 4) reads device pixel (int(6 + 1), int(8 + 1)) = (7, 9),
    // the second of the two device pixels in each direction; at ratio 1 it reads (3, 4) itself.
    return image.pixelColor(int(pos.x() * r + r / 2), int(pos.y() * r + r / 2));
}

int ratio(const QWidget *w)
{
    // A fractional ratio is rounded, so 1.5 gives 2.
    return qRound(w->devicePixelRatioF());
}

QColor blend(const QColor &under, const QColor &over, double opacity)
{
    // Per channel, under + (over − under) × opacity; for example, under 0, over 200 and opacity
    // 0.25 give 50. The result is opaque.
    auto m = [opacity](int a, int b) { return qRound(a + (b - a) * opacity); };
    return QColor(m(under.red(), over.red()), m(under.green(), over.green()),
                  m(under.blue(), over.blue()));
}

double opacityOf(const QColor &seen, const QColor &under, const QColor &over)
{
    const double d[3] = {double(over.red() - under.red()), double(over.green() - under.green()),
                         double(over.blue() - under.blue())};
    const double s[3] = {double(seen.red() - under.red()), double(seen.green() - under.green()),
                         double(seen.blue() - under.blue())};
    // Projects seen − under onto over − under. Example: under black, over (200, 100, 0) and seen
    // (100, 50, 0) give (20000 + 5000) / 50000 = 0.5. The result is not clamped, so a colour past
    // `over` gives more than 1.
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // When under equals over, no opacity can be told apart, and 0 is returned instead of dividing
    // by zero.
    if (dd == 0)
        return 0;
    return (s[0] * d[0] + s[1] * d[1] + s[2] * d[2]) / dd;
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace WidgetTest
