#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <Qt>

class QMimeData;
class QWidget;
class QWindow;

// Input and pixel probes for headless widget tests. Under the offscreen platform
// QTest::mouseMove delivers nothing to widgets (Qt 5.15 moves the cursor instead), so
// these helpers build the events and send them straight to the widget. Positions are in
// the widget's own (logical) coordinates.
namespace WidgetTest {

void move(QWidget *w, QPoint pos, Qt::MouseButtons held = Qt::NoButton,
          Qt::KeyboardModifiers mods = Qt::NoModifier);
void press(QWidget *w, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier);
void release(QWidget *w, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers mods = Qt::NoModifier);
void click(QWidget *w, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
// Enter and leave also set and clear Qt::WA_UnderMouse, as Qt does, so that style-sheet
// :hover rules follow.
void enter(QWidget *w, QPoint pos);
void leave(QWidget *w);
// Returns whether the widget accepted the event.
bool wheel(QWidget *w, QPoint pos, QPoint angleDelta, QPoint pixelDelta = QPoint(),
           Qt::MouseEventSource source = Qt::MouseEventNotSynthesized,
           Qt::KeyboardModifiers mods = Qt::NoModifier);

// Mouse events on the window system's path, as a real pointer's arrive: to the QWindow,
// whose filters see them first, then to the widget under the point. `local` is in the
// window's logical pixels; a fraction stands for a single device pixel at a device pixel
// ratio above 1 (0.5 is the second physical row at ratio 2). Presses are spaced so that
// none becomes a double click.
void windowPress(QWindow *w, QPointF local, Qt::MouseButton button = Qt::LeftButton);
void windowMove(QWindow *w, QPointF local, Qt::MouseButtons held = Qt::LeftButton);
void windowRelease(QWindow *w, QPointF local, Qt::MouseButton button = Qt::LeftButton);

// Drag and drop; each returns whether the widget accepted the event, and `action` (when
// given) receives the drop action it settled on. As in Qt, moves and the drop reach the
// widget only after it accepted the enter.
bool dragEnter(QWidget *w, QPoint pos, const QMimeData *data,
               Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
               Qt::DropAction *action = nullptr);
bool dragMove(QWidget *w, QPoint pos, const QMimeData *data,
              Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
              Qt::DropAction *action = nullptr);
void dragLeave(QWidget *w);
bool drop(QWidget *w, QPoint pos, const QMimeData *data,
          Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
          Qt::DropAction *action = nullptr);

// Makes `w`'s window active and gives `w` the keyboard focus; false when it did not take it.
bool focus(QWidget *w);

// The widget as painted, at its device pixel ratio (2 under QT_SCALE_FACTOR=2).
QImage grab(QWidget *w);
// The pixel under logical point `pos` of a grabbed image (the centre of the device
// pixels that cover it).
QColor probe(const QImage &image, QPoint pos);
// The device pixel ratio of the widget as an integer.
int ratio(const QWidget *w);

// `over` painted with `opacity` on opaque `under`.
QColor blend(const QColor &under, const QColor &over, double opacity);
// How much of `over` a pixel `seen` holds when painted on `under` (0..1, least squares
// over the three channels).
double opacityOf(const QColor &seen, const QColor &under, const QColor &over);
// Channels differ by at most `tolerance`.
bool near(const QColor &a, const QColor &b, int tolerance = 3);
QString describe(const QColor &c);

} // namespace WidgetTest
