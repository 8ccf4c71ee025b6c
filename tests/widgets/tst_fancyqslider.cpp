// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/fancyqslider.h"

#include <QSignalSpy>
#include <QtTest>

using namespace WidgetTest;

namespace {
// The output gain strip's slider: 20 x 556 groove, 40 x 56 handle.
const QString kGroove = QStringLiteral(":/main/slider+scale.png");
// Resource paths that setImages takes. colour() turns each into the colour expected where that
// image is drawn.
const QString kHandle = QStringLiteral(":/main/knob-enabled.png");
const QString kHovered = QStringLiteral(":/main/knob-hovered.png");
const QString kDisabled = QStringLiteral(":/main/knob-disabled.png");
// The effect rows' slider: 218 x 40 groove, 22 x 22 handle.
const QString kRowGroove = QStringLiteral(":/main/gustwane/slider+scale-filled.png");
const QString kRowGrooveOff = QStringLiteral(":/main/disabled/slider+scale-empty.png");
const QString kRowHandle = QStringLiteral(":/main/gustwane/knob-enabled.png");
const QString kRowHovered = QStringLiteral(":/main/gustwane/knob-hovered.png");
const QString kRowDisabled = QStringLiteral(":/main/disabled/knob-disabled.png");
} // namespace

// There is no init, so each test builds its slider with one of the make functions.
// paintsNothingWithoutImages builds one without images. cleanup drops whichever slider was made.
class TestFancyQSlider : public QObject
{
    Q_OBJECT

    std::unique_ptr<FancyQSlider> slider;

    // Vertical 40 x 500 at -240 of -240..240, margin 6: the handle spans y 444..500 and
    // each pixel of its 444 px travel is 480 / 444 units.
    void makeGainSlider()
    {
        slider = std::make_unique<FancyQSlider>(Qt::Vertical);
        slider->setImages(kGroove, kGroove, kHandle, kHovered, kDisabled);
        slider->setRange(-240, 240);
        slider->setValue(-240);
        // A margin of 6 trims the handle's grab area. In the press rows, x 3 and y 446 fall inside
        // the margin and are dropped, while x 6 and y 450 grab.
        slider->setHandleMargin(6);
        // A height of 500 minus the 56 px handle leaves 444 px of travel for 480 units, so 100 px
        // is round(108.1) = 108 units.
        slider->resize(40, 500);
        slider->show();
    }

    void makeRowSlider()
    {
        slider = std::make_unique<FancyQSlider>(Qt::Horizontal);
        slider->setImages(kRowGroove, kRowGrooveOff, kRowHandle, kRowHovered, kRowDisabled);
        slider->setRange(0, 100);
        slider->setValue(0);
        // A width of 240 minus the 22 px handle leaves 218 px of travel for 0..100, so 109 px is
        // 50 units.
        slider->resize(240, 40);
        slider->show();
    }

