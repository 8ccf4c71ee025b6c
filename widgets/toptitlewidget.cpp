/*
 * Paints the title bar and places the title between the centre and the minimise button. titleRect
 * starts the text 11 px right of where a centred title would begin, and ends it 11 px before that
 * button, or at the widget's edge when there is none. shownTitle elides the title to that width,
 * and paintEvent draws it clipped.
 */
#include "widgets/toptitlewidget.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>

static const int titleInset = 11;

TopTitleWidget::TopTitleWidget(QWidget *parent) : QWidget(parent) {}

void TopTitleWidget::setTitle(const QString &title)
{
    m_title = title;
    update();
}

QRect TopTitleWidget::titleRect() const
{
    const int textWidth = QFontMetrics(font(), this).boundingRect(m_title).width();
    // A title wider than the widget starts at the inset instead of running off to the left.
    const int x = qMax(0, (width() - textWidth) / 2) + titleInset;
    int limit = width();
    if (const auto *minimize = findChild<QPushButton *>(QStringLiteral("buttonMinimize")))
        limit = minimize->mapTo(this, QPoint(0, 0)).x() - titleInset;
    // The width is clamped at 0 when the button sits left of the start; paintEvent then draws no
    // text.
    return QRect(x, 0, qMax(0, limit - x), height());
}

QString TopTitleWidget::shownTitle() const
{
    const QRect r = titleRect();
    return QFontMetrics(font(), this).elidedText(m_title, Qt::ElideMiddle, r.width());
}

void TopTitleWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(95, 95, 95));
    const QRect r = titleRect();
    if (r.isEmpty())
        return;
    p.setPen(Qt::white);
    p.setFont(font());
    p.setClipRect(r);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());
}
