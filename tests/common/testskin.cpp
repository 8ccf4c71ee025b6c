#include "common/testskin.h"

#include "resources/resources.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>

static void initTestSkinQrc()
{
    Q_INIT_RESOURCE(testskin);
}

namespace TestSkin {

bool init()
{
    // As the application does: icons then paint their 2x images on high-density screens.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    initTestSkinQrc();
    return Resources::initFonts() && QFile::exists(QStringLiteral(":/main/led-green.png"));
}

QString twin(const QString &path)
{
    QString p = path;
    p.insert(p.lastIndexOf(QLatin1Char('.')), QStringLiteral("@2x"));
    return p;
}

QColor colour(const QString &path, int ratio)
{
    const QImage img(ratio > 1 ? twin(path) : path);
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

} // namespace TestSkin
