/*
 * Checks FancyScrollBar's press and wheel handling against the geometry the active style reports.
 * styleRect builds a QStyleOptionSlider from the bar's current state and asks the style for the
 * groove or handle rectangle, so expectations follow Fusion or the timeline style sheet, whichever
 * is in force. HeldBar exposes QAbstractSlider::repeatAction so a test can confirm a press left no
 * page step repeating. Each test builds a bar with make, presses or wheels through the WidgetTest
 * helpers, and compares value() or jumpTarget() with a value derived from the pointer's share of
 * the groove.
 */
#include "common/widgettest.h"
#include "widgets/fancyscrollbar.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

using namespace WidgetTest;

namespace {
// The main window's look for its scroller: no arrows, a 2 px border, a handle at least
// 40 px long.
const char *kTimelineSheet =
    "QScrollBar:horizontal { border: 2px solid #141414; background: #323232; height: 12px;"
    " border-radius: 6px; margin: 0px; }"
    "QScrollBar::handle:horizontal { background: #7d7d7d; min-width: 40px; border-radius: 4px; }"
    "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; border: none;"
    " background: none; }"
    "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }";

// Copies range, position, steps, orientation and inversion into the option, so the rectangles
// match the bar at its current value. Passing bar as the widget lets a style-sheet style apply
// that bar's own rules.
QRect styleRect(const QScrollBar *bar, QStyle::SubControl which)
{
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    // The handle rectangle is placed from sliderPosition, so after a jump it must be re-read to
    // check where the handle landed.
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    if (bar->orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, which, bar);
}

// Shows the action that Qt repeats while the button is held (none on the handle).
struct HeldBar : FancyScrollBar {
    using FancyScrollBar::FancyScrollBar;
    using QAbstractSlider::repeatAction;
};
} // namespace

class TestFancyScrollBar : public QObject
{
    Q_OBJECT

    std::unique_ptr<HeldBar> bar;

    // The timeline scroller: horizontal, 1000 x 12, over frames of a long file.
    void make(int maximum, int pageStep, int value, bool timelineSheet = false, int width = 1000)
    {
        // singleStep is 1000, so each wheel row's expectation is a whole number of 1000-frame
        // steps. The width defaults to 1000 px.
        bar = std::make_unique<HeldBar>(Qt::Horizontal);
        if (timelineSheet)
            bar->setStyleSheet(QLatin1String(kTimelineSheet));
        bar->setRange(0, maximum);
        bar->setPageStep(pageStep);
        bar->setSingleStep(1000);
        bar->setValue(value);
        bar->resize(width, 12);
        bar->show();
    }

private slots:
    // A fixed style keeps groove and handle geometry the same on every platform.
    void initTestCase() { QApplication::setStyle(QStringLiteral("Fusion")); }
    void cleanup() { bar.reset(); }

    void leftPressJumpsOnceToThePlaceUnderThePointer_data()
    {
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("pageStep");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("width");
        // 10 M frames (3.5 min at 48 kHz): x times the range exceeds 32 bits.
        for (const bool sheet : {false, true}) {
            const char *look = sheet ? "timeline look" : "Fusion";
            QTest::addRow("%s: back towards the start of 10 M frames", look) << sheet << 10000000 << 1000000 << 9000000 << 40 << 1000;
            QTest::addRow("%s: the middle of 10 M frames", look) << sheet << 10000000 << 200000 << 0 << 500 << 1000;
            QTest::addRow("%s: the middle from the end", look) << sheet << 10000000 << 1000000 << 10000000 << 400 << 1000;
            QTest::addRow("%s: near the end of 10 M frames", look) << sheet << 10000000 << 200000 << 0 << 970 << 1000;
            // x -1 is a marker that the test replaces with groove.right(), the groove's last
            // pixel.
            QTest::addRow("%s: on the groove's last pixel", look) << sheet << 10000000 << 200000 << 0 << -1 << 1000;
            QTest::addRow("%s: few values, many pixels", look) << sheet << 30 << 2 << 0 << 700 << 1000;
            // INT_MAX as the maximum. The expected value is computed in double, so share × maximum
            // cannot overflow there.
            QTest::addRow("%s: the largest range", look) << sheet << INT_MAX << 1000000 << 0 << 750 << 1000;
            // The page step of 4 M exceeds the 1 M range.
            QTest::addRow("%s: a long page", look) << sheet << 1000000 << 4000000 << 0 << 900 << 1000;
        }
        // The timeline look's 2 px border around the groove.
        QTest::addRow("timeline look: on the border before the groove") << true << 10000000 << 1000000 << 5000000 << 0 << 1000;
        QTest::addRow("timeline look: on the border after the groove") << true << 10000000 << 1000000 << 5000000 << 999 << 1000;
        // The gallery's scroller: 420 px over 10 M frames, a page of 2 M.
        QTest::addRow("gallery scroller near its end") << true << 10000000 << 2000000 << 3000000 << 400 << 420;
        QTest::addRow("gallery scroller near its start") << true << 10000000 << 2000000 << 3000000 << 20 << 420;
    }

