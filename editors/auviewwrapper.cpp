#include "editors/auviewwrapper.h"

#include "widgets/framelesswindow.h"

#include "ui_auviewwrapper.h"

AUViewWrapper::AUViewWrapper(QWidget *parent) : QWidget(parent), ui(new Ui_AUViewWrapper)
{
    // setupUi connects buttonClose's clicked() to on_buttonClose_clicked by name.
    ui->setupUi(this);
    ui->buttonClose->setImages(QStringLiteral(":/main/close-enabled.png"),
                               QStringLiteral(":/main/close-hovered.png"),
                               QStringLiteral(":/main/close-pressed.png"));
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    frame = new FramelessWindow(this, [this](QPoint p) {
        return isCaption(p) ? FramelessWindow::Caption : FramelessWindow::Client;
    });
}

AUViewWrapper::~AUViewWrapper()
{
    delete ui;
}

// The title bar's own height is only known once laid out; its size hint is what the
// layout will give it.
void AUViewWrapper::setView(QWidget *view)
{
    hosted = view;
    const QSize size(view->width(), view->height() + ui->titleBar->sizeHint().height());
    setFixedSize(size);
    view->setParent(ui->widgetView);
    view->move(0, 0);
    view->show();
    ui->labelTitle->setText(view->windowTitle());
}

bool AUViewWrapper::isCaption(QPoint point) const
{
    return FramelessWindow::inCaption(point, 0, ui->titleBar->height(),
                                      {FramelessWindow::windowRect(ui->buttonClose)});
}

void AUViewWrapper::on_buttonClose_clicked()
{
    close();
}
