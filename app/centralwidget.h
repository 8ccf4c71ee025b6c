#pragma once

#include <QIcon>
#include <QWidget>

// The main window's central widget: paints the bottom strip behind the transport row, a
// tile of ":/main/bottom.png" repeated from the left edge and cut at the right.
class CentralWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CentralWidget(QWidget *parent = nullptr);

    // The strip's height: the tile's logical height, drawn from this distance above the
    // bottom edge.
    static constexpr int kStripHeight = 72;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon bottom;
};
