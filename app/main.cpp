#include "app/mainwindow.h"
#include "resources/resources.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton);
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication::setApplicationName(QStringLiteral("Mirelune"));
    QApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QApplication::setOrganizationDomain(QStringLiteral("com.vantorel"));
    Resources::init();

    MainWindow window;
    window.show();
    return app.exec();
}
