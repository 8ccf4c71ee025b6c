// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/imagelabel.h"

#include <QtTest>

using namespace WidgetTest;

class TestImageLabel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs no test slot if this fails, and every colour expectation below is read from
    // TestSkin.
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void withoutAnImageItPaintsAsALabel()
    {
        ImageLabel label;
        QLabel plain;
        // The cast gives the initializer list a single element type, and both labels get identical
        // text, style, size and visibility, so only their class differs.
        for (QLabel *l : {static_cast<QLabel *>(&label), &plain}) {
            l->setText(QStringLiteral("Mirelune"));
            l->setStyleSheet(QStringLiteral("background: black; color: white;"));
            l->resize(120, 30);
            l->show();
        }
        const QImage a = grab(&label), b = grab(&plain);
        QCOMPARE(a, b);
        // This counts pixels lighter than 128 on the black background, so that two equally blank
        // grabs cannot pass the comparison above.
        int lit = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                lit += a.pixelColor(x, y).lightness() > 128;
        QVERIFY2(lit > 20, "the text is drawn");
    }

    void anImageFillsTheLabelAtTheScreensResolution()
    {
        const QString path = QStringLiteral(":/main/tavik.png");
        ImageLabel label;
        label.setText(QStringLiteral("hidden"));
        label.setImage(path);
        label.resize(77, 72);
        label.show();
        const QImage img = grab(&label);
        // The expected colour is taken at the label's device-pixel ratio, so it matches the image
        // variant for the 1 or 2 scale the test runs at.
        const QColor c = TestSkin::colour(path, ratio(&label));
        QCOMPARE(probe(img, QPoint(0, 0)), c);
        QCOMPARE(probe(img, QPoint(38, 36)), c);
        QCOMPARE(probe(img, QPoint(76, 71)), c);
    }

    void aSmallerLabelShowsTheImageScaledDownAndCentred()
    {
        const QString path = QStringLiteral(":/main/tavik.png");
        ImageLabel label;
        label.setStyleSheet(QStringLiteral("background: black;"));
        label.setImage(path);
        label.resize(100, 36);
        label.show();
        const QImage img = grab(&label);
        // Shrunk, the icon engine takes whichever image lies nearest in pixels.
        const QColor centre = probe(img, QPoint(50, 18));
        QVERIFY2(centre == TestSkin::colour(path, 1) || centre == TestSkin::colour(path, 2),
                 qPrintable(describe(centre)));
        // Black columns near both ends of a 100 px-wide label show that the image is narrower than
        // the label, with background on each side.
        QCOMPARE(probe(img, QPoint(5, 18)), QColor(Qt::black));
        QCOMPARE(probe(img, QPoint(94, 18)), QColor(Qt::black));
    }
};

QTEST_MAIN(TestImageLabel)
#include "tst_imagelabel.moc"
