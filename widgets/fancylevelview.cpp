#include "widgets/fancylevelview.h"

#include "widgets/skinicon.h"

#include <QPainter>

FancyLevelView::FancyLevelView(QWidget *parent) : QWidget(parent)
{
    addSkinImage(imageOn, QStringLiteral(":/plugins/denoise/levelbar_on.png"));
    addSkinImage(imageOff, QStringLiteral(":/plugins/denoise/levelbar_off.png"));
}

void FancyLevelView::setValue(unsigned int value)
{
    m_value = qMin(value, 100u);
    update();
}

// The unlit rows at the top, in widget pixels.
static int unlitRows(int height, unsigned int value)
{
    return height * int(100 - value) / 100;
}

QRect FancyLevelView::litRect() const
{
    const int t = unlitRows(height(), m_value);
    const int h = height() - t - 3;
    return h > 0 ? QRect(1, t + 1, width() - 2, h) : QRect();
}

void FancyLevelView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int ratio = qRound(devicePixelRatioF());
    // Stretched over the whole widget: fitted with its aspect ratio kept, an image of
    // another height would leave the outer columns empty.
    p.drawPixmap(rect(), skinPixmap(imageOff, ratio));
    const QRect target = litRect();
    if (target.isEmpty())
        return;
    const QPixmap on = skinPixmap(imageOn, ratio);
    if (on.isNull() || height() <= 0)
        return;
    // The pixmap has its own resolution (twice the widget's at 2x): scale the row.
    const int sy = unlitRows(on.height(), m_value);
    p.drawPixmap(target, on, QRect(0, sy, on.width(), on.height() - sy));
}
