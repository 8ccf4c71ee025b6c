/*
 * Checks rulerLabel, which turns a position in seconds into text for the given file duration and
 * number of decimals. Up to a duration of one minute it counts seconds with an "s"; longer files
 * read mm:ss, and files over an hour read hh:mm:ss. Rounding to the requested decimals carries
 * into the next unit.
 */
#include "widgets/rulerlabel.h"

#include <QtTest>

class TestRulerLabel : public QObject
{
    Q_OBJECT

private slots:
    void labels_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("label");
        QTest::addRow("a short file counts seconds with the fraction")
            << 12.5 << 30.0 << 1 << QStringLiteral("12.5s");
        QTest::addRow("a short file at whole seconds") << 7.0 << 30.0 << 0 << QStringLiteral("7s");
        QTest::addRow("a short file pads the fraction to three digits")
            << 0.5 << 30.0 << 3 << QStringLiteral("0.500s");
        QTest::addRow("a file over a minute reads minutes and seconds")
            << 90.0 << 120.0 << 0 << QStringLiteral("01:30");
        QTest::addRow("the fraction follows the seconds without its zero")
            << 90.25 << 120.0 << 2 << QStringLiteral("01:30.25");
        QTest::addRow("a file over an hour reads hours, minutes and seconds")
            << 3600.0 << 3700.0 << 0 << QStringLiteral("01:00:00");
        // 89.96 to one decimal is 90.0, so the label reads 01:30.0 rather than 01:29 with a
        // rounded fraction.
        QTest::addRow("rounding up carries into the seconds")
            << 89.96 << 120.0 << 1 << QStringLiteral("01:30.0");
        QTest::addRow("rounding up carries into the minutes")
            << 59.96 << 120.0 << 1 << QStringLiteral("01:00.0");
        // 3599.9996 to three decimals is 3600.000, which carries through seconds and minutes into
        // one hour.
        QTest::addRow("rounding up carries into the hours")
            << 3599.9996 << 3700.0 << 3 << QStringLiteral("01:00:00.000");
        QTest::addRow("rounding up carries in a short file")
            << 9.96 << 30.0 << 1 << QStringLiteral("10.0s");
        // A duration of exactly 60 s still uses the seconds form; only longer files switch to
        // minutes.
        QTest::addRow("exactly a minute long is a short file")
            << 45.0 << 60.0 << 0 << QStringLiteral("45s");
    }

    void labels()
    {
        QFETCH(double, seconds);
        QFETCH(double, duration);
        QFETCH(int, decimals);
        QFETCH(QString, label);
        QCOMPARE(rulerLabel(seconds, duration, decimals), label);
    }
};

// rulerLabel needs no application object, so an appless main is enough.
QTEST_APPLESS_MAIN(TestRulerLabel)
#include "tst_rulerlabel.moc"
