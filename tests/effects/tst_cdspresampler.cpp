#include "effects/cdspresampler.h"

#include <QtTest>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kNetRate = 32000;
constexpr int kNetBlock = 16384;

// The block lengths the echo unit converts: ceil(0.512 s x rate) samples at the unit's rate
// against 16384 samples at 32 kHz.
int blockAt(int rate)
{
    return rate == kNetRate ? kNetBlock : int(std::ceil(rate * 0.512));
}

std::vector<float> tone(double frequency, int rate, int frames, double phase = 0.0)
{
    std::vector<float> x(frames);
    for (int i = 0; i < frames; ++i)
        x[i] = float(0.5 * std::sin(kTwoPi * frequency * i / rate + phase));
    return x;
}

std::vector<float> noise(int frames, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> x(frames);
    for (float &v : x)
        v = dist(gen);
    return x;
}

std::vector<float> convert(CDSPResampler &resampler, const std::vector<float> &in, int outLen)
{
    std::vector<float> out(outLen, 1.0f);
    const int written = resampler.oneshot(in.data(), int(in.size()), out.data(), outLen);
    if (written != outLen)
        return {};
    return out;
}

double db(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-30));
}

// RMS of `a - b` (b empty: of a) over the middle of the block, relative to amplitude 0.5.
// The outer 35 % at each end hold the filter's answer to the block's hard edges: the
// longest filter (2 % of 4 kHz at 32 kHz) reaches about 2300 input samples into the block.
double middleLevelDb(const std::vector<float> &a, const std::vector<float> &b = {})
{
    const size_t from = a.size() * 35 / 100, to = a.size() - from;
    double sum = 0.0;
    for (size_t k = from; k < to; ++k) {
        const double d = a[k] - (b.empty() ? 0.0 : b[k]);
        sum += d * d;
    }
    return db(std::sqrt(sum / double(to - from)) / (0.5 / std::sqrt(2.0)));
}

} // namespace

class TestCdspResampler : public QObject
{
    Q_OBJECT

private slots:
    void impulseLandsInPlace_data();
    void impulseLandsInPlace();
    void toneKeepsItsShape_data();
    void toneKeepsItsShape();
    void aboveNetNyquistIsRemoved_data();
    void aboveNetNyquistIsRemoved();
    void writesExactlyTheAskedLength_data();
    void writesExactlyTheAskedLength();
    void equalRatesCopyExactly();
    void blocksDoNotDependOnEachOther_data();
    void blocksDoNotDependOnEachOther();

private:
    static void addRateRows();
};

void TestCdspResampler::addRateRows()
{
    QTest::addColumn<int>("src");
    QTest::addColumn<int>("dst");
    for (int rate : {8000, 22050, 44100, 48000, 96000}) {
        QTest::addRow("%d Hz to 32 kHz", rate) << rate << kNetRate;
        QTest::addRow("32 kHz to %d Hz", rate) << kNetRate << rate;
    }
}

void TestCdspResampler::impulseLandsInPlace_data()
{
    addRateRows();
}

// The filter delay is removed: input sample n lands at n x dst / src. The position is the
// energy centroid of the answer, exact for a symmetric band-limited pulse.
void TestCdspResampler::impulseLandsInPlace()
{
    QFETCH(int, src);
    QFETCH(int, dst);
    CDSPResampler resampler(src, dst, blockAt(src));
    for (int n : {blockAt(src) / 2, blockAt(src) / 2 + 1, blockAt(src) / 3 + 7}) {
        std::vector<float> in(blockAt(src), 0.0f);
        in[n] = 1.0f;
        const std::vector<float> out = convert(resampler, in, blockAt(dst));
        QCOMPARE(out.size(), size_t(blockAt(dst)));
        double energy = 0.0, moment = 0.0;
        for (size_t k = 0; k < out.size(); ++k) {
            energy += double(out[k]) * out[k];
            moment += double(k) * out[k] * out[k];
        }
        const double ideal = double(n) * dst / src;
        const double place = moment / energy;
        QVERIFY2(std::abs(place - ideal) < 0.1,
                 qPrintable(QString("impulse at %1, ideal %2").arg(place).arg(ideal)));
    }
}

void TestCdspResampler::toneKeepsItsShape_data()
{
    QTest::addColumn<int>("src");
    QTest::addColumn<int>("dst");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("limitDb");
    for (int rate : {8000, 22050, 44100, 48000, 96000}) {
        // Deep in the pass band the error is the filter's own ripple and rounding.
        QTest::addRow("1 kHz, %d Hz to 32 kHz", rate) << rate << kNetRate << 1000.0 << -120.0;
        QTest::addRow("1 kHz, 32 kHz to %d Hz", rate) << kNetRate << rate << 1000.0 << -120.0;
        // Near the band edge the pass band has begun to roll off; -70 dB bounds it.
        const double edge = 0.95 * std::min(rate, kNetRate) / 2.0;
        QTest::addRow("0.95 of Nyquist, %d Hz to 32 kHz", rate) << rate << kNetRate << edge << -70.0;
        QTest::addRow("0.95 of Nyquist, 32 kHz to %d Hz", rate) << kNetRate << rate << edge << -70.0;
    }
}