    // Samples the image at the slider's pixel ratio, so comparisons hold at each scale the test
    // runs at.
    QColor colour(const QString &path) const { return TestSkin::colour(path, ratio(slider.get())); }
    // What grab() shows where nothing is painted.
    QColor background() const { return slider->palette().color(QPalette::Window); }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }
    void cleanup() { slider.reset(); }

    // At -240 the handle spans y 444..500. The centre (20, 472) grabs. (3, 472) and (20, 446) land
    // in the 6 px margin. (20, 200) and (20, 440) are groove outside the handle.
    void pressesOffTheHandleInteriorAreDropped_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("grabs");
        QTest::newRow("the handle's centre grabs") << QPoint(20, 472) << true;
        QTest::newRow("just inside the margin grabs") << QPoint(6, 450) << true;
        QTest::newRow("the handle's outer margin border is dropped") << QPoint(3, 472) << false;
        QTest::newRow("the margin border at the top is dropped") << QPoint(20, 446) << false;
        QTest::newRow("the groove away from the handle is dropped") << QPoint(20, 200) << false;
        QTest::newRow("the groove just above the handle is dropped") << QPoint(20, 440) << false;
    }

    // A press never page-steps or jumps: only the handle's interior starts a drag.
    void pressesOffTheHandleInteriorAreDropped()
    {
        QFETCH(QPoint, pos);
        QFETCH(bool, grabs);
        makeGainSlider();
        // actionTriggered reports any step, page or move action, and a dropped press must trigger
        // none.
        QSignalSpy actions(slider.get(), &QAbstractSlider::actionTriggered);
        press(slider.get(), pos);
        QCOMPARE(slider->isSliderDown(), grabs);
        // Qt's page-step repeat would fire after 500 ms.
        QTest::qWait(700);
        release(slider.get(), pos);
        // The value stays at -240 even when the press grabs, because the pointer never moves.
        QCOMPARE(slider->value(), -240);
        QCOMPARE(actions.count(), 0);
    }

    // Worked rows: -240 moved up 100 px expects -240 + 108 = -132. 222 px up is 222 × 480 / 444 =
    // 240, which gives 0. From 0, down 50 px is round(54.05), which gives -54.
    void dragsTrackThePointer_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("pixels");
        QTest::newRow("100 px up from the bottom") << -240 << -100;
        QTest::newRow("222 px up from the bottom reaches the middle") << -240 << -222;
        QTest::newRow("50 px down from the middle") << 0 << 50;
        QTest::newRow("past the top stops at the maximum") << 0 << -400;
        QTest::newRow("past the bottom stops at the minimum") << 0 << 400;
    }

    void dragsTrackThePointer()
    {
        QFETCH(int, from);
        QFETCH(int, pixels);
        makeGainSlider();
        slider->setValue(from);
        QSignalSpy actions(slider.get(), &QAbstractSlider::actionTriggered);
        // Pressing the handle's centre keeps clear of the margin, so the drag always starts.
        const QPoint start = slider->handleRect(from).center();
        press(slider.get(), start);
        QVERIFY(slider->isSliderDown());
        // Several moves, as a real drag delivers them.
        for (int k = 1; k <= 4; ++k)
            move(slider.get(), start + QPoint(0, pixels * k / 4), Qt::LeftButton);
        release(slider.get(), start + QPoint(0, pixels));
        // Moving down lowers the value, hence the minus. qBound stands in for the clamp: from 0,
        // -400 px would be +432, which expects 240.
        const int expected = qBound(-240, from - qRound(pixels * 480.0 / 444), 240);
        // One unit for the handle's whole-pixel position.
        QVERIFY2(qAbs(slider->value() - expected) <= 1,
                 qPrintable(QStringLiteral("%1, expected %2").arg(slider->value()).arg(expected)));
        // SliderMove shows the change came from dragging the handle, not from a page step.
        QVERIFY(actions.contains(QList<QVariant>{int(QAbstractSlider::SliderMove)}));
    }

    // The gain strip's style sheet wraps the slider's style in Qt's style-sheet style,
    // which must still ask the slider's own geometry.
    void dragsTrackThePointerUnderAStyleSheet()
    {
        QWidget strip;
        strip.setStyleSheet(QStringLiteral("QWidget\n{\nbackground: #323232;\n}\n"));
        makeGainSlider();
        // The strip's style sheet now applies to the slider, and the strip becomes its Qt parent
        // while unique_ptr still holds it.
        slider->setParent(&strip);
        strip.resize(40, 500);
        strip.show();
        const QPoint start = slider->handleRect(-240).center();
        press(slider.get(), start);
        move(slider.get(), start - QPoint(0, 100), Qt::LeftButton);
        release(slider.get(), start - QPoint(0, 100));
        // 100 px up from the bottom is 108 units, so about -132, the same as without a style
        // sheet.
        QVERIFY2(qAbs(slider->value() - (-240 + 108)) <= 1, qPrintable(QString::number(slider->value())));
        // (20, 100) is groove far above the handle, and a press there must be dropped under the
        // style sheet as well.
        press(slider.get(), QPoint(20, 100));
        QVERIFY(!slider->isSliderDown());
        // Deletes the slider before strip goes out of scope. Otherwise strip would delete its
        // child and unique_ptr would delete it again.
        slider.reset();
    }

    // The effect rows' horizontal slider: 218 px of travel for 0..100.
    void horizontalDragsTrackThePointer()
    {
        makeRowSlider();
        const QPoint start = slider->handleRect(0).center();
        press(slider.get(), start);
        move(slider.get(), start + QPoint(109, 3), Qt::LeftButton);
        release(slider.get(), start + QPoint(109, 3));
        // 109 px is half of the 218 px travel, so half of 0..100.
        QVERIFY2(qAbs(slider->value() - 50) <= 1, qPrintable(QString::number(slider->value())));
        // A point on the groove beyond the handle, which now sits near the middle, so the press
        // must not grab.
        press(slider.get(), QPoint(200, 20));
        QVERIFY(!slider->isSliderDown());
    }

    // The handle column names the image expected on the handle. Disabled wins over hover.
    void paintsGrooveAndHandle_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hover");
        QTest::addColumn<QString>("handle");
        QTest::newRow("idle shows the handle image") << true << false << kHandle;
        QTest::newRow("hovered shows the hovered handle") << true << true << kHovered;
        QTest::newRow("disabled shows the disabled handle") << false << false << kDisabled;
        QTest::newRow("disabled and hovered still shows the disabled handle") << false << true << kDisabled;
    }

    void paintsGrooveAndHandle()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, hover);
        QFETCH(QString, handle);
        makeGainSlider();
        slider->setValue(0);
        slider->setEnabled(enabled);
        if (hover)
            move(slider.get(), QPoint(20, 100));
        const QImage img = grab(slider.get());
        // The handle at value 0 is centred: y 222..278.
        QCOMPARE(probe(img, QPoint(20, 250)), colour(handle));
        // (1, 223) is at the handle's far left, inside the grab margin, yet still shows the handle
        // image drawn at full width.
        QCOMPARE(probe(img, QPoint(1, 223)), colour(handle));
        // y 221 is one pixel above the handle's top at 222, so the groove shows through.
        QCOMPARE(probe(img, QPoint(20, 221)), colour(kGroove));
        // The groove is stretched over the travel of the handle's centre: 28..472.
        QCOMPARE(probe(img, QPoint(20, 28)), colour(kGroove));
        QCOMPARE(probe(img, QPoint(20, 471)), colour(kGroove));
        // The groove starts at 28, half the handle's height from the top, so y 27 shows the
        // background.
        QCOMPARE(probe(img, QPoint(20, 27)), background());
        QCOMPARE(probe(img, QPoint(9, 100)), background());
        // The 20 px groove is centred in the 40 px width, so x 9 is background and x 10 is groove.
        QCOMPARE(probe(img, QPoint(10, 100)), colour(kGroove));
    }

    void leavingClearsTheHover()
    {
        makeGainSlider();
        move(slider.get(), QPoint(20, 100));
        // The pointer at y 100 is nowhere near the handle at 444..500, yet the handle shows the
        // hovered image.
        QCOMPARE(probe(grab(slider.get()), QPoint(20, 470)), colour(kHovered));
        leave(slider.get());
        QCOMPARE(probe(grab(slider.get()), QPoint(20, 470)), colour(kHandle));
    }

    void paintsNothingWithoutImages()
    {
        // No setImages call, no range and no show. grab() still renders the widget, and every
        // probed row must be background.
        slider = std::make_unique<FancyQSlider>(Qt::Vertical);
        slider->resize(40, 200);
        const QImage img = grab(slider.get());
        for (int y = 0; y < 200; y += 20)
            QCOMPARE(probe(img, QPoint(20, y)), background());
    }
};

QTEST_MAIN(TestFancyQSlider)
#include "tst_fancyqslider.moc"
