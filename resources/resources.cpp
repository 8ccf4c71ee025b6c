#include "resources/resources.h"

#include <QDir>
#include <QFontDatabase>
#include <QtGlobal>

static void initQrc()
{
    Q_INIT_RESOURCE(fonts);
}

bool Resources::init()
{
    initQrc();
    bool ok = true;
    const QStringList fonts = QDir(QStringLiteral(":/fonts")).entryList({QStringLiteral("*.ttf")});
    for (const QString &name : fonts) {
        if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + name) < 0) {
            qWarning("Cannot register font %s", qPrintable(name));
            ok = false;
        }
    }
    return ok && !fonts.isEmpty();
}
