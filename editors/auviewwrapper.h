#pragma once

#include <QWidget>

class FramelessWindow;
class Ui_AUViewWrapper;

// The small frameless window in which an effect's editor panel floats above the main
// window: a title bar with the panel's title and a close button, and the panel under
// it. The window is exactly as large as both and cannot be resized; it is dragged by its
// title bar (anywhere but the close button and the window's topmost pixel row). Closing
// only hides it: the owner shows the same panel again.
//
// GUI thread only.
class AUViewWrapper : public QWidget
{
    Q_OBJECT

public:
    explicit AUViewWrapper(QWidget *parent = nullptr);
    ~AUViewWrapper() override;

    // Once, before the window is first shown: takes `view` over (the window owns it),
    // sizes itself to it and shows its window title.
    void setView(QWidget *view);
    QWidget *view() const { return hosted; }

    // Whether window point `point` (logical pixels, truncated) drags the window.
    bool isCaption(QPoint point) const;

private slots:
    void on_buttonClose_clicked();

private:
    Ui_AUViewWrapper *ui;
    QWidget *hosted = nullptr;
    FramelessWindow *frame;
};
