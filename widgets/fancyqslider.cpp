/*
 * Paints a QSlider from skin images and narrows its mouse handling to the handle. A per-slider
 * proxy style answers Qt's queries for handle and groove geometry with handleRect and travelRect,
 * so QSlider's own drag code maps pixels through the same rectangles that paintEvent draws.
 * mousePressEvent drops any press outside pressRect before QSlider sees it, and mouse movement
 * over the widget switches the handle to its hovered image. Every geometry helper takes its sizes
 * from the images' 1x sizes.
 */
#include "widgets/fancyqslider.h"

#include "widgets/skinicon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace {

// Answers Qt's slider code with the skin geometry of the FancyQSlider it is set on.
class SkinSliderStyle : public QProxyStyle
{
public:
    SkinSliderStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                         const QWidget *widget) const override
    {
        // Both casts fail for other widgets and options, which then get Fusion's own geometry.
        const auto *slider = qobject_cast<const FancyQSlider *>(widget);
        const auto *so = qstyleoption_cast<const QStyleOptionSlider *>(opt);
        if (cc == CC_Slider && slider && so) {
            if (sc == SC_SliderHandle)
                return slider->handleRect(so->sliderPosition);
            if (sc == SC_SliderGroove)
                return slider->travelRect();
        }
        return QProxyStyle::subControlRect(cc, opt, sc, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption *opt, const QWidget *widget,
                  QStyleHintReturn *ret) const override
    {
        // Only the left button drags; no button jumps to the pointer.
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::NoButton;
        if (hint == SH_Slider_PageSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, opt, widget, ret);
    }
};

} // namespace

FancyQSlider::FancyQSlider(QWidget *parent) : QSlider(parent)
{
    init();
}

FancyQSlider::FancyQSlider(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent)
{
    init();
}

void FancyQSlider::init()
{
    setMouseTracking(true);
    // Each slider has a style instance of its own; parenting it deletes the style with the slider,
    // since setStyle does not take ownership.
    auto *style = new SkinSliderStyle;
    style->setParent(this);
    setStyle(style);
}

void FancyQSlider::setImages(const QString &groove, const QString &grooveDisabled,
                             const QString &handle, const QString &handleHovered,
                             const QString &handleDisabled)
{
    addSkinImage(imageGroove, groove);
    addSkinImage(imageGrooveDisabled, grooveDisabled);
    addSkinImage(imageHandle, handle);
    addSkinImage(imageHandleHovered, handleHovered);
    addSkinImage(imageHandleDisabled, handleDisabled);
    update();
}

void FancyQSlider::setHandleMargin(int margin)
{
    m_handleMargin = margin;
    update();
}

QSize FancyQSlider::handleSize() const
{
    // The hovered image sets the size of every handle state.
    return bestIconSize(imageHandleHovered, 1);
}

QSize FancyQSlider::grooveSize() const
{
    return bestIconSize(imageGroove, 1);
}

QRect FancyQSlider::grooveRect() const
{
    const QSize h = handleSize(), g = grooveSize();
    if (orientation() == Qt::Horizontal)
        return QRect(h.width() / 2, (height() - g.height()) / 2, width() - h.width(), g.height());
    return QRect((width() - g.width()) / 2, h.height() / 2, g.width(), height() - h.height());
}

QRect FancyQSlider::handleRect(int position) const
{
    const QSize h = handleSize();
    // 64-bit: position x pixels exceeds int for wide ranges.
    const qint64 range = qint64(maximum()) - minimum();
    int x, y;
    if (orientation() == Qt::Horizontal) {
        // Example: a range of 0 to 100, a width of 200 and a 20 px handle put position 50 at x =
        // 50 x 180 / 100 = 90. An empty range pins the handle at 0.
        x = range > 0 ? int((qint64(position) - minimum()) * (width() - h.width()) / range) : 0;
        y = (height() - h.height()) / 2;
    } else {
        x = (width() - h.width()) / 2;
        // Vertical sliders put the maximum at the top.
        y = range > 0 ? int((qint64(maximum()) - position) * (height() - h.height()) / range) : 0;
    }
    return QRect(QPoint(x, y), h);
}

QRect FancyQSlider::pressRect() const
{
    const int m = m_handleMargin;
    // A margin of half the handle or more leaves nothing that takes presses.
    return handleRect(sliderPosition()).adjusted(m, m, -m, -m);
}

QRect FancyQSlider::travelRect() const
{
    const QRect g = grooveRect();
    if (orientation() == Qt::Horizontal)
        return QRect(0, g.y(), width(), g.height());
    return QRect(g.x(), 0, g.width(), height());
}

void FancyQSlider::paintEvent(QPaintEvent *)
{
    // Nothing is drawn until setImages has supplied the groove and hovered-handle images.
    if (imageHandleHovered.isNull() || imageGroove.isNull())
        return;
    QPainter p(this);
    const int ratio = qRound(devicePixelRatioF());
    const QIcon &groove = isEnabled() ? imageGroove : imageGrooveDisabled;
    p.drawPixmap(grooveRect(), skinPixmap(groove, ratio));
    const QIcon &handle = !isEnabled() ? imageHandleDisabled
                          : hovered    ? imageHandleHovered
                                       : imageHandle;
    paintSkinIcon(p, handle, handleRect(value()));
}

void FancyQSlider::mousePressEvent(QMouseEvent *event)
{
    if (!pressRect().contains(event->pos())) {
        // An ignored press goes on to the parent, and QSlider never starts a drag or a page step.
        event->ignore();
        return;
    }
    QSlider::mousePressEvent(event);
}

void FancyQSlider::mouseMoveEvent(QMouseEvent *event)
{
    // Hover covers the whole widget, not just the handle; mouse tracking lets this run with no
    // button held, and the move still reaches QSlider for dragging.
    const bool inside = rect().contains(event->pos());
    if (inside != hovered) {
        hovered = inside;
        update();
    }
    QSlider::mouseMoveEvent(event);
}

void FancyQSlider::leaveEvent(QEvent *event)
{
    if (hovered) {
        hovered = false;
        update();
    }
    QWidget::leaveEvent(event);
}
