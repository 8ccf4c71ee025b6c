#include "widgets/framelesswindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

// The native window is left for show() to make. Made earlier, a window placed while
// hidden can be mapped where asked while Qt keeps the place it was made at (seen on X11
// with openbox, about every other start), and dialogs then centre over the wrong place.
FramelessWindow::FramelessWindow(QWidget *w, HitTest test)
    : QObject(w), window(w), hitTest(std::move(test))
{
    if (QWindow *handle = window->windowHandle())
        handle->installEventFilter(this);
    else
        window->installEventFilter(this);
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

FramelessWindow::Hit FramelessWindow::borderHit(QPoint p, QSize size, bool horizontal,
                                                bool vertical, int band)
{
    const bool left = horizontal && p.x() >= 0 && p.x() < band;
    const bool right = horizontal && p.x() >= size.width() - band && p.x() < size.width();
    const bool top = vertical && p.y() >= 0 && p.y() < band;
    const bool bottom = vertical && p.y() >= size.height() - band && p.y() < size.height();
    if (top && left)
        return TopLeft;
    if (top && right)
        return TopRight;
    if (bottom && left)
        return BottomLeft;
    if (bottom && right)
        return BottomRight;
    if (left)
        return Left;
    if (right)
        return Right;
    if (top)
        return Top;
    if (bottom)
        return Bottom;
    return Client;
}

QRect FramelessWindow::windowRect(const QWidget *child)
{
    return QRect(child->mapTo(child->window(), QPoint(0, 0)), child->size());
}

Qt::Edges FramelessWindow::edgesOf(Hit hit)
{
    switch (hit) {
    case Left: return Qt::LeftEdge;
    case Right: return Qt::RightEdge;
    case Top: return Qt::TopEdge;
    case Bottom: return Qt::BottomEdge;
    case TopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case TopRight: return Qt::TopEdge | Qt::RightEdge;
    case BottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case BottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

FramelessWindow::Hit FramelessWindow::hitAt(QMouseEvent *event) const
{
    const QPointF local = event->localPos();
    const Hit hit = hitTest(QPoint(int(std::trunc(local.x())), int(std::trunc(local.y()))));
    // A maximised window has no border to drag.
    if (hit != Client && hit != Caption && window->isMaximized())
        return Client;
    return hit;
}

bool FramelessWindow::pressed(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const Hit hit = hitAt(event);
    if (hit == Client)
        return false;
    // Qt's record of where a managed top-level window is can lag the window manager's
    // placement (seen on X11 under load); a move would then start from the wrong point
    // and the window jump. The press says where the window is.
    const QPoint actual = (event->screenPos() - event->localPos()).toPoint();
    if (window->pos() != actual)
        window->move(actual);
    if (hit == Caption) {
        const QStyleHints *hints = QGuiApplication::styleHints();
        const bool twice = lastCaptionPress > 0
                           && event->timestamp() - lastCaptionPress <= ulong(hints->mouseDoubleClickInterval())
                           && (event->globalPos() - lastCaptionPoint).manhattanLength()
                                  <= hints->startDragDistance();
        lastCaptionPress = twice ? 0 : event->timestamp();
        lastCaptionPoint = event->globalPos();
        if (twice) {
            toggleMaximised();
            return true;
        }
    }
    pending = hit;
    pressGlobal = event->globalPos();
    startGeometry = window->geometry();
    return true;
}

// The edges that the press took (all four for the caption) follow the pointer, within
// the window's minimum and maximum size.
void FramelessWindow::follow(QPoint globalPos)
{
    const QPoint d = globalPos - pressGlobal;
    if (following == Caption) {
        window->move(startGeometry.topLeft() + d);
        return;
    }
    const Qt::Edges edges = edgesOf(following);
    const QSize lo = window->minimumSize(), hi = window->maximumSize();
    QRect g = startGeometry;
    if (edges & Qt::LeftEdge)
        g.setLeft(std::clamp(g.left() + d.x(), g.right() + 1 - hi.width(), g.right() + 1 - lo.width()));
    if (edges & Qt::RightEdge)
        g.setWidth(std::clamp(g.width() + d.x(), lo.width(), hi.width()));
    if (edges & Qt::TopEdge)
        g.setTop(std::clamp(g.top() + d.y(), g.bottom() + 1 - hi.height(), g.bottom() + 1 - lo.height()));
    if (edges & Qt::BottomEdge)
        g.setHeight(std::clamp(g.height() + d.y(), lo.height(), hi.height()));
    window->setGeometry(g);
}

void FramelessWindow::toggleMaximised()
{
    if (window->minimumSize() == window->maximumSize())
        return;
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

void FramelessWindow::showCursorFor(Hit hit)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (hit) {
    case Left:
    case Right: shape = Qt::SizeHorCursor; break;
    case Top:
    case Bottom: shape = Qt::SizeVerCursor; break;
    case TopLeft:
    case BottomRight: shape = Qt::SizeFDiagCursor; break;
    case TopRight:
    case BottomLeft: shape = Qt::SizeBDiagCursor; break;
    default:
        if (resizeCursor) {
            window->unsetCursor();
            resizeCursor = false;
        }
        return;
    }
    window->setCursor(shape);
    resizeCursor = true;
}

bool FramelessWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The first show has made the native window: watch it from now on.
    if (watched == window) {
        if (event->type() == QEvent::Show && window->windowHandle()) {
            window->removeEventFilter(this);
            window->windowHandle()->installEventFilter(this);
        }
        return false;
    }
    if (watched != window->windowHandle())
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
        && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return pressed(mouse);
    case QEvent::MouseButtonDblClick:
        // Taken as the second of two presses (above).
        return mouse->button() == Qt::LeftButton && hitAt(mouse) == Caption;
    case QEvent::MouseMove:
        if (!(mouse->buttons() & Qt::LeftButton)) {
            // Hovering; or the release went elsewhere (a grab, a focus change).
            pending = following = Client;
            showCursorFor(hitAt(mouse));
            return false;
        }
        if (pending != Client
            && (mouse->globalPos() - pressGlobal).manhattanLength()
                   >= QGuiApplication::styleHints()->startDragDistance()) {
            following = pending;
            pending = Client;
        }
        if (following != Client)
            follow(mouse->globalPos());
        return following != Client || pending != Client;
    case QEvent::MouseButtonRelease:
        if (mouse->button() != Qt::LeftButton || (following == Client && pending == Client))
            return false;
        pending = following = Client;
        return true;
    default:
        return false;
    }
}
