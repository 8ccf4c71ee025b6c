#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>
#include <vector>

class QMouseEvent;
class QWidget;
class QWindow;

// The window handling of the frameless top-level windows (the floating editor window,
// the main window), which draw their own title bar: the window system's frame does not
// exist, so presses on that bar must move the window.
//
// The pointer events are taken from the window's QWindow before any of its widgets sees
// them, as a native hit test would be asked first. The hit test says what a point is;
// a left press on the caption starts the window manager's own move
// (QWindow::startSystemMove) and, where no window manager answers it (no window manager,
// the offscreen platform), moves the window with the pointer itself until the button
// is released. Presses on everything else go on to the widgets.
//
// GUI thread only. The helper is a child of the window; construct it once the window's
// flags are set (it creates the native window, whose QWindow it watches).
class FramelessWindow : public QObject
{
    Q_OBJECT

public:
    enum Hit {
        Client,  // the widgets' own
        Caption  // moves the window
    };
    // `point`: window-relative logical pixels, each coordinate truncated (at a device
    // pixel ratio of 2 the topmost physical row and the one under it are both row 0).
    using HitTest = std::function<Hit(QPoint point)>;

    FramelessWindow(QWidget *window, HitTest hitTest);

    // The caption band of a title bar at the window's top-left corner: top < y < bottom,
    // both strict, and inside none of `buttons` (window-relative rectangles).
    static bool inCaption(QPoint point, int top, int bottom, const std::vector<QRect> &buttons);

    // The rectangle of `child` in the coordinates of its window.
    static QRect windowRect(const QWidget *child);

    // True while a caption press is being followed by hand (no window manager took it).
    bool isFollowing() const { return following; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when the press was taken (a move began one way or the other).
    bool pressed(QMouseEvent *event);

    QWidget *window;
    HitTest hitTest;
    // --- a move followed by hand
    bool following = false;
    QPoint pressGlobal;
    QPoint startPosition;
};
