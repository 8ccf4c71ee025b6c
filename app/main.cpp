#include "resources/resources.h"

#include <QApplication>
#include <QLabel>

// Start-up stub until the main window exists: it brings up the toolkit with the
// bundled fonts so that the executable and its packaging are exercised.
int main(int argc, char *argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication::setApplicationName(QStringLiteral("Mirelune"));
    QApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QApplication::setOrganizationDomain(QStringLiteral("com.vantorel"));
    Resources::init();

    QLabel label(QStringLiteral("Mirelune"));
    label.setFont(QFont(QStringLiteral("Montserrat"), 24));
    label.setMinimumSize(480, 240);
    label.setAlignment(Qt::AlignCenter);
    label.show();
    return app.exec();
}
