#include "common/widgettest.h"
#include "widgets/fancyscrollbar.h"

#include <QtTest>

using namespace WidgetTest;

class TestFancyScrollBar : public QObject
{
    Q_OBJECT

    std::unique_ptr<FancyScrollBar> bar;

    // The timeline scroller: horizontal, 1000 x 12, over frames of a long file.
    void make(int maximum, int pageStep, int value)
    {
        bar = std::make_unique<FancyScrollBar>(Qt::Horizontal);
        bar->setRange(0, maximum);
        bar->setPageStep(pageStep);
        bar->setSingleStep(1000);
        bar->setValue(value);
        bar->resize(1000, 12);
        bar->show();
    }

private slots:
    void cleanup() { bar.reset(); }

    void leftPressJumpsToThePosition_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("pageStep");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("expected");
        // 10 M frames (3.5 min at 48 kHz): x times the range exceeds 32 bits.
        QTest::newRow("the middle of 10 M frames") << 10000000 << 200000 << 0 << 500 << 5000000;
        QTest::newRow("near the end of 10 M frames") << 10000000 << 200000 << 0 << 990 << 9900000;
        QTest::newRow("back towards the start") << 10000000 << 200000 << 9000000 << 100 << 1000000;
        QTest::newRow("the largest range") << INT_MAX << 1000000 << 0 << 750 << int(INT_MAX * 0.75);
        QTest::newRow("inside the handle's page keeps the value") << 10000000 << 1000000 << 5000000 << 500
                                                                  << 5000000;
    }

    void leftPressJumpsToThePosition()
    {
        QFETCH(int, maximum);
        QFETCH(int, pageStep);
        QFETCH(int, value);
        QFETCH(int, x);
        QFETCH(int, expected);
        make(maximum, pageStep, value);
        press(bar.get(), QPoint(x, 6));
        release(bar.get(), QPoint(x, 6));
        // Qt's own press handling follows the jump and may add one page step when the
        // handle it draws does not cover the pointer.
        QVERIFY2(qAbs(qint64(bar->value()) - expected) <= pageStep,
                 qPrintable(QStringLiteral("%1, expected %2").arg(bar->value()).arg(expected)));
    }

    void emptyRangeDoesNotJump()
    {
        make(0, 10, 0);
        press(bar.get(), QPoint(700, 6));
        release(bar.get(), QPoint(700, 6));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(bar->jumpTarget(QPoint(700, 6)), 0);
    }

    void rightPressDoesNotJump()
    {
        make(10000000, 200000, 0);
        press(bar.get(), QPoint(500, 6), Qt::RightButton);
        release(bar.get(), QPoint(500, 6), Qt::RightButton);
        QCOMPARE(bar->value(), 0);
    }

    void verticalBarsCountFromTheBottom()
    {
        bar = std::make_unique<FancyScrollBar>(Qt::Vertical);
        bar->setRange(0, 1000);
        bar->resize(12, 400);
        QCOMPARE(bar->jumpTarget(QPoint(6, 300)), 250);
        QCOMPARE(bar->jumpTarget(QPoint(6, 0)), 1000);
    }

    void wheelMovesBySingleSteps_data()
    {
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<QPoint>("pixels");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("expected");
        const int plain = Qt::MouseEventNotSynthesized, system = Qt::MouseEventSynthesizedBySystem;
        QTest::newRow("a notch up moves 30 single steps") << QPoint(0, 120) << QPoint() << plain << 530000;
        QTest::newRow("a notch down moves back 30 single steps") << QPoint(0, -120) << QPoint() << plain << 470000;
        QTest::newRow("a small angle rounds toward zero") << QPoint(0, -7) << QPoint() << plain << 499000;
        QTest::newRow("a touchpad moves by its pixels") << QPoint(0, 120) << QPoint(0, 7) << system << 507000;
        QTest::newRow("a large turn stops at the maximum") << QPoint(0, 120000) << QPoint() << plain << 1000000;
    }

    void wheelMovesBySingleSteps()
    {
        QFETCH(QPoint, angle);
        QFETCH(QPoint, pixels);
        QFETCH(int, source);
        QFETCH(int, expected);
        make(1000000, 10000, 500000);
        QVERIFY(wheel(bar.get(), QPoint(500, 6), angle, pixels, Qt::MouseEventSource(source)));
        QCOMPARE(bar->value(), expected);
    }

    void disabledBarLeavesTheWheel()
    {
        make(1000000, 10000, 500000);
        bar->setEnabled(false);
        QVERIFY(!wheel(bar.get(), QPoint(500, 6), QPoint(0, 120)));
        QCOMPARE(bar->value(), 500000);
    }
};

QTEST_MAIN(TestFancyScrollBar)
#include "tst_fancyscrollbar.moc"
