#include "widgets/striplook.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace StripLook {

void paint(QPainter &p, QWidget *strip)
{
    // A QWidget subclass draws its style-sheet background only when asked to.
    QStyleOption option;
    option.initFrom(strip);
    strip->style()->drawPrimitive(QStyle::PE_Widget, &option, &p, strip);
    p.fillRect(strip->width() - 1, 0, 1, strip->height(), Qt::black);
}

} // namespace StripLook
