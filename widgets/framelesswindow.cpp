#include "widgets/framelesswindow.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

FramelessWindow::FramelessWindow(QWidget *w, HitTest test)
    : QObject(w), window(w), hitTest(std::move(test))
{
    window->winId();
    window->windowHandle()->installEventFilter(this);
}

bool FramelessWindow::inCaption(QPoint point, int top, int bottom,
                                const std::vector<QRect> &buttons)
{
    if (point.y() <= top || point.y() >= bottom)
        return false;
    for (const QRect &r : buttons)
        if (r.contains(point))
            return false;
    return true;
}

QRect FramelessWindow::windowRect(const QWidget *child)
{
    return QRect(child->mapTo(child->window(), QPoint(0, 0)), child->size());
}

bool FramelessWindow::pressed(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const QPointF local = event->localPos();
    const QPoint point(int(std::trunc(local.x())), int(std::trunc(local.y())));
    if (hitTest(point) != Caption)
        return false;
    // Qt's record of where a managed top-level window is can lag the window manager's
    // placement (seen on X11 under load); a move would then start from the wrong point
    // and the window jump. The press says where the window is.
    const QPoint actual = (event->screenPos() - local).toPoint();
    if (window->pos() != actual)
        window->move(actual);
    if (window->windowHandle()->startSystemMove())
        return true;
    following = true;
    pressGlobal = event->globalPos();
    startPosition = window->pos();
    return true;
}

bool FramelessWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window->windowHandle())
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return pressed(mouse);
    case QEvent::MouseMove:
        if (!following)
            return false;
        if (!(mouse->buttons() & Qt::LeftButton)) {
            // The release went elsewhere (a grab, a focus change).
            following = false;
            return false;
        }
        window->move(startPosition + mouse->globalPos() - pressGlobal);
        return true;
    case QEvent::MouseButtonRelease:
        if (!following || mouse->button() != Qt::LeftButton)
            return false;
        following = false;
        return true;
    default:
        return false;
    }
}
