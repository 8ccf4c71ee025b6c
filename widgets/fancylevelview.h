#pragma once

#include <QIcon>
#include <QWidget>

// The editors' bar meter: the "on" image revealed from the bottom up to a percentage
// over the "off" image, inset 1 px at the sides and the top and 2 px at the bottom.
class FancyLevelView : public QWidget
{
    Q_OBJECT

public:
    explicit FancyLevelView(QWidget *parent = nullptr);

    // 0 to 100; larger values become 100.
    void setValue(unsigned int value);
    unsigned int value() const { return m_value; }

    // Where the on image shows, in 1x widget pixels; empty at 0.
    QRect litRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon imageOn, imageOff;
    unsigned int m_value = 0;
};
