#pragma once

#include <QIcon>
#include <QSlider>

// A QSlider painted from skin images whose handle is the only thing that takes the mouse:
// presses on the groove are dropped (no page step, no jump), presses on the handle drag
// it. Range, value, page step and signals are QSlider's; setters never emit anything of
// the slider's own.
//
// Qt's press and drag code asks the style where the handle and the groove are; the
// slider therefore carries its own style (Fusion under a proxy, the same on every
// platform) that answers with the skin's geometry below, so the drawn handle is the one
// Qt drags and a drag follows the pointer one to one.
class FancyQSlider : public QSlider
{
    Q_OBJECT

public:
    explicit FancyQSlider(QWidget *parent = nullptr);
    explicit FancyQSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

    // Resource paths of the groove, groove-disabled, handle, handle-hovered and
    // handle-disabled images.
    void setImages(const QString &groove, const QString &grooveDisabled, const QString &handle,
                   const QString &handleHovered, const QString &handleDisabled);
    // Width of the handle's border that does not take presses (px).
    void setHandleMargin(int margin);
    int handleMargin() const { return m_handleMargin; }

    // Geometry in 1x widget pixels, from the handle-hovered and groove images' 1x sizes.
    // The groove as painted: centred across, inset by half a handle along the slider.
    QRect grooveRect() const;
    // The handle drawn for slider position `position`.
    QRect handleRect(int position) const;
    // The part of the handle that takes presses: the handle less its margin on every side.
    QRect pressRect() const;
    // The travel of the handle's leading edge, as Qt's drag code maps it: the widget's
    // length across the groove, so that the handle's edges run from 0 to length - handle.
    QRect travelRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void init();
    QSize handleSize() const;
    QSize grooveSize() const;

    QIcon imageGroove, imageGrooveDisabled, imageHandle, imageHandleHovered, imageHandleDisabled;
    int m_handleMargin = 0;
    bool hovered = false;
};
