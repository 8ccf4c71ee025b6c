#include "widgets/fancyscrollbar.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

FancyScrollBar::FancyScrollBar(QWidget *parent) : QScrollBar(parent) {}

FancyScrollBar::FancyScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
}

namespace {

// A press along the groove that the style lays out, and the lengths it gives.
struct Geometry {
    int along = 0;  // the pointer, from the groove's start
    int length = 0; // of the groove
    int handle = 0; // length of the handle
};

Geometry pressGeometry(const QScrollBar *bar, QPoint pos, const QStyleOptionSlider &opt)
{
    const QStyle *style = bar->style();
    const QRect groove = style->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarGroove, bar);
    const QRect handle = style->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
    const bool horizontal = bar->orientation() == Qt::Horizontal;
    Geometry g;
    g.length = horizontal ? groove.width() : groove.height();
    g.handle = horizontal ? handle.width() : handle.height();
    g.along = qBound(0, horizontal ? pos.x() - groove.x() : pos.y() - groove.y(), g.length);
    return g;
}

bool onHandle(const QScrollBar *bar, QPoint pos, QStyleOptionSlider &opt)
{
    return bar->style()->hitTestComplexControl(QStyle::CC_ScrollBar, &opt, pos, bar) == QStyle::SC_ScrollBarSlider;
}

} // namespace

int FancyScrollBar::jumpTarget(QPoint pos) const
{
    if (maximum() <= minimum())
        return minimum();
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const Geometry g = pressGeometry(this, pos, opt);
    if (g.length <= 0)
        return minimum();
    // The handle covers the pointer at the pointer's share of the groove, so the value is
    // about that share of the range; 2 px inside the handle's ends, where styles still
    // count a press as the handle's.
    const double share = double(g.along) / g.length;
    const double inside = g.handle > 5 ? 2 + share * (g.handle - 5) : g.handle / 2.0;
    const int start = qRound(g.along - inside);
    return QStyle::sliderValueFromPosition(minimum(), maximum(), start, g.length - g.handle, opt.upsideDown);
}

void FancyScrollBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && maximum() > minimum()) {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        const QStyle::SubControl hit =
            style()->hitTestComplexControl(QStyle::CC_ScrollBar, &opt, event->pos(), this);
        // SC_None: a border that a style sheet draws around the groove, which counts as
        // the groove's nearest end.
        if (hit == QStyle::SC_ScrollBarAddPage || hit == QStyle::SC_ScrollBarSubPage ||
            hit == QStyle::SC_ScrollBarGroove || (hit == QStyle::SC_None && rect().contains(event->pos()))) {
            setValue(jumpTarget(event->pos()));
            initStyleOption(&opt);
            if (!onHandle(this, event->pos(), opt)) {
                // A range of fewer values than pixels moves the handle in steps: centred
                // on the pointer it has the most room.
                const Geometry g = pressGeometry(this, event->pos(), opt);
                setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), g.along - g.handle / 2,
                                                         g.length - g.handle, opt.upsideDown));
                initStyleOption(&opt);
            }
            // Qt's press handling takes the handle now under the pointer; a press that
            // still missed it must not page on while held.
            if (!onHandle(this, event->pos(), opt)) {
                event->accept();
                return;
            }
        }
    }
    QScrollBar::mousePressEvent(event);
}

void FancyScrollBar::wheelEvent(QWheelEvent *event)
{
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    const qint64 steps = event->source() == Qt::MouseEventSynthesizedBySystem
                             ? event->pixelDelta().y()
                             : event->angleDelta().y() / 4;
    const qint64 next = qint64(value()) + qint64(singleStep()) * steps;
    setValue(int(qBound<qint64>(minimum(), next, maximum())));
    event->accept();
}
