/*
 * Draws a dashed drop zone with a title, a browse link and an icon, and turns drags and clicks
 * into signals for the owner. The drag events move dropState between DragEntered, DragOver and
 * Idle, and paintEvent reads that state together with fileLoaded to decide what to draw.
 * paintEvent also records browseRect, which the mouse handlers test, so the link only reacts where
 * it was last drawn. With a file loaded, hideChildren is emitted on drag enter and leave so the
 * owner's panes get out of the way.
 */
#include "widgets/widgetdragndrop.h"

#include "widgets/skinicon.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QUrl>

// Shared by the highlighted dashed border and the browse link text.
static const QColor linkColour(72, 207, 124);

WidgetDragNDrop::WidgetDragNDrop(QWidget *parent) : QWidget(parent)
{
    addSkinImage(filesEnabled, QStringLiteral(":/main/files-enabled.png"));
    addSkinImage(filesHover, QStringLiteral(":/main/files-hover.png"));
    setAcceptDrops(true);
    setMouseTracking(true);
}

void WidgetDragNDrop::setFileLoaded(bool loaded)
{
    fileLoaded = loaded;
    setEnabled(true);
    // The repaint is needed because paintEvent draws only the background once a file is loaded and
    // no drag is active.
    update();
}

QString WidgetDragNDrop::importPath(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    // Only the first URL counts, so a multi-file drag whose first entry is remote is refused even
    // if later entries are local.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return QString();
    return urls.first().toLocalFile();
}

void WidgetDragNDrop::setDropState(int state)
{
    // Move events arrive with each pointer step, so equal states are skipped to avoid needless
    // repaints.
    if (dropState == state)
        return;
    dropState = state;
    update();
}

void WidgetDragNDrop::dragEnterEvent(QDragEnterEvent *event)
{
    // Returning without accepting means Qt sends no move or drop events for this drag, and the
    // state is left untouched.
    if (importPath(event->mimeData()).isEmpty())
        return;
    event->setDropAction(Qt::CopyAction);
    event->acceptProposedAction();
    setDropState(DragEntered);
    // The owner's panes cover this widget, so they are asked to hide and let the zone show
    // through.
    if (fileLoaded)
        emit hideChildren(true);
}

void WidgetDragNDrop::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
    setDropState(rect().contains(event->pos()) ? DragOver : DragEntered);
}

void WidgetDragNDrop::dragLeaveEvent(QDragLeaveEvent *)
{
    if (fileLoaded)
        emit hideChildren(false);
    // This is assigned directly rather than through setDropState, so the repaint always runs.
    dropState = Idle;
    update();
}

void WidgetDragNDrop::dropEvent(QDropEvent *event)
{
    // A drop outside rect() is refused before the reset below, so dropState keeps its drag value.
    if (!rect().contains(event->pos())) {
        event->ignore();
        return;
    }
    const QString path = importPath(event->mimeData());
    if (!path.isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        emit importFile(path);
    } else {
        event->ignore();
    }
    // The import shows the file's panes again, so no hideChildren(false) here.
    dropState = Idle;
    update();
}

void WidgetDragNDrop::mouseMoveEvent(QMouseEvent *event)
{
    if (fileLoaded)
        return;
    // The link is drawn only while Idle, so during a drag the stale browseRect must not give a
    // hand cursor.
    if (dropState == Idle && browseRect.contains(event->pos()))
        setCursor(Qt::PointingHandCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void WidgetDragNDrop::mousePressEvent(QMouseEvent *event)
{
    // With a file loaded the link is not drawn, so presses on the old browseRect are ignored.
    if (fileLoaded || event->button() != Qt::LeftButton)
        return;
    if (browseRect.contains(event->pos()))
        emit dropZoneClicked();
    dropState = Idle;
    update();
}

void WidgetDragNDrop::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(20, 20, 20));
    if (fileLoaded && dropState == Idle)
        return;

    const bool highlighted = dropState == DragOver;
    // This is a fixed 620x356 box centred in the widget. For example, a 1000x600 widget puts it at
    // left 190 and top 122.
    const QRect zone((width() - 620) / 2, (height() - 356) / 2, 620, 356);
    p.setPen(QPen(highlighted ? linkColour : QColor(95, 95, 95), 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(zone);

    const QFont large(QStringLiteral("Montserrat"), 22);
    const QFont small(QStringLiteral("Montserrat"), 20);
    const QFontMetrics largeMetrics(large, this);
    const QFontMetrics smallMetrics(small, this);
    p.setPen(Qt::white);
    p.setFont(large);
    const QString title = highlighted ? QStringLiteral("Drop Here")
                                      : QStringLiteral("Drag & Drop a Video or Audio File Here");
    p.drawText(zone.left() + (zone.width() - largeMetrics.horizontalAdvance(title)) / 2,
               zone.top() + 250, title);

    if (!highlighted) {
        const QString orText = QStringLiteral("or");
        const QString browse = QStringLiteral("Browse for file");
        const int browseWidth = smallMetrics.horizontalAdvance(browse);
        // Measuring the whole "or Browse for file" line makes the gap exactly one space, and the
        // browse text is then aligned to the line's end.
        const int s = smallMetrics.horizontalAdvance(orText + QStringLiteral(" ") + browse);
        const int left = zone.left() + (zone.width() - s) / 2;
        const int baseline = zone.top() + 294;
        p.setFont(small);
        p.drawText(left, baseline, orText);
        const int browseLeft = left + s - browseWidth;
        p.setPen(linkColour);
        p.drawText(browseLeft, baseline, browse);
        const int h = smallMetrics.height();
        // The box runs from one line height above the baseline to 6 px below it and 6 px past the
        // text.
        browseRect = QRect(browseLeft, baseline - h, browseWidth + 6, h + 6);
    }

    const QIcon &icon = highlighted ? filesHover : filesEnabled;
    const QSize size = bestIconSize(icon, 1);
    // The icon's bottom sits 160 px below the zone top, which keeps it above the title baseline at
    // 250.
    icon.paint(&p, QRect(zone.left() + (zone.width() - size.width()) / 2,
                         zone.top() + 160 - size.height(), size.width(), size.height()));
}