    // The handle lands under the pointer at the pointer's share of the groove (at the
    // groove's end for a press on the border beyond it), and holding the button there
    // pages no further: Qt's press handling has set no repeating action.
    void leftPressJumpsOnceToThePlaceUnderThePointer()
    {
        QFETCH(bool, sheet);
        QFETCH(int, maximum);
        QFETCH(int, pageStep);
        QFETCH(int, value);
        QFETCH(int, x);
        QFETCH(int, width);
        make(maximum, pageStep, value, sheet, width);
        const QRect groove = styleRect(bar.get(), QStyle::SC_ScrollBarGroove);
        const int handle = styleRect(bar.get(), QStyle::SC_ScrollBarSlider).width();
        if (x < 0)
            x = groove.right();
        // Clamped to 0..1, so presses on the border before or after the groove expect the minimum
        // or the maximum. For example, on a groove from x 0 that is 1000 wide, x 500 gives 0.5,
        // which is 5,000,000 of 10 M.
        const double share = qBound(0.0, double(x - groove.x()) / groove.width(), 1.0);
        const double expected = share * maximum;
        press(bar.get(), QPoint(x, 6));
        const int jumped = bar->value();
        // Within 3 px of the handle's travel (the pointer stays 2 px inside its ends), or a
        // value where the range has fewer values than pixels.
        QVERIFY2(qAbs(jumped - expected) <= qMax(1.0, 3.5 * maximum / (groove.width() - handle)),
                 qPrintable(QStringLiteral("%1, expected %2").arg(jumped).arg(expected)));
        const QRect landed = styleRect(bar.get(), QStyle::SC_ScrollBarSlider);
        // On the border before the groove the handle must sit flush with the groove's start, on
        // the border after it flush with the end, and otherwise under the pointer.
        const bool under = x < groove.left()    ? landed.left() == groove.left()
                           : x > groove.right() ? landed.right() == groove.right()
                                                : landed.contains(QPoint(x, 6));
        QVERIFY2(under, qPrintable(QStringLiteral("handle %1..%2").arg(landed.left()).arg(landed.right())));
        // No repeat action means that holding the button does not keep paging after the jump.
        QCOMPARE(int(bar->repeatAction()), int(QAbstractSlider::SliderNoAction));
        // The value must not change while the button is held, nor after release.
        QCOMPARE(bar->value(), jumped);
        release(bar.get(), QPoint(x, 6));
        QCOMPARE(bar->value(), jumped);
    }

    // After the jump the handle is Qt's to drag.
    void aJumpIsFollowedByDraggingTheHandle()
    {
        make(10000000, 1000000, 0, true);
        press(bar.get(), QPoint(500, 6));
        const int jumped = bar->value();
        move(bar.get(), QPoint(600, 6), Qt::LeftButton);
        release(bar.get(), QPoint(600, 6));
        const QRect groove = styleRect(bar.get(), QStyle::SC_ScrollBarGroove);
        const int handle = styleRect(bar.get(), QStyle::SC_ScrollBarSlider).width();
        // A 100 px drag after the jump should add 100 px worth of handle travel. The tolerance is
        // one pixel's worth.
        const double expected = jumped + 100.0 * 10000000 / (groove.width() - handle);
        QVERIFY2(qAbs(bar->value() - expected) <= 10000000.0 / (groove.width() - handle),
                 qPrintable(QStringLiteral("%1, expected %2").arg(bar->value()).arg(expected)));
    }

