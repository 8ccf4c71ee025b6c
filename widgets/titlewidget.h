#pragma once

#include <QIcon>
#include <QWidget>

// The toolbar under the title bar: the product logo and the application name
// (QCoreApplication::applicationName), centred together as one block, over a grey
// line along the bottom edge.
class TitleWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TitleWidget(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon logo;
};
