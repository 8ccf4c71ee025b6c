// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/fancyslider.h"

#include <QSignalSpy>
#include <QtTest>

using namespace WidgetTest;

namespace {
// The four images go to setImages in this order: filled, empty, handle off, handle on. The paint
// tests compare probed pixels with each image's colour.
const QString kFilled = QStringLiteral(":/plugins/gustwane/slider-filled.png");
const QString kEmpty = QStringLiteral(":/plugins/denoise/slider-empty.png");
const QString kHandleOff = QStringLiteral(":/plugins/denoise/slider-button-off.png");
const QString kHandleOn = QStringLiteral(":/plugins/gustwane/slider-button-on.png");
// The editors' output slider: 32 x 260 with a 32 x 34 handle, so the drag maps
// 226 px onto 48 dB; the groove (8 x 234) runs from y 17 to 251.
const QSize kSize(32, 260);
// The range of -24 to 24 is 48 dB, spread over 226 px of handle travel (260 - 34). So 50 px up
// adds 50 x 48 / 226 ≈ 10.62 dB.
constexpr double kDbPerPixel = 48.0 / 226;
} // namespace

class TestFancySlider : public QObject
{
    Q_OBJECT

    std::unique_ptr<FancySlider> slider;

    // Gives the colour TestSkin reports for an image at the slider's current ratio, so the same
    // checks hold at both scales ctest runs.
    QColor colour(const QString &path) const { return TestSkin::colour(path, ratio(slider.get())); }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    // Qt runs this before every test function, so each test gets a fresh shown slider: range -24
    // to 24, value 0, at the editors' size.
    void init()
    {
        slider = std::make_unique<FancySlider>();
        slider->setImages(kFilled, kEmpty, kHandleOff, kHandleOn);
        slider->setMinimum(-24);
        slider->setMaximum(24);
        slider->setValue(0);
        slider->resize(kSize);
        slider->show();
    }
    void cleanup() { slider.reset(); }

    // Changing the range pulls the value in. setMinimum(-12) lifts -24 to -12, and setMaximum(3)
    // lowers 6 to 3. None of these calls, nor the clamping setValue calls, may emit valueChanged.
    void settersClampAndEmitNothing()
    {
        QSignalSpy changed(slider.get(), &FancySlider::valueChanged);
        slider->setValue(30);
        QCOMPARE(slider->value(), 24.0);
        slider->setValue(-30);
        QCOMPARE(slider->value(), -24.0);
        slider->setMinimum(-12);
        QCOMPARE(slider->value(), -12.0);
        slider->setValue(6);
        slider->setMaximum(3);
        QCOMPARE(slider->value(), 3.0);
        QCOMPARE(changed.count(), 0);
    }