    void aPressOnTheHandleDoesNotJump()
    {
        make(10000000, 1000000, 5000000, true);
        const QRect handle = styleRect(bar.get(), QStyle::SC_ScrollBarSlider);
        // 2 px inside the handle's right edge is on the handle, so the press starts a drag and the
        // value stays at 5,000,000.
        press(bar.get(), QPoint(handle.right() - 2, 6));
        release(bar.get(), QPoint(handle.right() - 2, 6));
        QCOMPARE(bar->value(), 5000000);
    }

    void emptyRangeDoesNotJump()
    {
        // A maximum of 0 leaves nothing to jump to, so both the press and jumpTarget give 0.
        make(0, 10, 0);
        press(bar.get(), QPoint(700, 6));
        release(bar.get(), QPoint(700, 6));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(bar->jumpTarget(QPoint(700, 6)), 0);
    }

    void rightPressDoesNotJump()
    {
        make(10000000, 200000, 0);
        // Only the left button jumps, and a right press leaves the value at 0.
        press(bar.get(), QPoint(500, 6), Qt::RightButton);
        release(bar.get(), QPoint(500, 6), Qt::RightButton);
        QCOMPARE(bar->value(), 0);
    }

    // A vertical bar counts from the top, where the style puts its minimum.
    void verticalBarsFollowTheStyle()
    {
        // Default style with no sheet. The expected value is measured from the groove's top, where
        // the minimum is, and y 0 lies before the groove and maps to 0.
        bar = std::make_unique<HeldBar>(Qt::Vertical);
        bar->setRange(0, 1000);
        bar->setPageStep(100);
        bar->resize(12, 400);
        bar->show();
        const QRect groove = styleRect(bar.get(), QStyle::SC_ScrollBarGroove);
        const int handle = styleRect(bar.get(), QStyle::SC_ScrollBarSlider).height();
        const double expected = 1000.0 * (300 - groove.y()) / groove.height();
        QVERIFY(qAbs(bar->jumpTarget(QPoint(6, 300)) - expected) <= 3.5 * 1000 / (groove.height() - handle));
        QCOMPARE(bar->jumpTarget(QPoint(6, 0)), 0);
        press(bar.get(), QPoint(6, 300));
        QVERIFY(styleRect(bar.get(), QStyle::SC_ScrollBarSlider).contains(QPoint(6, 300)));
        release(bar.get(), QPoint(6, 300));
    }

    void wheelMovesBySingleSteps_data()
    {
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<QPoint>("pixels");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("expected");
        const int plain = Qt::MouseEventNotSynthesized, system = Qt::MouseEventSynthesizedBySystem;
        // 530,000 - 500,000 = 30,000, which is 30 steps of 1000, and a notch down goes back by as
        // much.
        QTest::newRow("a notch up moves 30 single steps") << QPoint(0, 120) << QPoint() << plain << 530000;
        QTest::newRow("a notch down moves back 30 single steps") << QPoint(0, -120) << QPoint() << plain << 470000;
        // -7/120 of a notch is 1.75 steps, which rounds toward zero to 1 step, giving 499,000.
        QTest::newRow("a small angle rounds toward zero") << QPoint(0, -7) << QPoint() << plain << 499000;
        // The system-synthesized event carries a pixel delta of 7, which moves 7 single steps to
        // 507,000 and overrides the angle.
        QTest::newRow("a touchpad moves by its pixels") << QPoint(0, 120) << QPoint(0, 7) << system << 507000;
        // The expected value is the maximum of 1,000,000, not 500,000 plus the full turn.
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
        // The false return means the disabled bar did not accept the wheel event, and the value
        // stays put.
        QVERIFY(!wheel(bar.get(), QPoint(500, 6), QPoint(0, 120)));
        QCOMPARE(bar->value(), 500000);
    }
};

QTEST_MAIN(TestFancyScrollBar)
#include "tst_fancyscrollbar.moc"
