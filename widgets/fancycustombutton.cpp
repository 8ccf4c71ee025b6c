/*
 * Tracks hover from enter, leave, move and release events and a pressed flag from press and
 * release, paints the matching skin image and emits clicked on a release inside the widget.
 */
#include "widgets/fancycustombutton.h"

#include "widgets/skinicon.h"

#include <QMouseEvent>
#include <QPainter>

FancyCustomButton::FancyCustomButton(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
}

void FancyCustomButton::setImages(const QString &normal, const QString &hovered,
                                  const QString &pressed)
{
    addSkinImage(imageNormal, normal);
    addSkinImage(imageHovered, hovered);
    addSkinImage(imagePressed, pressed);
    update();
}

void FancyCustomButton::setHovered(bool on)
{
    if (on != hovered) {
        hovered = on;
        update();
    }
}

void FancyCustomButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Hover wins over press, so the pressed image shows only while the button is held with the
    // pointer outside it.
    paintSkinIcon(p, hovered ? imageHovered : pressed ? imagePressed : imageNormal, rect());
}

void FancyCustomButton::enterEvent(QEvent *)
{
    hovered = true;
    update();
}

void FancyCustomButton::leaveEvent(QEvent *)
{
    hovered = false;
    update();
}

void FancyCustomButton::mouseMoveEvent(QMouseEvent *event)
{
    // With mouse tracking on, moves arrive with and without a button held; while held the widget
    // keeps getting them even outside its rectangle, which clears the hover.
    setHovered(rect().contains(event->pos()));
}

void FancyCustomButton::mousePressEvent(QMouseEvent *)
{
    pressed = true;
    update();
}

void FancyCustomButton::mouseReleaseEvent(QMouseEvent *event)
{
    pressed = false;
    // The release point decides even when no move reported leaving the button.
    setHovered(rect().contains(event->pos()));
    update();
    // A release outside the rectangle ends the press without a click.
    if (hovered)
        emit clicked();
}
