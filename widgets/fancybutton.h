#pragma once

#include "widgets/attentionpulse.h"

#include <QIcon>
#include <QPushButton>

// The on/off switch of the effect editors: a checkable push button painted from five
// skin images, with an attention pulse of its highlight image while it is off. Checked
// state and the click signals are QAbstractButton's.
class FancyButton : public QPushButton
{
    Q_OBJECT

public:
    explicit FancyButton(QWidget *parent = nullptr);

    // Resource paths of the off, on, off-highlight, off-disabled and on-disabled images.
    void setImages(const QString &off, const QString &on, const QString &offHighlight,
                   const QString &offDisabled, const QString &onDisabled);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QIcon imageOff, imageOn, imageOffHighlight, imageOffDisabled, imageOnDisabled;
    bool hovered = false;
    AttentionPulse pulse{this}; // a child of the button, which findChild reaches
};