void TestCdspResampler::toneKeepsItsShape()
{
    QFETCH(int, src);
    QFETCH(int, dst);
    QFETCH(double, frequency);
    QFETCH(double, limitDb);
    CDSPResampler resampler(src, dst, blockAt(src));
    const std::vector<float> out = convert(resampler, tone(frequency, src, blockAt(src), 0.3),
                                           blockAt(dst));
    const double errorDb = middleLevelDb(out, tone(frequency, dst, blockAt(dst), 0.3));
    qInfo("error %.1f dB", errorDb);
    QVERIFY2(errorDb < limitDb, qPrintable(QString("error %1 dB").arg(errorDb)));
}

void TestCdspResampler::aboveNetNyquistIsRemoved_data()
{
    QTest::addColumn<int>("src");
    QTest::addColumn<double>("frequency");
    for (int rate : {44100, 48000, 96000})
        for (double f : {16050.0, 16500.0, 20000.0})
            QTest::addRow("%.0f Hz at %d Hz", f, rate) << rate << f;
}

// What lies above 16 kHz would fold back into the network's band.
void TestCdspResampler::aboveNetNyquistIsRemoved()
{
    QFETCH(int, src);
    QFETCH(double, frequency);
    CDSPResampler resampler(src, kNetRate, blockAt(src));
    const std::vector<float> out = convert(resampler, tone(frequency, src, blockAt(src)),
                                           kNetBlock);
    const double leftDb = middleLevelDb(out);
    qInfo("left %.1f dB", leftDb);
    QVERIFY2(leftDb < -120.0, qPrintable(QString("left %1 dB").arg(leftDb)));
}

void TestCdspResampler::writesExactlyTheAskedLength_data()
{
    QTest::addColumn<int>("src");
    QTest::addColumn<int>("dst");
    QTest::addColumn<int>("inLen");
    QTest::addColumn<int>("outLen");
    QTest::addRow("the unit's block, 44.1 kHz to 32 kHz") << 44100 << kNetRate << 22580 << 16384;
    QTest::addRow("the unit's block, 32 kHz to 44.1 kHz") << kNetRate << 44100 << 16384 << 22580;
    QTest::addRow("shorter than the input gives") << 48000 << kNetRate << 24576 << 1000;
    QTest::addRow("longer than the input gives") << 8000 << kNetRate << 4096 << 20000;
    QTest::addRow("one sample") << 22050 << kNetRate << 22050 << 1;
    QTest::addRow("equal rates, longer") << kNetRate << kNetRate << 100 << 300;
}

// Writes exactly outLen samples and not one more; what the block cannot fill is silence.
void TestCdspResampler::writesExactlyTheAskedLength()
{
    QFETCH(int, src);
    QFETCH(int, dst);
    QFETCH(int, inLen);
    QFETCH(int, outLen);
    CDSPResampler resampler(src, dst, inLen);
    const std::vector<float> in = tone(1000.0, src, inLen);
    std::vector<float> out(outLen + 16, 7.0f);
    QCOMPARE(resampler.oneshot(in.data(), inLen, out.data(), outLen), outLen);
    for (int k = outLen; k < outLen + 16; ++k)
        QCOMPARE(out[k], 7.0f);
    const int natural = int(std::ceil(double(inLen) * dst / src));
    // Past the end of the converted block only the filter's last tail may remain.
    for (int k = natural + 64; k < outLen; ++k)
        QCOMPARE(out[k], 0.0f);
    for (int k = 0; k < std::min(outLen, natural); ++k)
        QVERIFY(out[k] != 7.0f);
}

void TestCdspResampler::equalRatesCopyExactly()
{
    CDSPResampler resampler(kNetRate, kNetRate, kNetBlock);
    const std::vector<float> in = noise(kNetBlock, 3);
    QVERIFY(convert(resampler, in, kNetBlock) == in);
}

void TestCdspResampler::blocksDoNotDependOnEachOther_data()
{
    addRateRows();
}

void TestCdspResampler::blocksDoNotDependOnEachOther()
{
    QFETCH(int, src);
    QFETCH(int, dst);
    const std::vector<float> first = noise(blockAt(src), 1), second = noise(blockAt(src), 2);
    CDSPResampler forward(src, dst, blockAt(src)), backward(src, dst, blockAt(src));
    const std::vector<float> a1 = convert(forward, first, blockAt(dst));
    const std::vector<float> b1 = convert(forward, second, blockAt(dst));
    const std::vector<float> b2 = convert(backward, second, blockAt(dst));
    const std::vector<float> a2 = convert(backward, first, blockAt(dst));
    QVERIFY(a1 == a2);
    QVERIFY(b1 == b2);
}

QTEST_GUILESS_MAIN(TestCdspResampler)
#include "tst_cdspresampler.moc"
