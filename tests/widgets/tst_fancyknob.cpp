// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/fancyknob.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtMath>
#include <QtTest>

using namespace WidgetTest;

namespace {
const QString kKnob = QStringLiteral(":/plugins/denoise/largeknob.png");
const QString kOff = QStringLiteral(":/plugins/denoise/largeknob-indicator-off.png");
const QString kOn = QStringLiteral(":/plugins/gustwane/largeknob-indicator-on.png");
const QString kMark = QStringLiteral(":/plugins/denoise/largeknob-mark.png");
// The pointer code measures from the widget rectangle's integer centre.
const QPoint kCentre(63, 83);

// The point at `radius` px from the centre, `clockwise` degrees clockwise on screen from
// 3 o'clock.
QPoint at(double clockwise, double radius)
{
    const double a = qDegreesToRadians(clockwise);
    return kCentre + QPoint(qRound(radius * std::cos(a)), qRound(radius * std::sin(a)));
}
} // namespace

class TestFancyKnob : public QObject
{
    Q_OBJECT

    std::unique_ptr<FancyKnob> knob;

    // The large strength knob of the editors: 128 x 168, arc from 240 degrees over 300 in
    // 24 segments, range 0..100.
    void make(double value)
    {
        knob = std::make_unique<FancyKnob>();
        knob->setArcGeometry(240, 300, 10, 66, 24);
        knob->setImages(kKnob, kOff, kOn, kMark);
        knob->setMinimum(0);
        knob->setMaximum(100);
        knob->resize(128, 168);
        knob->show();
        if (value != 0) {
            knob->setValue(value);
            settle();
        }
    }

    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!knob->isAnimating(), 5000); }

    // Device pixels showing the indicator-on image.
    int litPixels()
    {
        const QImage img = grab(knob.get());
        const QColor on = TestSkin::colour(kOn, ratio(knob.get()));
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) == on)
                    ++n;
        return n;
    }

    // Whether the mark (a bar from the centre, pointing at 12 o'clock unturned) covers
    // the point 30 px out at `turned` degrees clockwise from 12 o'clock.
    bool markAt(double turned)
    {
        // The bar ends at the image's centre, where TestSkin::colour reads; read it halfway
        // up. The turned bar is resampled smoothly: its middle keeps within 40 per channel.
        const QImage image(ratio(knob.get()) > 1 ? TestSkin::twin(kMark) : kMark);
        const QColor mark = image.pixelColor(image.width() / 2, image.height() * 2 / 5);
        return near(probe(grab(knob.get()), at(turned - 90, 30)), mark, 40);
    }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }
    void cleanup() { knob.reset(); }

    // The lit ring snaps to segments: values 0 and 1 light nothing, 2 to 6 the first
    // segment (from about 229.4 degrees), 7 the second; 50 lights from about 90.7
    // degrees and 100 from about -63.0, 303 degrees in all.
    void litRingFollowsTheSegments()
    {
        QMap<int, int> lit;
        for (int v : {0, 1, 2, 6, 7, 50, 100}) {
            make(v);
            lit[v] = litPixels();
        }
        QCOMPARE(lit[0], 0);
        QCOMPARE(lit[1], 0);
        QVERIFY(lit[2] > 0);
        QCOMPARE(lit[6], lit[2]);
        QVERIFY(lit[7] > lit[6]);
        // The lit ring is an annulus between the cap and the ring's edge, so its area
        // follows the swept angle; the mark over it and the pixel edges of the cut take
        // up to 3 %.
        const double perDegree = lit[100] / 303.02;
        QVERIFY2(qAbs(lit[50] / perDegree - (240 - 90.73)) < 303 * 0.03,
                 qPrintable(QString::number(lit[50] / perDegree)));
        QVERIFY2(qAbs(lit[7] / perDegree - (240 - 216.77)) < 303 * 0.03,
                 qPrintable(QString::number(lit[7] / perDegree)));
        QVERIFY2(qAbs(lit[2] / perDegree - (240 - 229.38)) < 303 * 0.03,
                 qPrintable(QString::number(lit[2] / perDegree)));
    }

    void markTurnsWithTheExactValue_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("0 at the start") << 0.0;
        QTest::newRow("4 inside the first segment") << 4.0;
        QTest::newRow("50 halfway") << 50.0;
        QTest::newRow("100 at the end") << 100.0;
    }

    void markTurnsWithTheExactValue()
    {
        QFETCH(double, value);
        make(value);
        const double turned = value * 3;
        QVERIFY(markAt(turned));
        QVERIFY(!markAt(turned + 20));
        QVERIFY(!markAt(turned - 20));
    }

    void settersAnimateWithoutSignals_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("expected");
        QTest::newRow("0 to 50 in steps of 20") << 0.0 << 50.0 << 50.0;
        QTest::newRow("100 down to 10") << 100.0 << 10.0 << 10.0;
        QTest::newRow("150 is clamped to 100") << 0.0 << 150.0 << 100.0;
        QTest::newRow("a small change") << 30.0 << 33.0 << 33.0;
    }

    // The needle moves 20 units a tick and then shows the exact value, never past it.
    void settersAnimateWithoutSignals()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, expected);
        make(from);
        QSignalSpy changed(knob.get(), &FancyKnob::valueChanged);
        knob->setValue(to);
        QCOMPARE(knob->value(), expected);
        QVERIFY(knob->isAnimating());
        QVector<double> shown;
        QElapsedTimer clock;
        clock.start();
        while (knob->isAnimating() && clock.elapsed() < 5000) {
            shown.append(knob->displayedValue());
            QTest::qWait(5);
        }
        QVERIFY(!knob->isAnimating());
        QCOMPARE(knob->displayedValue(), expected);
        const double lo = qMin(from, expected), hi = qMax(from, expected);
        for (double s : shown) {
            QVERIFY2(s >= lo && s <= hi, qPrintable(QString::number(s)));
            QVERIFY2(qFuzzyCompare(1 + std::fmod(qAbs(s - from), 20.0), 1.0), qPrintable(QString::number(s)));
        }
        QCOMPARE(changed.count(), 0);
    }

    void settingTheCurrentValueStartsNoAnimation()
    {
        make(40);
        knob->setValue(40);
        QVERIFY(!knob->isAnimating());
    }

    void rangeSettersMoveTheValueSilently()
    {
        make(80);
        QSignalSpy changed(knob.get(), &FancyKnob::valueChanged);
        knob->setMaximum(60);
        QCOMPARE(knob->value(), 60.0);
        knob->setMinimum(70);
        QCOMPARE(knob->value(), 70.0);
        settle();
        QCOMPARE(changed.count(), 0);
    }

    void dragTurnsTheValue_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("pressAt"); // clockwise from 3 o'clock
        QTest::addColumn<double>("turn");    // clockwise degrees
        QTest::addColumn<double>("expected");
        QTest::newRow("30 degrees clockwise from 50 gives 60") << 50.0 << 270.0 << 30.0 << 60.0;
        QTest::newRow("30 degrees anticlockwise from 50 gives 40") << 50.0 << 0.0 << -30.0 << 40.0;
        QTest::newRow("through 12 o'clock") << 20.0 << 250.0 << 60.0 << 40.0;
        QTest::newRow("past the maximum across the gap stays at 100") << 90.0 << 30.0 << 100.0 << 100.0;
        QTest::newRow("past the minimum across the gap stays at 0") << 10.0 << 150.0 << -100.0 << 0.0;
    }

    void dragTurnsTheValue()
    {
        QFETCH(double, from);
        QFETCH(double, pressAt);
        QFETCH(double, turn);
        QFETCH(double, expected);
        make(from);
        QSignalSpy changed(knob.get(), &FancyKnob::valueChanged);
        press(knob.get(), at(pressAt, 45));
        const int moves = int(qAbs(turn) / 5);
        for (int k = 1; k <= moves; ++k)
            move(knob.get(), at(pressAt + turn * k / moves, 45), Qt::LeftButton);
        release(knob.get(), at(pressAt + turn, 45));
        // Whole-pixel pointer positions 45 px out are within 0.8 degrees: 0.27 units.
        QVERIFY2(qAbs(knob->value() - expected) < 0.5, qPrintable(QString::number(knob->value())));
        QCOMPARE(changed.count(), moves);
        QCOMPARE(changed.last().at(0).toDouble(), knob->value());
        QVERIFY(!knob->isAnimating());
    }

    // A press beyond the outer radius, or a pass over the centre, only re-arms the drag.
    void outsidePressTurnsFromTheSecondMove()
    {
        make(50);
        press(knob.get(), QPoint(2, 2));
        move(knob.get(), at(270, 45), Qt::LeftButton);
        QCOMPARE(knob->value(), 50.0);
        move(knob.get(), at(300, 45), Qt::LeftButton);
        QVERIFY2(qAbs(knob->value() - 60) < 0.5, qPrintable(QString::number(knob->value())));
        move(knob.get(), kCentre + QPoint(2, 2), Qt::LeftButton);
        move(knob.get(), at(0, 45), Qt::LeftButton);
        QVERIFY2(qAbs(knob->value() - 60) < 0.5, qPrintable(QString::number(knob->value())));
    }

    void wheelStepsOneUnitInsideTheRing_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("expected");
        QTest::newRow("a notch up over the cap") << kCentre << QPoint(0, 120) << true << 51.0;
        QTest::newRow("a notch down on the ring") << at(0, 60) << QPoint(0, -120) << true << 49.0;
        QTest::newRow("sideways keeps the value") << kCentre << QPoint(120, 0) << true << 50.0;
        QTest::newRow("the corner outside the ring is not taken") << QPoint(2, 2) << QPoint(0, 120) << false << 50.0;
    }

    void wheelStepsOneUnitInsideTheRing()
    {
        QFETCH(QPoint, pos);
        QFETCH(QPoint, angle);
        QFETCH(bool, taken);
        QFETCH(double, expected);
        make(50);
        QSignalSpy changed(knob.get(), &FancyKnob::valueChanged);
        QCOMPARE(wheel(knob.get(), pos, angle), taken);
        QCOMPARE(knob->value(), expected);
        QCOMPARE(changed.count(), taken ? 1 : 0);
    }

    void disabledShowsTheMinimumAndIgnoresInput()
    {
        make(50);
        knob->setEnabled(false);
        QCOMPARE(litPixels(), 0);
        QVERIFY(markAt(0));
        QSignalSpy changed(knob.get(), &FancyKnob::valueChanged);
        QVERIFY(!wheel(knob.get(), kCentre, QPoint(0, 120)));
        press(knob.get(), at(270, 45));
        move(knob.get(), at(300, 45), Qt::LeftButton);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(knob->value(), 50.0);
    }

    // An empty range has no angles: only the ring and the cap are painted, and input
    // keeps the value.
    void emptyRangePaintsTheBackgroundOnly()
    {
        make(0);
        knob->setMaximum(0);
        QCOMPARE(litPixels(), 0);
        QVERIFY(!markAt(0));
        press(knob.get(), at(270, 45));
        move(knob.get(), at(300, 45), Qt::LeftButton);
        QVERIFY(wheel(knob.get(), kCentre, QPoint(0, 120)));
        QCOMPARE(knob->value(), 0.0);
    }
};

QTEST_MAIN(TestFancyKnob)
#include "tst_fancyknob.moc"
