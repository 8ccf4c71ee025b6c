#include "resources/resources.h"

#include <QDir>
#include <QFontDatabase>
#include <QtGlobal>

// Kept apart from Resources::init so that a program calling only initFonts() does not
// link the product skin.
static void initFontsQrc()
{
    Q_INIT_RESOURCE(fonts);
}

bool Resources::initFonts()
{
    initFontsQrc();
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
