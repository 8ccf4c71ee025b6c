/*
 * Drives the sample button's states from mouse and key input through press and release. An
 * unchecked button shows the pressed image and checks on release; a checked one runs a fade on
 * fadeTimer before emitting clicked(false). pressed, hovered, isChecked and fadeOpacity together
 * pick the images in paintEvent, while the attention pulse only tints the resting unchecked image.
 */
#include "widgets/fancysamplebutton.h"

#include "widgets/skinicon.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace {
bool isActivationKey(const QKeyEvent *e)
{
    // Auto-repeats do not count, so holding the key presses once.
    return (e->key() == Qt::Key_Space || e->key() == Qt::Key_Select) && !e->isAutoRepeat();
}
} // namespace

FancySampleButton::FancySampleButton(QWidget *parent) : QPushButton(parent)
{
    setCheckable(true);
    setChecked(false);
    setMouseTracking(true);
    // In a dialog Return would click() the button and skip the fade.
    setAutoDefault(false);
    const QString d = QStringLiteral(":/plugins/denoise/sample-button-");
    addSkinImage(imageHoverOff, d + QStringLiteral("hover-off.png"));
    addSkinImage(imageOff, d + QStringLiteral("off.png"));
    addSkinImage(imageOffRed, d + QStringLiteral("off-red.png"));
    addSkinImage(imageHoverOn, d + QStringLiteral("hover-on.png"));
    addSkinImage(imageOn, d + QStringLiteral("on.png"));
    addSkinImage(imagePressedOff, d + QStringLiteral("pressed-off.png"));
    fadeTimer.setInterval(25);
    connect(&fadeTimer, &QTimer::timeout, this, &FancySampleButton::fadeTick);
    // Only the resting unchecked state paints with the pulse's opacity, so the other states skip
    // the repaint.
    connect(&pulse, &AttentionPulse::ticked, this, [this] {
        if (!hovered && !isChecked() && !pressed)
            update();
    });
}

void FancySampleButton::startPulse()
{
    pulse.restart();
}

void FancySampleButton::press()
{
    // A checked button keeps its image during the press; its response comes at release.
    if (!isChecked())
        pressed = true;
    update();
}

void FancySampleButton::release(bool inside)
{
    pressed = false;
    if (inside) {
        if (!isChecked()) {
            setChecked(true);
            emit clicked(false);
        } else {
            // A fade already running swallows the release, so repeated clicks emit once per fade.
            if (fadeStep != 0)
                return;
            // pressed stays set through the fade, which makes paintEvent draw the fading layers.
            pressed = true;
            fadeOpacity = 1;
            fadeStep = -0.2;
            pulse.restartPauseTimer();
            fadeTimer.start(25);
        }
    }
    update();
}

void FancySampleButton::fadeTick()
{
    fadeOpacity += fadeStep;
    // Steps of 0.2 do not land exactly on 0, hence the tolerance; without it the opacity would
    // fall forever and the timer would never stop. The opacity runs 1, 0.8 and on to about 0, then
    // back up, and the first tick past 1 ends the fade.
    if (qAbs(fadeOpacity) < 1e-5)
        fadeStep = 0.2;
    if (fadeOpacity > 1) {
        pressed = false;
        fadeOpacity = 1;
        fadeStep = 0;
        fadeTimer.stop();
        emit clicked(false);
    }
    update();
}

void FancySampleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    if (!isChecked()) {
        if (pressed) {
            paintSkinIcon(p, imagePressedOff, r);
        } else if (hovered) {
            paintSkinIcon(p, imageHoverOff, r);
        } else {
            paintSkinIcon(p, imageOff, r);
            p.setOpacity(pulse.opacity());
            paintSkinIcon(p, imageOffRed, r);
        }
    } else if (pressed) {
        paintSkinIcon(p, imagePressedOff, r);
        // The hover-on image fades out and back in over the pressed image.
        p.setOpacity(fadeOpacity);
        paintSkinIcon(p, imageHoverOn, r);
    } else {
        paintSkinIcon(p, hovered ? imageHoverOn : imageOn, r);
    }
}

void FancySampleButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isEnabled())
        press();
}

void FancySampleButton::mouseReleaseEvent(QMouseEvent *event)
{
    release(rect().contains(event->pos()));
}

void FancySampleButton::mouseMoveEvent(QMouseEvent *event)
{
    const bool inside = rect().contains(event->pos());
    if (inside != hovered) {
        hovered = inside;
        update();
    }
}

void FancySampleButton::leaveEvent(QEvent *event)
{
    hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

void FancySampleButton::keyPressEvent(QKeyEvent *event)
{
    if (!isActivationKey(event)) {
        QPushButton::keyPressEvent(event);
        return;
    }
    if (isEnabled()) {
        // Records that the press came from this key, so that a key release without a matching
        // press clicks nothing.
        keyHeld = true;
        press();
    }
    event->accept();
}

void FancySampleButton::keyReleaseEvent(QKeyEvent *event)
{
    if (!isActivationKey(event)) {
        QPushButton::keyReleaseEvent(event);
        return;
    }
    if (keyHeld) {
        keyHeld = false;
        // A key release always counts as inside the button.
        release(true);
    }
    event->accept();
}
