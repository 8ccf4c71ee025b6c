/*
 * Paints one of five skin images by enabled, checked and hovered state, in that order of
 * precedence. While enabled, unchecked and not hovered it overlays the highlight image at the
 * pulse's opacity on the off image, and each pulse tick repaints it.
 */
#include "widgets/fancybutton.h"

#include "widgets/skinicon.h"

#include <QPainter>

FancyButton::FancyButton(QWidget *parent) : QPushButton(parent)
{
    setCheckable(true);
    setMouseTracking(true);
    // The hovered and checked images ignore the pulse, so their ticks need no repaint.
    connect(&pulse, &AttentionPulse::ticked, this, [this] {
        if (!hovered && !isChecked())
            update();
    });
}

void FancyButton::setImages(const QString &off, const QString &on, const QString &offHighlight,
                            const QString &offDisabled, const QString &onDisabled)
{
    addSkinImage(imageOff, off);
    addSkinImage(imageOn, on);
    addSkinImage(imageOffHighlight, offHighlight);
    addSkinImage(imageOffDisabled, offDisabled);
    addSkinImage(imageOnDisabled, onDisabled);
    update();
}

void FancyButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    if (!isEnabled()) {
        paintSkinIcon(p, isChecked() ? imageOnDisabled : imageOffDisabled, r);
    } else if (isChecked()) {
        paintSkinIcon(p, imageOn, r);
    } else if (hovered) {
        paintSkinIcon(p, imageOffHighlight, r);
    } else {
        paintSkinIcon(p, imageOff, r);
        // The opacity stays on the painter, but nothing is drawn after this overlay.
        p.setOpacity(pulse.opacity());
        paintSkinIcon(p, imageOffHighlight, r);
    }
}

void FancyButton::mouseMoveEvent(QMouseEvent *)
{
    // Any move counts as hovering, also while a pressed pointer is outside.
    if (!hovered) {
        // Only the first move repaints; leaveEvent clears the flag again.
        hovered = true;
        update();
    }
}

void FancyButton::leaveEvent(QEvent *event)
{
    hovered = false;
    update();
    // The base class still sees the leave event after the repaint is queued.
    QPushButton::leaveEvent(event);
}
