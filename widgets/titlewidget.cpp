#include "widgets/titlewidget.h"

#include "widgets/skinicon.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>

TitleWidget::TitleWidget(QWidget *parent) : QWidget(parent)
{
    addSkinImage(logo, QStringLiteral(":/main/logo.png"));
}

void TitleWidget::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    QPainter p(this);
    // The bottom row filled rather than stroked: a 1 px pen on row h - 1 straddles the
    // row's top edge at a device pixel ratio of 2 and leaves the last device row empty.
    p.fillRect(0, h - 1, w, 1, QColor(103, 103, 103));

    const QSize logoSize = bestIconSize(logo, 1);
    // Qt 5 weights run 0-99: Medium is the weight the name is drawn in.
    QFont font(QStringLiteral("Rubik"), 14, QFont::Medium);
    font.setLetterSpacing(QFont::PercentageSpacing, 110);
    p.setFont(font);
    const QString name = QCoreApplication::applicationName();
    const QFontMetrics metrics = p.fontMetrics();
    // Qt's bounding rectangle leaves out the letter spacing, which the advance holds; the
    // block would sit off centre by half of it.
    QRect r = metrics.boundingRect(name);
    r.setWidth(metrics.horizontalAdvance(name) + logoSize.width() + 4);

    const int left = (w - r.width()) / 2;
    p.setPen(Qt::white);
    p.drawText(logoSize.width() + left + 4, (h + r.height() - metrics.descent()) / 2, name);
    paintSkinIcon(p, logo, QRect(QPoint(left, (h - logoSize.height()) / 2), logoSize));
}
