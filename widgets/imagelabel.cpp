/*
 * Draws the skin icon over the label's whole rectangle once it holds an image; setImage only adds
 * to that icon and schedules a repaint.
 */
#include "widgets/imagelabel.h"

#include "widgets/skinicon.h"

#include <QPainter>

ImageLabel::ImageLabel(QWidget *parent) : QLabel(parent) {}

void ImageLabel::setImage(const QString &path)
{
    addSkinImage(image, path);
    update();
}

void ImageLabel::paintEvent(QPaintEvent *event)
{
    // A label with no image yet paints as a plain QLabel.
    if (image.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    paintSkinIcon(p, image, rect());
}
