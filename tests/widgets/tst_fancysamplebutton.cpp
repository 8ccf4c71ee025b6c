// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/fancysamplebutton.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace WidgetTest;

namespace {
// Maps a state name to its image, for example "hover-on" to the sample-button-hover-on resource.
QString image(const char *name)
{
    return QStringLiteral(":/plugins/denoise/sample-button-%1.png").arg(QLatin1String(name));
}
// Centre of the 178 × 34 button, used for every press and every probe.
const QPoint kCentre(89, 17);
} // namespace

class TestFancySampleButton : public QObject
{
    Q_OBJECT

    std::unique_ptr<FancySampleButton> button;

    QColor colour(const char *name) const { return TestSkin::colour(image(name), ratio(button.get())); }
    // Grabs afresh on each call, so a polling loop sees the current frame of the fade.
    QColor seen() const { return probe(grab(button.get()), kCentre); }

    // Clicks the checked button and returns the milliseconds until clicked(false).
    qint64 fadeClick(QSignalSpy &spy, const std::function<void()> &clickIt)
    {
        const int before = spy.count();
        QElapsedTimer clock;
        clock.start();
        clickIt();
        // clicked fired inside clickIt, so no fade ran. Returning 0 lets the callers' lower bound
        // of 200 ms catch it.
        if (spy.count() != before)
            return 0;
        // -1 when clicked never arrives within 3 s, which also fails the callers' range check.
        if (!spy.wait(3000))
            return -1;
        return clock.elapsed();
    }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void init()
    {
        button = std::make_unique<FancySampleButton>();
        button->resize(178, 34);
        button->show();
    }
    void cleanup() { button.reset(); }

    void startsUncheckedShowingTheOffImage()
    {
        QVERIFY(button->isCheckable());
        QVERIFY(!button->isChecked());
        QCOMPARE(seen(), colour("off"));
    }

    void hoverAndPressShowTheirImages()
    {
        move(button.get(), kCentre);
        QCOMPARE(seen(), colour("hover-off"));
        press(button.get(), kCentre);
        QCOMPARE(seen(), colour("pressed-off"));
        // Dragging off the button while it is held keeps the pressed image.
        move(button.get(), QPoint(300, 17), Qt::LeftButton);
        QCOMPARE(seen(), colour("pressed-off"));
        release(button.get(), QPoint(300, 17));
        // A release outside leaves the button unchecked and back on the off image.
        QVERIFY2(!button->isChecked(), "a release outside does not check the button");
        QCOMPARE(seen(), colour("off"));
        leave(button.get());
    }

    void aClickOnTheUncheckedButtonChecksItAndReportsAtOnce()
    {
        QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
        click(button.get(), kCentre);
        QVERIFY(button->isChecked());
        QCOMPARE(clicked.count(), 1);
        // The click checks the button, yet clicked reports false, and it does so before the call
        // returns.
        QCOMPARE(clicked.at(0).at(0).toBool(), false);
        QCOMPARE(seen(), colour("on"));
        move(button.get(), kCentre);
        QCOMPARE(seen(), colour("hover-on"));
    }

    void aClickOnTheCheckedButtonFadesThenReportsOnce()
    {
        button->setChecked(true);
        QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
        const qint64 ms = fadeClick(clicked, [this] { click(button.get(), kCentre); });
        // 11 fade ticks of 25 ms; coarse timers may fire up to 5 % early.
        QVERIFY2(ms > 200 && ms < 2500, qPrintable(QString::number(ms)));
        QCOMPARE(clicked.at(0).at(0).toBool(), false);
        // After the fade, clicked has reported false, but the button stays checked. The test
        // expects the owner to uncheck it.
        QVERIFY2(button->isChecked(), "unchecking is left to the owner");
        // Waiting longer than a fade shows that no second clicked follows.
        QTest::qWait(300);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(seen(), colour("on"));
    }

    void theFadeDipsTheHoverOnImageOverPressedOff()
    {
        button->setChecked(true);
        QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
        click(button.get(), kCentre);
        const QColor under = colour("pressed-off"), over = colour("hover-on");
        double lowest = 1;
        // Polls every 5 ms until clicked arrives or the hover-on image is nearly gone. opacityOf
        // estimates how much of hover-on shows over pressed-off, and the lowest value seen must
        // fall below 0.45.
        while (clicked.isEmpty() && lowest > 0.05) {
            const QColor c = seen();
            lowest = qMin(lowest, opacityOf(c, under, over));
            QTest::qWait(5);
        }
        QVERIFY2(lowest < 0.45, qPrintable(QString::number(lowest)));
        // clicked may already have fired during the loop, in which case wait times out, hence the
        // count check as an alternative.
        QVERIFY(clicked.wait(3000) || clicked.count() == 1);
    }

    void aSecondClickDuringTheFadeStartsNoSecondFade()
    {
        button->setChecked(true);
        QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
        click(button.get(), kCentre);
        // 60 ms into the fade, the second click must neither restart it nor add a second report.
        QTest::qWait(60);
        click(button.get(), kCentre);
        QVERIFY(clicked.wait(3000));
        QTest::qWait(600);
        QCOMPARE(clicked.count(), 1);
    }

    // Space on a focused button used to toggle it through QAbstractButton and skip the fade.
    void spaceTakesTheSamePathAsTheMouse()
    {
        QVERIFY(focus(button.get()));
        QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
        // The first Space checks the button at once, as a mouse click does. The second Space must
        // run the same fade and report only after it ends.
        QTest::keyClick(button.get(), Qt::Key_Space);
        QVERIFY(button->isChecked());
        QCOMPARE(clicked.count(), 1);
        const qint64 ms = fadeClick(clicked, [this] { QTest::keyClick(button.get(), Qt::Key_Space); });
        QVERIFY2(ms > 200 && ms < 2500, qPrintable(QString::number(ms)));
        QVERIFY(button->isChecked());
        QCOMPARE(clicked.count(), 2);
    }

    void aDisabledButtonIgnoresPresses()
    {
        button->setEnabled(false);
        QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
        // Goes through QTest directly, so no WidgetTest helper is involved on the disabled button.
        QTest::mouseClick(button.get(), Qt::LeftButton, Qt::NoModifier, kCentre);
        QVERIFY(!button->isChecked());
        QCOMPARE(clicked.count(), 0);
    }
};

QTEST_MAIN(TestFancySampleButton)
#include "tst_fancysamplebutton.moc"
