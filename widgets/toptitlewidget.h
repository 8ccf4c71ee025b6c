#pragma once

#include <QString>
#include <QWidget>

// The frameless main window's title bar: the loaded file's name, centred, over a grey
// fill. Its children include the window buttons; the name ends 11 px before the
// minimise button (the child QPushButton "buttonMinimize", found at any depth), a
// longer one elided in the middle so that its start and its extension stay in view.
class TopTitleWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TopTitleWidget(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return m_title; }
    // The title as painted: whole, or elided to the room before the window buttons.
    QString shownTitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Where the title is drawn: from its start to the clipping limit, the full height.
    QRect titleRect() const;

    QString m_title;
};
