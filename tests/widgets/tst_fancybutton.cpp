// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/fancybutton.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace WidgetTest;

namespace {
const QString kOff = QStringLiteral(":/plugins/denoise/toggle-off.png");
const QString kOn = QStringLiteral(":/plugins/gustwane/toggle-on.png");
const QString kHighlight = QStringLiteral(":/plugins/denoise/toggle-off-red.png");
const QString kOffDisabled = QStringLiteral(":/main/disabled/toggle-off-disabled.png");
const QString kOnDisabled = QStringLiteral(":/plugins/gustwane/toggle-on-disabled.png");
const QPoint kCentre(33, 12);
} // namespace

class TestFancyButton : public QObject
{
    Q_OBJECT

    std::unique_ptr<FancyButton> button;

    QColor colour(const QString &path) const { return TestSkin::colour(path, ratio(button.get())); }
    QColor seen() const { return probe(grab(button.get()), kCentre); }
    double highlight() const { return opacityOf(seen(), colour(kOff), colour(kHighlight)); }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void init()
    {
        button = std::make_unique<FancyButton>();
        button->setImages(kOff, kOn, kHighlight, kOffDisabled, kOnDisabled);
        button->resize(66, 24);
        button->show();
    }
    void cleanup() { button.reset(); }

    void startsInThePauseShowingTheOffImage() { QCOMPARE(seen(), colour(kOff)); }

    // Two pulses of 0.2 steps every 50 ms, then a 1.5 s rest. Sampling runs on a loaded
    // machine, so single samples may come late; the checks rest on what late samples
    // cannot fake: every value is a 0.2 step, there are two maxima per burst, and the
    // rest is long.
    void pulsesTwiceThenRests()
    {
        QTRY_VERIFY_WITH_TIMEOUT(highlight() > 0.1, 5000);
        struct Sample { qint64 ms; int level; };
        QVector<Sample> samples;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            const double o = highlight();
            // 8-bit blending leaves at most about 1/255 per channel.
            QVERIFY2(qAbs(o * 5 - qRound(o * 5)) < 0.1, qPrintable(QString::number(o)));
            samples.append({clock.elapsed(), int(qRound(o * 5))});
            QTest::qWait(25);
        }
        // Burst: until the first stretch of zeros longer than 300 ms.
        int maxima = 0;
        bool atTop = false;
        int lowestBetween = 5;
        qint64 restStart = -1, restEnd = -1;
        for (int i = 0; i < samples.size(); ++i) {
            const Sample &s = samples[i];
            if (restStart < 0) {
                if (s.level == 5 && !atTop) {
                    ++maxima;
                    atTop = true;
                } else if (s.level < 5) {
                    atTop = false;
                }
                if (maxima == 1 && !atTop)
                    lowestBetween = qMin(lowestBetween, s.level);
                if (s.level == 0) {
                    int j = i;
                    while (j < samples.size() && samples[j].level == 0)
                        ++j;
                    if (j == samples.size() || samples[j].ms - s.ms > 300) {
                        restStart = s.ms;
                        restEnd = j < samples.size() ? samples[j].ms : -1;
                    }
                }
            }
        }
        QCOMPARE(maxima, 2);
        QVERIFY2(lowestBetween <= 1, "the highlight falls back between the two pulses");
        // Two pulses of 11 ticks take 1.1 s.
        QVERIFY2(restStart > 700 && restStart < 2000, qPrintable(QString::number(restStart)));
        QVERIFY2(restEnd > 0, "the next burst starts within the 3 s");
        // Coarse timers may fire 5 % early; a loaded machine makes the rest longer only.
        const qint64 rest = restEnd - restStart;
        QVERIFY2(rest > 1300 && rest < 2600, qPrintable(QString::number(rest)));
    }

    void hoveredShowsTheHighlightSteadily()
    {
        QTRY_VERIFY_WITH_TIMEOUT(highlight() > 0.1, 5000);
        enter(button.get(), kCentre);
        move(button.get(), kCentre);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 700) {
            QCOMPARE(seen(), colour(kHighlight));
            QTest::qWait(20);
        }
        leave(button.get());
        QTRY_VERIFY_WITH_TIMEOUT(seen() != colour(kHighlight), 3000);
    }

    void anyMoveCountsAsHovering()
    {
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
        QCOMPARE(seen(), colour(kOn));
    }

    void aClickTogglesAndReportsTheNewState()
    {
        QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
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
        button->setChecked(true);
        QCOMPARE(clicked.count(), 0);
    }
};

QTEST_MAIN(TestFancyButton)
#include "tst_fancybutton.moc"
