/*
 * Paints a skin background, or black when none is set, with its text centred in white, and emits
 * clicked on a left press followed by a left release. The background may be replaced from another
 * thread; a mutex guards it against the painting.
 */
#include "widgets/fancydisplay.h"

#include "widgets/skinicon.h"

#include <QMouseEvent>
#include <QPainter>

FancyDisplay::FancyDisplay(QWidget *parent) : QWidget(parent) {}

void FancyDisplay::setBackground(const QIcon &icon)
{
    {
        // The lock is released before the repaint is queued, so paintEvent can take it.
        std::lock_guard<std::mutex> lock(backgroundMutex);
        background = icon;
    }
    // update() belongs to the GUI thread.
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

void FancyDisplay::setText(const QString &text)
{
    m_text = text;
    update();
}

void FancyDisplay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    {
        std::lock_guard<std::mutex> lock(backgroundMutex);
        if (background.isNull()) {
            p.setBrush(Qt::black);
            p.setPen(Qt::black);
            p.drawRect(rect());
        } else {
            paintSkinIcon(p, background, rect());
        }
    }
    if (m_text.isEmpty())
        return;
    p.setPen(Qt::white);
    const QFontMetrics fm(font());
    const QRect r = fm.boundingRect(m_text);
    const int x = int((width() - r.width()) * 0.5);
    // Baseline so the text sits centred: height 30, text height 16, descent 4 gives y 21.
    const int y = int((r.height() + height() - fm.descent()) * 0.5);
    p.drawText(QPoint(x, y), m_text);
}

void FancyDisplay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
}

void FancyDisplay::mouseReleaseEvent(QMouseEvent *event)
{
    // The release position is not checked, so a release outside the widget also clicks.
    if (event->button() == Qt::LeftButton && pressed) {
        pressed = false;
        emit clicked();
    }
}