    void dragsFollowThePointerWithinTheRange_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<int>("grabAt"); // px below the handle's top
        QTest::addColumn<int>("pixels");
        QTest::addColumn<double>("expected"); // change from the value before the press
        // Half of the 34 px handle, so 17 grabs its middle row. Rows 0 and 33 are its top and
        // bottom edges.
        const int centre = 17;
        QTest::newRow("grabbing at the bottom keeps -24") << -24.0 << centre << 0 << 0.0;
        QTest::newRow("grabbing at 0 keeps 0") << 0.0 << centre << 0 << 0.0;
        QTest::newRow("grabbing at 12 keeps 12") << 12.0 << centre << 0 << 0.0;
        QTest::newRow("grabbing the handle's top edge keeps the value") << 0.0 << 0 << 0 << 0.0;
        QTest::newRow("grabbing the handle's bottom edge keeps the value") << 0.0 << 33 << 0 << 0.0;
        QTest::newRow("50 px up") << 0.0 << centre << -50 << 50 * kDbPerPixel;
        QTest::newRow("30 px down") << 0.0 << centre << 30 << -30 * kDbPerPixel;
        QTest::newRow("30 px down from the top edge") << 12.0 << 0 << 30 << -30 * kDbPerPixel;
        // ±99 is far outside the range. The test clamps from + expected with qBound, so these rows
        // only ask for 24 or -24.
        QTest::newRow("above the groove top gives the maximum") << 0.0 << centre << -400 << 99.0;
        QTest::newRow("below the groove bottom gives the minimum") << 0.0 << centre << 400 << -99.0;
    }

    // The press and a move that stays on the pressed point change nothing; from there the
    // handle follows the pointer pixel for pixel.
    void dragsFollowThePointerWithinTheRange()
    {
        QFETCH(double, from);
        QFETCH(int, grabAt);
        QFETCH(int, pixels);
        QFETCH(double, expected);
        slider->setValue(from);
        QSignalSpy changed(slider.get(), &FancySlider::valueChanged);
        const QRect hit = slider->hitRect();
        const QPoint at(hit.center().x(), hit.top() + grabAt);
        move(slider.get(), at);
        press(slider.get(), at);
        move(slider.get(), at, Qt::LeftButton);
        QCOMPARE(slider->value(), from);
        // The move to half the distance gives an intermediate position before the final one.
        move(slider.get(), at + QPoint(0, pixels / 2), Qt::LeftButton);
        move(slider.get(), at + QPoint(0, pixels), Qt::LeftButton);
        release(slider.get(), at + QPoint(0, pixels));
        // For example, from 12 and 30 px down: 12 - 30 x 48 / 226 ≈ 5.63. That is still inside the
        // range, so qBound leaves it alone.
        const double want = qBound(-24.0, from + expected, 24.0);
        // A tolerance rather than an exact compare, because multiples of 48 / 226 are not exact in
        // floating point.
        QVERIFY2(qAbs(slider->value() - want) < 1e-9,
                 qPrintable(QStringLiteral("%1, expected %2").arg(slider->value()).arg(want)));
        // Exactly three signals from press to release, even in the rows where pixels is 0 and the
        // value never changes. The last one carries the final value.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(changed.last().at(0).toDouble(), slider->value());
        // After the release moves only hover.
        move(slider.get(), QPoint(16, 5));
        // A button-less move after the release must not emit.
        QCOMPARE(changed.count(), 3);
    }

    // A press beside the handle moves nothing; the drag takes the handle where the
    // pointer reaches it, without a jump.
    void aPressBesideTheHandleTakesItWhereThePointerReachesIt()
    {
        QSignalSpy changed(slider.get(), &FancySlider::valueChanged);
        const QRect hit = slider->hitRect();
        // Forty pixels under the handle's hit area, so the press lands beside the handle. The
        // point named edge is the second-to-last row of that area.
        const QPoint below(hit.center().x(), hit.bottom() + 40);
        const QPoint edge(hit.center().x(), hit.bottom() - 1);
        move(slider.get(), below);
        press(slider.get(), below);
        move(slider.get(), below - QPoint(0, 20), Qt::LeftButton);
        QCOMPARE(slider->value(), 0.0);
        // The repeated move at the edge checks that catching the handle makes no jump. Only the
        // later 20 px climb counts, giving 20 x 48 / 226 ≈ 4.25 dB.
        move(slider.get(), edge, Qt::LeftButton); // reaches the handle
        move(slider.get(), edge, Qt::LeftButton);
        QCOMPARE(slider->value(), 0.0);
        move(slider.get(), edge - QPoint(0, 20), Qt::LeftButton);
        release(slider.get(), edge - QPoint(0, 20));
        QVERIFY2(qAbs(slider->value() - 20 * kDbPerPixel) < 1e-9, qPrintable(QString::number(slider->value())));
        QCOMPARE(changed.last().at(0).toDouble(), slider->value());
    }

    void wheelStepsOneUnitPerNotch_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<double>("expected");
        // An angle delta of 120 is one notch, so 360 in a single event steps 3.
        QTest::newRow("a notch up from 0 gives 1") << 0.0 << QPoint(0, 120) << 1.0;
        QTest::newRow("a notch down from 0 gives -1") << 0.0 << QPoint(0, -120) << -1.0;
        QTest::newRow("three notches in one event give 3") << 0.0 << QPoint(0, 360) << 3.0;
        QTest::newRow("a notch up at 24 stays at 24") << 24.0 << QPoint(0, 120) << 24.0;
        // A horizontal delta leaves the value alone but still emits once.
        QTest::newRow("a sideways notch keeps the value") << 5.0 << QPoint(120, 0) << 5.0;
    }

    // Every wheel turn reports the value, also when it did not change.
    void wheelStepsOneUnitPerNotch()
    {
        QFETCH(double, from);
        QFETCH(QPoint, angle);
        QFETCH(double, expected);
        slider->setValue(from);
        QSignalSpy changed(slider.get(), &FancySlider::valueChanged);
        // (16, 130) is the middle of the 32 x 260 widget. wheel() must report the event as taken
        // here, and as not taken in the disabled test.
        QVERIFY(wheel(slider.get(), QPoint(16, 130), angle));
        QCOMPARE(slider->value(), expected);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toDouble(), expected);
    }

    void disabledIgnoresTheMouseAndShowsTheMinimum()
    {
        slider->setValue(12);
        slider->setEnabled(false);
        QSignalSpy changed(slider.get(), &FancySlider::valueChanged);
        QVERIFY(!wheel(slider.get(), QPoint(16, 130), QPoint(0, 120)));
        const QPoint at = slider->hitRect().center();
        move(slider.get(), at);
        press(slider.get(), at);
        move(slider.get(), at - QPoint(0, 50), Qt::LeftButton);
        release(slider.get(), at - QPoint(0, 50));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(slider->value(), 12.0);
        const QImage img = grab(slider.get());
        // No filled part; the handle-off image at the bottom (y 230 to 260).
        QCOMPARE(probe(img, QPoint(16, 200)), colour(kEmpty));
        QCOMPARE(probe(img, QPoint(16, 245)), colour(kHandleOff));
        // Row 228, just above the handle, shows the empty image even though the value is 12.
        QCOMPARE(probe(img, QPoint(16, 228)), colour(kEmpty));
    }

    void paintsTheFilledPartFromTheBottom_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("fillTop"); // groove bottom 251 less the value's share of 234
        // fillTop = 251 - (value + 24) / 48 x 234. For 0 that is 251 - 117 = 134, and for 24 it is
        // 17.
        QTest::newRow("0 dB fills the lower half") << 0.0 << 134;
        // 251 - 12 / 48 x 234 = 251 - 58.5 = 192.5, taken as row 193.
        QTest::newRow("-12 dB fills a quarter") << -12.0 << 193;
        QTest::newRow("24 dB fills the whole groove") << 24.0 << 17;
    }

    void paintsTheFilledPartFromTheBottom()
    {
        QFETCH(double, value);
        QFETCH(int, fillTop);
        slider->setValue(value);
        const QImage img = grab(slider.get());
        const QRect handle = slider->paintedHandleRect(value);
        // Walks the groove rows from 18 to 250, skipping the handle's rows and one row on each
        // side of them.
        for (int y = 18; y < 251; ++y) {
            if (y >= handle.top() - 1 && y <= handle.bottom() + 1)
                continue;
            const QColor want = colour(y >= fillTop ? kFilled : kEmpty);
            QVERIFY2(probe(img, QPoint(16, y)) == want, qPrintable(QStringLiteral("y %1").arg(y)));
        }
        // The pointer is not over the handle, so its centre shows the handle-off image.
        QCOMPARE(probe(img, handle.center()), colour(kHandleOff));
    }

    void hoveringTheHandleLightsIt()
    {
        const QPoint over = slider->hitRect().center();
        move(slider.get(), over);
        QCOMPARE(probe(grab(slider.get()), slider->paintedHandleRect(0).center()), colour(kHandleOn));
        // (16, 5) lies above the handle, so moving there must unlight it.
        move(slider.get(), QPoint(16, 5));
        QCOMPARE(probe(grab(slider.get()), slider->paintedHandleRect(0).center()), colour(kHandleOff));
        move(slider.get(), over);
        // Leaving the widget after hovering the handle must also restore the handle-off image.
        leave(slider.get());
        QCOMPARE(probe(grab(slider.get()), slider->paintedHandleRect(0).center()), colour(kHandleOff));
    }
};

QTEST_MAIN(TestFancySlider)
#include "tst_fancyslider.moc"
