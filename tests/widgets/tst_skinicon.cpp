// ctest: SCALES 1 2
#include "common/testskin.h"
#include "widgets/skinicon.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QtTest>

// Data-driven checks of bestIconSize, addSkinImage and paintSkinIcon. Each case relies on
// initTestCase having loaded the skin through TestSkin::init.
class TestSkinIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void bestSize_data()
    {
        const QString knob = QStringLiteral(":/main/knob-enabled.png");
        // pair and twinFirst hold the same two files in opposite order, and the twin gives 80 x
        // 112 against the knob's 40 x 56. empty has no files, so it expects an invalid QSize.
        QIcon pair, twinFirst, single, empty;
        pair.addFile(knob);
        pair.addFile(TestSkin::twin(knob));
        twinFirst.addFile(TestSkin::twin(knob));
        twinFirst.addFile(knob);
        single.addPixmap(QPixmap(knob));

        QTest::addColumn<QIcon>("icon");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("a pair on a 1x device gives the 1x size") << pair << 1 << QSize(40, 56);
        QTest::newRow("a pair on a 2x device gives the 2x size") << pair << 2 << QSize(80, 112);
        // No entry is exactly 3x, so the larger size, 80 x 112, is expected.
        QTest::newRow("a pair on a 3x device still gives the widest") << pair << 3 << QSize(80, 112);
        QTest::newRow("the order of the sizes does not matter at 1x") << twinFirst << 1 << QSize(40, 56);
        QTest::newRow("the order of the sizes does not matter at 2x") << twinFirst << 2 << QSize(80, 112);
        // The 80 x 112 expected here is twinFirst's first entry, the twin, not its smaller size.
        QTest::newRow("ratio 0 keeps the first size") << twinFirst << 0 << QSize(80, 112);
        QTest::newRow("a single size at 1x") << single << 1 << QSize(40, 56);
        // single has only 40 x 56, so a request at 2x still gets that size.
        QTest::newRow("a single size at 2x") << single << 2 << QSize(40, 56);
        QTest::newRow("an empty icon has no size") << empty << 1 << QSize();
        QTest::newRow("an empty icon has no size at 2x") << empty << 2 << QSize();
    }

    void bestSize()
    {
        QFETCH(QIcon, icon);
        QFETCH(int, ratio);
        QFETCH(QSize, expected);
        QCOMPARE(bestIconSize(icon, ratio), expected);
    }

    // Widgets add only the 1x path; the twin joins when the application runs at 2x.
    void addSkinImageTakesTheTwinAtTheApplicationRatio()
    {
        QIcon icon;
        addSkinImage(icon, QStringLiteral(":/main/knob-enabled.png"));
        // At ratio 1 both checks expect 40 x 56; at ratio 2 the second expects 80 x 112.
        const int appRatio = qRound(qApp->devicePixelRatio());
        QCOMPARE(bestIconSize(icon, 1), QSize(40, 56));
        QCOMPARE(bestIconSize(icon, appRatio), QSize(40, 56) * appRatio);
    }

    void paintFillsTheRectangleFromTheMatchingImage()
    {
        const QString path = QStringLiteral(":/main/led-green.png");
        QIcon icon;
        addSkinImage(icon, path);
        const int r = qRound(qApp->devicePixelRatio());
        // The canvas is 10 x 4 logical pixels and r times that in device pixels. The black fill
        // exposes any pixel the icon leaves uncovered.
        QImage canvas(QSize(10, 4) * r, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(r);
        canvas.fill(Qt::black);
        {
            QPainter p(&canvas);
            paintSkinIcon(p, icon, QRect(0, 0, 10, 4));
        }
        const QColor expected = TestSkin::colour(path, r);
        // Opposite corners, the first and last device pixels, must both match the image's colour
        // at ratio r.
        QCOMPARE(canvas.pixelColor(0, 0), expected);
        QCOMPARE(canvas.pixelColor(canvas.width() - 1, canvas.height() - 1), expected);
    }
};

QTEST_MAIN(TestSkinIcon)
#include "tst_skinicon.moc"
