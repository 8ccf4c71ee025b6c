// The peak pair of a block of mono samples, whole and measured in pieces.
#include "engine/peak.h"

#include <QtTest>

#include <vector>

using Samples = QVector<float>;

// Table-driven checks of blockPeak on float blocks and on 16-bit blocks, plus a check that
// measuring a block in pieces gives the same peak as measuring it whole.
class TestPeak : public QObject
{
    Q_OBJECT

private slots:
    void blockPeakOfSamples_data();
    void blockPeakOfSamples();
    void piecesGiveTheWholeBlocksPeak();
    void sixteenBitSamples_data();
    void sixteenBitSamples();
};

void TestPeak::blockPeakOfSamples_data()
{
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<float>("maxPositive");
    QTest::addColumn<float>("maxNegativeMagnitude");
    QTest::newRow("one of each sign and a zero") << Samples{0.5f, -0.25f, 0.0f} << 0.5f << 0.25f;
    QTest::newRow("all zero gives zero") << Samples{0.0f, 0.0f, 0.0f} << 0.0f << 0.0f;
    // A count of zero reads no samples, so both sides keep their starting value of zero.
    QTest::newRow("no samples gives zero") << Samples{} << 0.0f << 0.0f;
    QTest::newRow("only positive leaves the negative side 0") << Samples{0.1f, 0.7f, 0.3f} << 0.7f << 0.0f;
    QTest::newRow("only negative leaves the positive side 0") << Samples{-0.1f, -0.9f, -0.3f} << 0.0f << 0.9f;
    QTest::newRow("the largest of each side wins") << Samples{0.2f, -0.6f, 0.8f, -0.1f, 0.4f} << 0.8f << 0.6f;
    // Values past 1.0 are not clipped: the peak reports 1.5 as it is.
    QTest::newRow("full scale and beyond are kept") << Samples{1.5f, -1.0f} << 1.5f << 1.0f;
}

void TestPeak::blockPeakOfSamples()
{
    QFETCH(Samples, samples);
    QFETCH(float, maxPositive);
    QFETCH(float, maxNegativeMagnitude);
    // blockPeak takes a pointer and a sample count, and reports the negative side as a positive
    // magnitude, so -0.25 comes back as 0.25.
    const Peak p = blockPeak(samples.constData(), samples.size());
    QCOMPARE(p.maxPositive, maxPositive);
    QCOMPARE(p.maxNegativeMagnitude, maxNegativeMagnitude);
}

void TestPeak::piecesGiveTheWholeBlocksPeak()
{
    // The sine's amplitude grows with the index, so the largest values sit near the end of the
    // block and land in the last pieces.
    std::vector<float> block(1000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = float(std::sin(double(i) * 0.05) * (double(i) / 1000.0));
    const Peak whole = blockPeak(block.data(), int64_t(block.size()));
    // The pieces start from a default Peak, so they can match the whole block only if that default
    // holds nothing larger than the block's own peaks.
    Peak pieces;
    for (size_t at = 0; at < block.size(); at += 333)
        pieces = blockPeak(block.data() + at, int64_t(std::min<size_t>(333, block.size() - at)), pieces);
    QCOMPARE(pieces.maxPositive, whole.maxPositive);
    QCOMPARE(pieces.maxNegativeMagnitude, whole.maxNegativeMagnitude);
    // Without this check, a block of near-zero values would let the pieces match trivially.
    QVERIFY(whole.maxPositive > 0.9f);
}

using Shorts = QVector<qint16>;

void TestPeak::sixteenBitSamples_data()
{
    QTest::addColumn<Shorts>("samples");
    QTest::addColumn<float>("maxPositive");
    QTest::addColumn<float>("maxNegativeMagnitude");
    // 16-bit samples are divided by 32767, so 32767 and -32767 both give exactly 1.0.
    QTest::newRow("full scale is 1.0 on both sides") << Shorts{32767, -32767, 0} << 1.0f << 1.0f;
    // -32768 has no positive twin and gives 32768/32767, about 1.00003.
    QTest::newRow("the most negative value stays above 1.0 only by a step") << Shorts{-32768} << 0.0f
                                                                            << 32768.0f / 32767.0f;
    QTest::newRow("half scale") << Shorts{0, 16384, -8192} << 16384.0f / 32767.0f << 8192.0f / 32767.0f;
    QTest::newRow("all zero gives zero") << Shorts{0, 0} << 0.0f << 0.0f;
}

void TestPeak::sixteenBitSamples()
{
    QFETCH(Shorts, samples);
    QFETCH(float, maxPositive);
    QFETCH(float, maxNegativeMagnitude);
    const Peak p = blockPeak(samples.constData(), samples.size());
    QCOMPARE(p.maxPositive, maxPositive);
    QCOMPARE(p.maxNegativeMagnitude, maxNegativeMagnitude);
    // Continuing from an earlier piece keeps its larger values.
    const Peak q = blockPeak(samples.constData(), samples.size(), Peak{2.0f, 2.0f});
    QCOMPARE(q.maxPositive, 2.0f);
    QCOMPARE(q.maxNegativeMagnitude, 2.0f);
}

QTEST_APPLESS_MAIN(TestPeak)
#include "tst_peak.moc"
