#pragma once

#include <QIcon>
#include <QRect>
#include <QString>
#include <QWidget>

class QMimeData;

// The drop zone that fills the empty main window and stays behind a loaded file's panes
// to take further drops. Only drags whose first URL names a local file are taken.
class WidgetDragNDrop : public QWidget
{
    Q_OBJECT

public:
    explicit WidgetDragNDrop(QWidget *parent = nullptr);

    // With a file loaded the zone shows only during a drag, and the browse link is inert.
    void setFileLoaded(bool loaded);

    // The local path a drag would import: the first URL's, when it is a local file;
    // empty otherwise.
    static QString importPath(const QMimeData *data);

signals:
    void dropZoneClicked();
    void importFile(QString filename);
    void hideChildren(bool hide);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum { DragEntered = 0, DragOver = 1, Idle = 2 };

    void setDropState(int state);

    QIcon filesEnabled;
    QIcon filesHover;
    int dropState = Idle;
    bool fileLoaded = false;
    // The browse link's box, as last painted.
    QRect browseRect;
};
