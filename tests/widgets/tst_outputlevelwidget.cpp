// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/outputlevelwidget.h"
#include "widgets/fancydiscretelevelview.h"
#include "widgets/fancydisplay.h"

#include <QLabel>
#include <QtTest>

using namespace WidgetTest;

using Levels = std::vector<float>;
using Updates = QList<Levels>;
// Registers Levels with the meta-type system, so QFETCH can carry the nested Updates lists through
// a data column.
Q_DECLARE_METATYPE(Levels)

class TestOutputLevelWidget : public QObject
{
    Q_OBJECT

    struct Strip {
        // The Strip is resized to 70x567 so theStripEndsInABlackLine can probe column 69 and row
        // 566.
        OutputLevelWidget strip;
        FancyDiscreteLevelView *meter;
        FancyDisplay *readout;
        Strip()
        {
            strip.resize(70, 567);
            strip.show();
            meter = strip.findChild<FancyDiscreteLevelView *>(QStringLiteral("viewLevel"));
            readout = strip.findChild<FancyDisplay *>(QStringLiteral("labelLevel"));
        }
    };

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void theReadoutHoldsThePeak_data()
    {
        QTest::addColumn<Updates>("updates");
        QTest::addColumn<QString>("shown");
        // With no update at all the readout shows "--".
        QTest::addRow("nothing yet") << Updates{} << QStringLiteral("--");
        QTest::addRow("the louder channel") << Updates{{-3.5f, -60}} << QStringLiteral("-03.5dB");
        QTest::addRow("a quieter update keeps the hold")
            << Updates{{-20, -25}, {-30, -31}} << QStringLiteral("-20.0dB");
        QTest::addRow("a louder update raises it") << Updates{{-20, -25}, {-12, -40}} << QStringLiteral("-12.0dB");
        // A 1 dB peak is held at 0 and shown as "00.0dB", with no sign.
        QTest::addRow("above 0 dB the hold stops at 0") << Updates{{1, -3}} << QStringLiteral("00.0dB");
        QTest::addRow("and stays there") << Updates{{1, -3}, {-10, -10}} << QStringLiteral("00.0dB");
        // -57 dB is the floor: a peak at or below it counts as no level.
        QTest::addRow("the floor shows as no level") << Updates{{-57, -57}} << QStringLiteral("--");
        QTest::addRow("below the floor too") << Updates{{-70, -80}} << QStringLiteral("--");
        // One update with no channels leaves the readout at "--".
        QTest::addRow("no channels") << Updates{{}} << QStringLiteral("--");
    }

    void theReadoutHoldsThePeak()
    {
        QFETCH(Updates, updates);
        QFETCH(QString, shown);
        Strip s;
        QVERIFY(s.meter && s.readout);
        for (const Levels &l : updates)
            s.strip.setLevels(l);
        QCOMPARE(s.readout->text(), shown);
    }

    void theMeterShowsEachChannelOnTheFloorToZeroScale()
    {
        Strip s;
        // Before any update the meter holds two channels at 0.
        QCOMPARE(s.meter->levels(), (Levels{0, 0}));
        s.strip.setLevels({-3.5f, -60, 0, -57});
        const Levels shown = s.meter->levels();
        QCOMPARE(shown.size(), size_t(4));
        // -3.5 x 100 / 57 + 100 and -60 x 100 / 57 + 100, to float precision.
        QVERIFY(qAbs(shown[0] - 93.8596f) < 1e-3f);
        QVERIFY(qAbs(shown[1] - -5.2632f) < 1e-3f);
        // 0 dB maps to 100 and -57 dB to 0; below the floor the value goes negative, as shown[1]
        // does.
        QCOMPARE(shown[2], 100.0f);
        QCOMPARE(shown[3], 0.0f);

        // The first channel's bottom LED is lit, the second's is not.
        const QImage img = grab(s.meter);
        const int r = ratio(s.meter);
        // The rendered LED centre is compared with the colour TestSkin gives for that LED image at
        // this ratio.
        QCOMPARE(probe(img, s.meter->ledRect(4, 0, 0).center()),
                 TestSkin::colour(QStringLiteral(":/main/led-green.png"), r));
        QCOMPARE(probe(img, s.meter->ledRect(4, 1, 0).center()),
                 TestSkin::colour(QStringLiteral(":/main/led-black.png"), r));
    }

    void aClickOnTheReadoutResetsTheHold()
    {
        Strip s;
        s.strip.setLevels({-6, -4, -9, -12, -20, -3});
        QCOMPARE(s.readout->text(), QStringLiteral("-03.0dB"));
        // The click clears the hold and sets all six meter channels to 0.
        click(s.readout, s.readout->rect().center());
        QCOMPARE(s.readout->text(), QStringLiteral("--"));
        QCOMPARE(s.meter->levels(), Levels(6, 0.0f));
        s.strip.setLevels({-30, -40, -50, -50, -50, -50});
        // After the reset the hold starts over, so -30 is shown rather than the earlier -3.
        QCOMPARE(s.readout->text(), QStringLiteral("-30.0dB"));
    }

    void disablingGreysTheLabelsMeterAndReadout()
    {
        Strip s;
        s.strip.setControlsEnabled(false);
        QVERIFY(!s.meter->isEnabled());
        QVERIFY(!s.readout->isEnabled());
        const QList<QLabel *> labels = s.strip.findChildren<QLabel *>();
        // The strip is expected to hold exactly 8 labels.
        QCOMPARE(labels.size(), 8);
        for (QLabel *l : labels)
            QVERIFY(!l->isEnabled());
    }

    void theStripEndsInABlackLine()
    {
        Strip s;
        const QImage img = grab(&s.strip);
        // 566 is the last row of the 567 px tall strip.
        for (int y : {0, 300, 566}) {
            QCOMPARE(probe(img, QPoint(69, y)), QColor(Qt::black));
            QCOMPARE(probe(img, QPoint(68, y)), QColor(0x32, 0x32, 0x32));
        }
    }
};

QTEST_MAIN(TestOutputLevelWidget)
#include "tst_outputlevelwidget.moc"
