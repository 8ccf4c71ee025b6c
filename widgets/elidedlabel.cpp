/*
 * Lays the text out line by line at the label's width, keeps whole lines while another line still
 * fits below them, and fills the last row that fits with the rest of the text elided in the
 * middle. The kept lines and that row are then drawn as one block centred vertically.
 */
#include "widgets/elidedlabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QVector>

ElidedLabel::ElidedLabel(QWidget *parent) : QFrame(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text)
{
    m_text = text;
    update();
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);

    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QFontMetrics metrics = p.fontMetrics();
    const int ls = metrics.lineSpacing();

    QTextLayout layout(m_text, font());
    layout.beginLayout();
    QVector<QTextLine> kept;
    QString lastLine;
    int lastRow = -1;
    bool elided = false;
    int y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width());
        // A line is kept whole only if a further line fits below it, which leaves the last row
        // free for the elided rest. With height 50 and line spacing 16, lines at 0 and 16 are kept
        // and the row at 32 is elided.
        if (height() >= y + 2 * ls) {
            line.setPosition(QPointF(0, y));
            kept.append(line);
            y += ls;
            continue;
        }
        lastLine = metrics.elidedText(m_text.mid(line.textStart()), Qt::ElideMiddle, width());
        lastRow = y;
        y += ls;
        // The text overflows only if the layout has text beyond the line that took the last row.
        elided = layout.createLine().isValid();
        break;
    }
    layout.endLayout();

    // The block of y pixels is centred: in the example above y is 48, so top is 1.
    const int top = (height() - y) / 2;
    for (const QTextLine &line : kept)
        line.draw(&p, QPointF(0, top));
    if (lastRow >= 0)
        p.drawText(QPoint(0, top + lastRow + metrics.ascent()), lastLine);

    if (elided != m_elided) {
        m_elided = elided;
        emit elisionChanged(m_elided);
    }
}
