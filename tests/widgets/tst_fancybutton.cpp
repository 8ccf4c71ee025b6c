// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/attentionpulse.h"
#include "widgets/fancybutton.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace WidgetTest;

namespace {
// These paths are passed to setImages in the order they are declared here. The tests tell what the
// button paints by comparing a probed pixel with the colour TestSkin::colour reads from one of
// them.
const QString kOff = QStringLiteral(":/plugins/denoise/toggle-off.png");
const QString kOn = QStringLiteral(":/plugins/gustwane/toggle-on.png");
const QString kHighlight = QStringLiteral(":/plugins/denoise/toggle-off-red.png");
const QString kOffDisabled = QStringLiteral(":/main/disabled/toggle-off-disabled.png");
const QString kOnDisabled = QStringLiteral(":/plugins/gustwane/toggle-on-disabled.png");
// This is the middle of the 66 x 24 size that init gives the button, and it is where seen()
// probes.
const QPoint kCentre(33, 12);
} // namespace

class TestFancyButton : public QObject
{
    Q_OBJECT

    std::unique_ptr<FancyButton> button;

    // The expected colour is read at the button's own device pixel ratio, so it matches whichever
    // image resolution is painted.
    QColor colour(const QString &path) const { return TestSkin::colour(path, ratio(button.get())); }
    QColor seen() const { return probe(grab(button.get()), kCentre); }
    // opacityOf places the probed colour between the off and highlight colours. The pulse test
    // expects whole fifths from 0 to 5, so 0.6 reads as 3.
    double highlight() const { return opacityOf(seen(), colour(kOff), colour(kHighlight)); }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void init()
    {
        // Each test function gets a new button, so checked, enabled and pulse state never carry
        // over; cleanup destroys it.
        button = std::make_unique<FancyButton>();
        button->setImages(kOff, kOn, kHighlight, kOffDisabled, kOnDisabled);
        button->resize(66, 24);
        button->show();
    }
    void cleanup() { button.reset(); }

    void startsInThePauseShowingTheOffImage() { QCOMPARE(seen(), colour(kOff)); }

    // Two pulses of 0.2 steps every 50 ms, then a 1.5 s rest, then the next burst: the
    // highlight as painted at every tick, whenever a loaded machine lets the tick come.
    // Timers run late under load, never much early, so only the shortest times are
    // checked: 5 % short of the 50 ms steps and the 1.5 s rest.
    void pulsesTwiceThenRests()
    {
        // The test stops here if the pulse child is missing, instead of connecting to null.
        auto *pulse = button->findChild<AttentionPulse *>();
        QVERIFY(pulse);
        struct Tick { qint64 ms; int fifths; bool pausing; };
        QVector<Tick> ticks;
        QElapsedTimer clock;
        clock.start();
        // The handle is kept so the lambda can be cut off before the locals it captures by
        // reference go out of scope.
        const QMetaObject::Connection c = connect(pulse, &AttentionPulse::ticked, this, [&] {
            const double o = highlight();
            // 8-bit blending leaves at most about 1/255 per channel.
            QVERIFY2(qAbs(o * 5 - qRound(o * 5)) < 0.1, qPrintable(QString::number(o)));
            ticks.append({clock.elapsed(), int(qRound(o * 5)), pulse->isPausing()});
        });
        // Each pulse is 11 ticks: up to 5 fifths, held once, then back down to 0. The loop checks
        // ticks 0 to 22, which are two pulses plus the first tick after the rest.
        const QVector<int> burst = {1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0};
        // The 30 s timeout leaves room for a slow machine to deliver the 23 ticks.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() > 2 * burst.size(), 30000);
        disconnect(c);
        for (int i = 0; i <= 2 * burst.size(); ++i) {
            // The index i % 11 restarts the pattern, so tick 11 opens the second pulse with 1 and
            // tick 22 opens the next burst.
            QCOMPARE(ticks[i].fifths, burst[i % burst.size()]);
            // The rest begins with the second pulse's last tick.
            QCOMPARE(ticks[i].pausing, i == 2 * burst.size() - 1);
        }
        // Ticks 0 to 21 span 21 steps of 50 ms, so the minimum is 997.5 ms.
        const qint64 pulses = ticks[2 * burst.size() - 1].ms - ticks[0].ms;
        // The rest is measured from the pulse's closing tick to the first tick after it, and must
        // be at least 1425 ms.
        const qint64 rest = ticks[2 * burst.size()].ms - ticks[2 * burst.size() - 1].ms;
        QVERIFY2(pulses >= 21 * 50 * 0.95, qPrintable(QString::number(pulses)));
        QVERIFY2(rest >= 1500 * 0.95, qPrintable(QString::number(rest)));
    }

    void hoveredShowsTheHighlightSteadily()
    {
        // Waiting until a pulse is visibly under way means the steady check below would catch a
        // pulse that kept running under hover.
        QTRY_VERIFY_WITH_TIMEOUT(highlight() > 0.1, 5000);
        enter(button.get(), kCentre);
        move(button.get(), kCentre);
        QElapsedTimer clock;
        clock.start();
        // Sampling every 20 ms for 700 ms outlasts a whole pulse of ten 50 ms steps.
        while (clock.elapsed() < 700) {
            QCOMPARE(seen(), colour(kHighlight));
            QTest::qWait(20);
        }
        leave(button.get());
        // One sample away from the full highlight is enough, because the resumed pulse may reach
        // it again later.
        QTRY_VERIFY_WITH_TIMEOUT(seen() != colour(kHighlight), 3000);
    }

    void anyMoveCountsAsHovering()
    {
        // The point (200, 200) lies outside the 66 x 24 button, yet the move still brings up the
        // highlight.
        move(button.get(), QPoint(200, 200));
        QCOMPARE(seen(), colour(kHighlight));
    }

    void statesShowTheirImages_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("image");
        QTest::newRow("checked shows on") << true << true << kOn;
        QTest::newRow("disabled and off shows off-disabled") << false << false << kOffDisabled;
        QTest::newRow("disabled and on shows on-disabled") << true << false << kOnDisabled;
    }

    void statesShowTheirImages()
    {
        QFETCH(bool, checked);
        QFETCH(bool, enabled);
        QFETCH(QString, image);
        button->setChecked(checked);
        button->setEnabled(enabled);
        QCOMPARE(seen(), colour(image));
        // The images cover the whole button.
        QCOMPARE(probe(grab(button.get()), QPoint(0, 0)), colour(image));
        QCOMPARE(probe(grab(button.get()), QPoint(65, 23)), colour(image));
    }

    void hoveredAndCheckedShowsOn()
    {
        button->setChecked(true);
        move(button.get(), kCentre);
        // A checked button shows the on image even while hovered, not the highlight.
        QCOMPARE(seen(), colour(kOn));
    }

    void aClickTogglesAndReportsTheNewState()
    {
        QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
        // The button toggles, and clicked carries the state after the toggle: true after the first
        // click, false after the second.
        click(button.get(), kCentre);
        QVERIFY(button->isChecked());
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toBool(), true);
        click(button.get(), kCentre);
        QVERIFY(!button->isChecked());
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(clicked.at(1).at(0).toBool(), false);
    }

    void settingTheStateEmitsNoClick()
    {
        QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
        // setChecked changes the state without emitting clicked.
        button->setChecked(true);
        QCOMPARE(clicked.count(), 0);
    }
};

QTEST_MAIN(TestFancyButton)
#include "tst_fancybutton.moc"
