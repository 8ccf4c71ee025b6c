/*
 * Starts the application: sets Qt's attributes and the names settings are kept under, and lets the
 * instance gate end a refused copy before any window exists. It then registers resources and
 * editor panels, builds the main window and runs the event loop.
 */
#include "app/instancegate.h"
#include "app/mainwindow.h"
#include "editors/editorpanels.h"
#include "resources/resources.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Qt reads the scaling attribute only when it is set before the application object exists.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton);
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication::setApplicationName(QStringLiteral("Mirelune"));
    QApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QApplication::setOrganizationDomain(QStringLiteral("com.vantorel"));
    // A refused copy ends quietly, before any window.
    if (InstanceGate::isInstanceBlocked())
        return 0;
    Resources::init();
    EditorPanels::registerCreator();

    MainWindow window;
    app.installEventFilter(&window);
    // Runs before show, but the import it schedules fires only after the loop has started and the
    // window is visible.
    window.openStartupArguments();
    window.show();
    return app.exec();
}
