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
// exist, so presses on that bar must move the window and presses on the window's edges
// resize it.
//
// The pointer events are taken from the window's QWindow before any of its widgets sees
// them, as a native hit test would be asked first. The hit test says what a point is. A
// left drag on the caption moves the window, one on a border band moves that edge (or
// the two of a corner), once the pointer has gone the drag distance and from then on
// exactly with the pointer, until the button is released. The window places itself
// rather than asking the window manager to move it (QWindow::startSystemMove): the
// window manager would take the pointer at the press, so that a plain click could leave
// it moving the window or swallow the second press of a double click, and it would
// start from where the pointer is when asked rather than from the press. A double click
// on the caption of a resizable window maximises or restores it. Over a border band the
// pointer shows the resize cursor. Presses on everything else go on to the widgets.
//
// GUI thread only. The helper is a child of the window; construct it once the window's
// flags are set. It watches the window's QWindow from the first show on.
class FramelessWindow : public QObject
{
    Q_OBJECT

public:
    enum Hit {
        Client,  // the widgets' own
        Caption, // moves the window
        Left,
        Right,
        Top,
        Bottom,
        TopLeft,
        TopRight,
        BottomLeft,
        BottomRight
    };
    // `point`: window-relative logical pixels, each coordinate truncated (at a device
    // pixel ratio of 2 the topmost physical row and the one under it are both row 0).
    using HitTest = std::function<Hit(QPoint point)>;

    FramelessWindow(QWidget *window, HitTest hitTest);

    // The caption band of a title bar at the window's top-left corner: top < y < bottom,
    // both strict, and inside none of `buttons` (window-relative rectangles).
    static bool inCaption(QPoint point, int top, int bottom, const std::vector<QRect> &buttons);

    // The border band of a window of `size` under `point`: `band` pixels inside each
    // edge, only on the edges that can move (`horizontal`: left and right, `vertical`:
    // top and bottom); corners where two such bands meet. Client elsewhere.
    static Hit borderHit(QPoint point, QSize size, bool horizontal, bool vertical, int band = 5);

    // The rectangle of `child` in the coordinates of its window.
    static QRect windowRect(const QWidget *child);

    // True while a drag moves or resizes the window.
    bool isFollowing() const { return following != Client; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static Qt::Edges edgesOf(Hit hit);
    Hit hitAt(QMouseEvent *event) const;
    // True when the press was taken (a move or a resize began one way or the other).
    bool pressed(QMouseEvent *event);
    void follow(QPoint globalPos);
    void toggleMaximised();
    void showCursorFor(Hit hit);

    QWidget *window;
    HitTest hitTest;
    bool resizeCursor = false;
    // The last caption press, for telling a double click (event timestamps, ms).
    ulong lastCaptionPress = 0;
    QPoint lastCaptionPoint;
    // --- a drag: what the press took, before and after the drag distance
    Hit pending = Client;
    Hit following = Client;
    QPoint pressGlobal;
    QRect startGeometry;
};
