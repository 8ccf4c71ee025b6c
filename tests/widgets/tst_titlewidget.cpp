// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/titlewidget.h"

#include <QtTest>

using namespace WidgetTest;

static const QString logoPath = QStringLiteral(":/main/logo.png");

class TestTitleWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(TestSkin::init());
    }

    void logoAndNameAreCentredAsOneBlock_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addRow("the product name in a wide bar") << QStringLiteral("Mirelune") << 900;
        QTest::addRow("a longer name in a narrow bar") << QStringLiteral("Mirelune Studio Edition") << 420;
    }

    void logoAndNameAreCentredAsOneBlock()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        QCoreApplication::setApplicationName(name);
        QWidget page;
        page.setStyleSheet(QStringLiteral("background: #202020;"));
        auto *bar = new TitleWidget(&page);
        bar->resize(width, 74);
        page.resize(bar->size());
        page.show();
        const QImage img = grab(bar);
        const QColor logo = TestSkin::colour(logoPath, ratio(bar));

        // The bottom line, across the whole width.
        for (int x : {0, width / 2, width - 1})
            QCOMPARE(probe(img, QPoint(x, 73)), QColor(103, 103, 103));

        // The logo's 36 x 32 box, vertically centred at (74 - 32) / 2.
        int logoLeft = -1, logoRight = -1;
        for (int x = 0; x < width; ++x)
            if (probe(img, QPoint(x, 37)) == logo) {
                if (logoLeft < 0)
                    logoLeft = x;
                logoRight = x;
            }
        QVERIFY2(logoLeft >= 0, "the logo is painted");
        QCOMPARE(logoRight - logoLeft + 1, 36);
        QCOMPARE(probe(img, QPoint(logoLeft, 21)), logo);
        QCOMPARE(probe(img, QPoint(logoLeft, 52)), logo);
        QVERIFY(probe(img, QPoint(logoLeft, 20)) != logo);
        QVERIFY(probe(img, QPoint(logoLeft, 53)) != logo);

        // The name in white to the right of the logo.
        int inkLeft = -1, inkRight = -1, inkTop = -1, inkBottom = -1;
        for (int x = logoRight + 1; x < width; ++x)
            for (int y = 0; y < 73; ++y)
                if (probe(img, QPoint(x, y)).lightness() > 200) {
                    if (inkLeft < 0)
                        inkLeft = x;
                    inkRight = x;
                    inkTop = inkTop < 0 ? y : qMin(inkTop, y);
                    inkBottom = qMax(inkBottom, y);
                }
        QVERIFY2(inkLeft >= 0, "the name is drawn");
        // A 4 px gap, plus the first glyph's side bearing (up to 3 px).
        QVERIFY2(inkLeft - logoRight - 1 >= 4 && inkLeft - logoRight - 1 <= 7,
                 qPrintable(QString::number(inkLeft - logoRight - 1)));
        // The block is centred: the margins left and right agree within the name's side
        // bearings and the letter spacing after its last glyph (110 % of a 14 pt glyph's
        // advance adds about 1 px, the bearings up to 3 px).
        const int leftMargin = logoLeft;
        const int rightMargin = width - 1 - inkRight;
        QVERIFY2(qAbs(leftMargin - rightMargin) <= 5,
                 qPrintable(QStringLiteral("%1 vs %2").arg(leftMargin).arg(rightMargin)));
        // Vertically the ink lies about the middle of the bar.
        QVERIFY2(qAbs((inkTop + inkBottom) / 2 - 37) <= 4,
                 qPrintable(QStringLiteral("%1..%2").arg(inkTop).arg(inkBottom)));
    }
};

QTEST_MAIN(TestTitleWidget)
#include "tst_titlewidget.moc"
