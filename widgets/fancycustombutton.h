#pragma once

#include <QIcon>
#include <QWidget>

// A three-state image button (normal, hovered, pressed); the close button of the
// floating editor window. It clicks when released while the pointer is over it.
class FancyCustomButton : public QWidget
{
    Q_OBJECT

public:
    explicit FancyCustomButton(QWidget *parent = nullptr);

    void setImages(const QString &normal, const QString &hovered, const QString &pressed);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setHovered(bool on);

    QIcon imageNormal, imageHovered, imagePressed;
    bool hovered = false;
    bool pressed = false;
};
