#pragma once

#include "widgets/attentionpulse.h"

#include <QIcon>
#include <QPushButton>
#include <QTimer>

// The noise-sample button of the noise-reduction editor, painted from its six fixed
// skin images. A click on the unchecked button checks it and emits clicked(false) at
// once; a click on the checked button dips its image out and back in (about 275 ms) and
// then emits clicked(false); unchecking is left to the owner. Space and Select take the
// same path as the mouse, so the keyboard cannot skip the fade.
class FancySampleButton : public QPushButton
{
    Q_OBJECT

public:
    explicit FancySampleButton(QWidget *parent = nullptr);

    // Starts a new pulse cycle with its pause (nothing while a pause runs).
    void startPulse();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void press();
    void release(bool inside);
    void fadeTick();

    QIcon imageHoverOff, imageOff, imageOffRed, imageHoverOn, imageOn, imagePressedOff;
    bool pressed = false;
    bool hovered = false;
    bool keyHeld = false;  // Space or Select went down on this button
    double fadeOpacity = 1;
    double fadeStep = 0;
    AttentionPulse pulse{this}; // a child of the button, which findChild reaches
    QTimer fadeTimer;
};
