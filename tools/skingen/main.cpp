// skingen: writes every skin image as a 1x PNG and an "@2x" PNG drawn at twice the
// resolution, and the resource collection file that lists them.
//   skingen [--test] --fonts DIR --out DIR --qrc FILE
// --test writes the flat test skin instead: the same paths, each image one flat colour
// (another shade at 2x), so that tests can tell from a pixel which image was painted.

#include "skincatalog.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace {

// Distinct per image and resolution: hues step by the golden ratio so that images
// next to each other in the catalogue (the states of one widget) contrast strongly;
// 2x is a darker shade of the 1x colour. Exact repeats are nudged apart.
QColor testColour(int index, int ratio)
{
    static QSet<QRgb> used;
    static QHash<int, QColor> given[2];
    if (given[ratio - 1].contains(index))
        return given[ratio - 1].value(index);
    const double hue = std::fmod(index * 0.6180339887, 1.0);
    QColor c;
    for (int nudge = 0;; ++nudge) {
        c = QColor::fromHsvF(hue, 0.8 - 0.01 * nudge, ratio == 1 ? 0.95 : 0.55);
        if (!used.contains(c.rgb()))
            break;
    }
    used.insert(c.rgb());
    given[ratio - 1].insert(index, c);
    return c;
}

void drawTest(QPainter &p, const SkinImage &img, const QColor &c)
{
    const QSizeF s = img.size;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    switch (img.testShape) {
    case SkinImage::TestShape::Full:
        p.drawRect(QRectF(QPointF(0, 0), s));
        break;
    case SkinImage::TestShape::Disc: {
        const qreal r = s.width() * 0.32;
        p.drawEllipse(QPointF(s.width() / 2, s.height() / 2), r, r);
        break;
    }
    case SkinImage::TestShape::Needle: {
        const qreal w = qMax(2.0, s.width() * 0.06);
        const qreal len = qMin(s.width(), s.height()) * 0.4;
        p.drawRect(QRectF(s.width() / 2 - w / 2, s.height() / 2 - len, w, len));
        break;
    }
    case SkinImage::TestShape::Halves: {
        p.drawRect(QRectF(0, s.height() / 2, s.width(), s.height() / 2));
        const QColor top = QColor::fromHsvF(std::fmod(c.hsvHueF() + 0.5, 1.0), c.hsvSaturationF(),
                                            c.valueF());
        p.setBrush(top);
        p.drawRect(QRectF(0, 0, s.width(), s.height() / 2));
        break;
    }
    }
}

QString withRatio(const QString &path, int ratio)
{
    if (ratio == 1)
        return path;
    QString p = path;
    p.insert(p.lastIndexOf(QLatin1Char('.')), QStringLiteral("@%1x").arg(ratio));
    return p;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({QStringLiteral("test"), QStringLiteral("Write the flat test skin.")});
    cli.addOption({QStringLiteral("fonts"), QStringLiteral("Folder of .ttf files."), QStringLiteral("dir")});
    cli.addOption({QStringLiteral("out"), QStringLiteral("Output folder."), QStringLiteral("dir")});
    cli.addOption({QStringLiteral("qrc"), QStringLiteral("Resource file to write."), QStringLiteral("file")});
    cli.process(app);
    if (!cli.isSet(QStringLiteral("out")) || !cli.isSet(QStringLiteral("qrc"))) {
        std::fprintf(stderr, "skingen: --out and --qrc are required\n");
        return 2;
    }
    const bool test = cli.isSet(QStringLiteral("test"));
    const QDir fonts(cli.value(QStringLiteral("fonts")));
    for (const QString &f : fonts.entryList({QStringLiteral("*.ttf")}))
        if (QFontDatabase::addApplicationFont(fonts.filePath(f)) < 0)
            std::fprintf(stderr, "skingen: cannot load font %s\n", qPrintable(f));

    const QDir out(cli.value(QStringLiteral("out")));
    const QString qrcPath = cli.value(QStringLiteral("qrc"));
    const QDir qrcDir = QFileInfo(qrcPath).absoluteDir();
    const std::vector<SkinImage> images = skinCatalog();

    QString qrc;
    QTextStream list(&qrc);
    list << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    int index = 0;
    for (const SkinImage &img : images) {
        for (int ratio : {1, 2}) {
            QImage canvas(img.size * ratio, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            {
                QPainter p(&canvas);
                p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                                 QPainter::SmoothPixmapTransform);
                p.scale(ratio, ratio);
                if (test)
                    drawTest(p, img, testColour(index, ratio));
                else
                    img.draw(p, img.size);
            }
            const QString rel = withRatio(img.path, ratio);
            const QString file = out.filePath(rel);
            QDir().mkpath(QFileInfo(file).absolutePath());
            if (!canvas.convertToFormat(QImage::Format_ARGB32).save(file, "PNG")) {
                std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(file));
                return 1;
            }
            list << "    <file alias=\"" << rel << "\">" << qrcDir.relativeFilePath(file)
                 << "</file>\n";
        }
        ++index;
    }
    list << "</qresource>\n</RCC>\n";
    list.flush();

    QSaveFile qrcFile(qrcPath);
    if (!qrcFile.open(QIODevice::WriteOnly) || qrcFile.write(qrc.toUtf8()) < 0 ||
        !qrcFile.commit()) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(qrcPath));
        return 1;
    }
    std::printf("skingen: %d images (%s)\n", int(images.size()), test ? "test skin" : "skin");
    return 0;
}
