/*
 * Saves a test's picture as a PNG in the folder named by MIRELUNE_SCREENSHOTS, creating the folder
 * first, or does nothing when the variable is unset.
 */
#include "common/keptimages.h"

#include <QDir>
#include <QtDebug>

namespace KeptImages {

void keep(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("MIRELUNE_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // A ratio of 1.5 rounds to 2.
    const int ratio = qRound(image.devicePixelRatio());
    const QString path = QStringLiteral("%1/%2%3.png")
                             .arg(dir, name, ratio > 1 ? QStringLiteral("@%1x").arg(ratio) : QString());
    if (!image.save(path))
        qWarning() << "cannot write" << path;
}

} // namespace KeptImages
