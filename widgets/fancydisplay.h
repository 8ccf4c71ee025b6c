#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <mutex>

// The kit's plain painted surface: a background image scaled over the whole widget (black
// without one), a white centred text, and clicked() for a left press and release. The
// base of the editor panels, the peak readouts and the video preview.
class FancyDisplay : public QWidget
{
    Q_OBJECT

public:
    explicit FancyDisplay(QWidget *parent = nullptr);

    // Any thread (the video preview sets each frame from the video player's thread):
    // replaces the background and queues a repaint to the GUI thread.
    void setBackground(const QIcon &background);
    // GUI thread.
    void setText(const QString &text);
    QString text() const { return m_text; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // --- guarded by backgroundMutex (setBackground on any thread, painting on the GUI's)
    std::mutex backgroundMutex;
    QIcon background;
    // --- GUI thread only
    QString m_text;
    bool pressed = false;
};
