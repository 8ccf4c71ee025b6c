#include "effects/bandsplitterfft.h"

#include <QtTest>

#include <cmath>

namespace {

const std::vector<float> kCentres = {80, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
constexpr int kRate = 44100;
constexpr int kBlock = 2048;

std::vector<float> sine(double hz, int n, int rate = kRate, double amplitude = 0.5)
{
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = float(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    return v;
}

// Runs `input` through split/merge block by block and returns the merged stream.
std::vector<float> run(BandSplitterFft &splitter, const std::vector<float> &input,
                       const std::vector<float> &gains)
{
    const int b = splitter.blockSize();
    std::vector<float> out;
    for (size_t at = 0; at + b <= input.size(); at += b) {
        splitter.split(std::vector<float>(input.begin() + at, input.begin() + at + b));
        const std::vector<float> y = splitter.merge(gains);
        out.insert(out.end(), y.begin(), y.end());
    }
    return out;
}

double rms(const float *v, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += double(v[i]) * v[i];
    return std::sqrt(sum / n);
}

} // namespace

class TestBandSplitterFft : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void bandCurvesSumToOne();
    void unitGainsGiveDelayedInput_data();
    void unitGainsGiveDelayedInput();
    void singleBandSelects_data();
    void singleBandSelects();
    void lookAheadSamplesAreFinal();
};

void TestBandSplitterFft::layout()
{
    BandSplitterFft s(kRate, kBlock, kCentres, 2);
    QCOMPARE(s.hop(), 1024);
    QCOMPARE(s.fftSize(), 4096);
    QCOMPARE(s.bandCount(), 9);
    const auto &bands = s.split(std::vector<float>(kBlock, 0.0f));
    QCOMPARE(int(bands.size()), 9);
    QCOMPARE(int(bands[0].size()), 3 * kBlock);

    // Bin k stands for k x 44100 / 4096 Hz: the first band is flat to 80 Hz (bin 7.4), the
    // last from 16 kHz (bin 1486) up. The taper to lags below h smooths the curves over
    // about 2 bins, which ripples the steep 80-125 Hz slope by up to 5 % and the wide top
    // slope by less than 0.1 %.
    for (int k = 0; k <= 5; ++k)
        QVERIFY2(std::abs(s.kernel(0)[k] - 1.0f) < 0.05f, qPrintable(QString::number(k)));
    for (int k = 30; k < 2048; ++k)
        QVERIFY2(std::abs(s.kernel(0)[k]) < 2e-3f, qPrintable(QString::number(k)));
    for (int k = 1500; k < 2048; ++k)
        QVERIFY2(std::abs(s.kernel(8)[k] - 1.0f) < 1e-3f, qPrintable(QString::number(k)));
    // The smoothing is the same linear operation on every band, so the kernels still sum
    // to one (up to float rounding).
    for (int k = 0; k < 2048; ++k) {
        float sum = 0.0f;
        for (int j = 0; j < 9; ++j)
            sum += s.kernel(j)[k];
        QVERIFY2(std::abs(sum - 1.0f) < 1e-5f, qPrintable(QString::number(k)));
    }
}

void TestBandSplitterFft::bandCurvesSumToOne()
{
    // Neighbouring bands share their sin^2 slopes: sin^2 + cos^2 = 1 on every fine point.
    std::vector<float> sum(2048, 0.0f);
    for (int j = 0; j < 9; ++j) {
        const auto b = BandSplitterFft::designBandResponse(j ? kCentres[j - 1] : -1, kCentres[j],
                                                           j < 8 ? kCentres[j + 1] : -1, kRate, 2048);
        for (int k = 0; k < 2048; ++k)
            sum[k] += b[k];
    }
    for (int k = 0; k < 2048; ++k)
        QVERIFY2(std::abs(sum[k] - 1.0f) < 1e-5f, qPrintable(QString::number(k)));
}

void TestBandSplitterFft::unitGainsGiveDelayedInput_data()
{
    QTest::addColumn<double>("hz");
    // The low rows sit below and inside the 80 and 125 Hz bands, where a kernel written
    // into the imaginary parts of the packed spectrum loses half the level.
    for (double hz : {15.0, 25.0, 40.0, 60.0, 100.0, 1000.0, 10000.0, 18000.0})
        QTest::addRow("%g Hz", hz) << hz;
}

void TestBandSplitterFft::unitGainsGiveDelayedInput()
{
    QFETCH(double, hz);
    BandSplitterFft s(kRate, kBlock, kCentres, 2);
    const std::vector<float> in = sine(hz, 10 * kBlock);
    const std::vector<float> out = run(s, in, std::vector<float>(9, 1.0f));
    // After 6 blocks: the delay is 2 blocks, and a few more let the start settle.
    const int from = 6 * kBlock;
    const int n = int(out.size()) - from;
    std::vector<float> diff(n);
    for (int i = 0; i < n; ++i)
        diff[i] = out[from + i] - in[from + i - 2 * kBlock];
    // The bands sum to one up to float rounding of the kernels (about 1e-6).
    const double error = rms(diff.data(), n) / rms(in.data() + from - 2 * kBlock, n);
    QVERIFY2(error < 1e-3, qPrintable(QString::number(error)));
}

void TestBandSplitterFft::singleBandSelects_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("minDb");
    QTest::addColumn<double>("maxDb");
    // Band 4 is centred on 1 kHz: its curve peaks there (the smoothing of the sin^2 top
    // costs a few hundredths of a dB) and is zero below 500 Hz, where only the kernel
    // taper's side lobes leak through.
    QTest::newRow("1 kHz passes band 4") << 1000.0 << -0.1 << 0.1;
    QTest::newRow("500 Hz is rejected by band 4") << 500.0 << -400.0 << -55.0;
    QTest::newRow("4 kHz is rejected by band 4") << 4000.0 << -400.0 << -55.0;
}

