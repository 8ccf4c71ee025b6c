// The peak pair of a block of mono samples, whole and measured in pieces.
#include "engine/peak.h"

#include <QtTest>

#include <vector>

using Samples = QVector<float>;

class TestPeak : public QObject
{
    Q_OBJECT

private slots:
    void blockPeakOfSamples_data();
    void blockPeakOfSamples();
    void piecesGiveTheWholeBlocksPeak();
};

void TestPeak::blockPeakOfSamples_data()
{
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<float>("maxPositive");
    QTest::addColumn<float>("maxNegativeMagnitude");
    QTest::newRow("one of each sign and a zero") << Samples{0.5f, -0.25f, 0.0f} << 0.5f << 0.25f;
    QTest::newRow("all zero gives zero") << Samples{0.0f, 0.0f, 0.0f} << 0.0f << 0.0f;
    QTest::newRow("no samples gives zero") << Samples{} << 0.0f << 0.0f;
    QTest::newRow("only positive leaves the negative side 0") << Samples{0.1f, 0.7f, 0.3f} << 0.7f << 0.0f;
    QTest::newRow("only negative leaves the positive side 0") << Samples{-0.1f, -0.9f, -0.3f} << 0.0f << 0.9f;
    QTest::newRow("the largest of each side wins") << Samples{0.2f, -0.6f, 0.8f, -0.1f, 0.4f} << 0.8f << 0.6f;
    QTest::newRow("full scale and beyond are kept") << Samples{1.5f, -1.0f} << 1.5f << 1.0f;
}

void TestPeak::blockPeakOfSamples()
{
    QFETCH(Samples, samples);
    QFETCH(float, maxPositive);
    QFETCH(float, maxNegativeMagnitude);
    const Peak p = blockPeak(samples.constData(), samples.size());
    QCOMPARE(p.maxPositive, maxPositive);
    QCOMPARE(p.maxNegativeMagnitude, maxNegativeMagnitude);
}

void TestPeak::piecesGiveTheWholeBlocksPeak()
{
    std::vector<float> block(1000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = float(std::sin(double(i) * 0.05) * (double(i) / 1000.0));
    const Peak whole = blockPeak(block.data(), int64_t(block.size()));
    Peak pieces;
    for (size_t at = 0; at < block.size(); at += 333)
        pieces = blockPeak(block.data() + at, int64_t(std::min<size_t>(333, block.size() - at)), pieces);
    QCOMPARE(pieces.maxPositive, whole.maxPositive);
    QCOMPARE(pieces.maxNegativeMagnitude, whole.maxNegativeMagnitude);
    QVERIFY(whole.maxPositive > 0.9f);
}

QTEST_APPLESS_MAIN(TestPeak)
#include "tst_peak.moc"