void TestBandSplitterFft::singleBandSelects()
{
    QFETCH(double, hz);
    QFETCH(double, minDb);
    QFETCH(double, maxDb);
    BandSplitterFft s(kRate, kBlock, kCentres, 2);
    std::vector<float> gains(9, 0.0f);
    gains[4] = 1.0f;
    const std::vector<float> in = sine(hz, 10 * kBlock);
    const std::vector<float> out = run(s, in, gains);
    const int from = 6 * kBlock;
    const int n = int(out.size()) - from;
    const double db = 20.0 * std::log10(rms(out.data() + from, n) / rms(in.data(), n));
    QVERIFY2(db >= minDb && db <= maxDb, qPrintable(QString::number(db)));
}

void TestBandSplitterFft::lookAheadSamplesAreFinal()
{
    // A consumer of the band vectors reads up to one hop beyond the current block: those
    // samples must not change when the next block is split.
    BandSplitterFft s(kRate, kBlock, kCentres, 2);
    const std::vector<float> in = sine(440.0, 6 * kBlock);
    std::vector<float> ahead;
    for (int blk = 0; blk < 6; ++blk) {
        const auto &bands = s.split(std::vector<float>(in.begin() + blk * kBlock,
                                                       in.begin() + (blk + 1) * kBlock));
        if (blk > 0) {
            for (int j = 0; j < 9; ++j)
                for (int i = 0; i < s.hop(); ++i)
                    QCOMPARE(bands[j][i], ahead[j * s.hop() + i]);
        }
        ahead.clear();
        for (int j = 0; j < 9; ++j)
            ahead.insert(ahead.end(), bands[j].begin() + kBlock, bands[j].begin() + kBlock + s.hop());
        QCOMPARE(s.lookAhead(s.hop()), s.hop());
        s.merge(std::vector<float>(9, 1.0f));
    }
}

QTEST_APPLESS_MAIN(TestBandSplitterFft)
#include "tst_bandsplitterfft.moc"
