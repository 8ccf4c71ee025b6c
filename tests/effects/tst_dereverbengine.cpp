#include "effects/dereverbengine.h"

#include <QtTest>

#include <cmath>
#include <cstdint>

namespace {

constexpr int kBlock = 2048;
constexpr int kDelay = 2 * kBlock;

struct Controls
{
    double strength = 80.0;
    float low = 1.0f, mid = 1.0f, high = 1.0f;
};

// Runs whole blocks of `in` through one engine, as the echo unit drives it.
std::vector<float> process(const std::vector<float> &in, int rate, const Controls &c,
                           std::vector<bool> *ready = nullptr)
{
    const DereverbConfig config;
    DereverbEngine engine(kBlock, rate, true, 2, config);
    std::vector<float> out;
    std::vector<float> block(kBlock);
    for (size_t at = 0; at + kBlock <= in.size(); at += kBlock) {
        std::copy(in.begin() + at, in.begin() + at + kBlock, block.begin());
        const bool r = engine.processBlock(block, 40.0f, 400.0f, float(1.0 - c.strength / 100.0),
                                           c.low, c.mid, c.high, 0.0f, &config.ratios,
                                           &config.volumes);
        if (ready)
            ready->push_back(r);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Deterministic white noise in [-1, 1).
class Noise
{
public:
    float next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return float(double(state_ >> 11) / double(1ull << 52) - 1.0);
    }

private:
    uint64_t state_ = 0x9e3779b97f4a7c15ull;
};

// A source at rate Hz: silence, `burst` seconds of sound, then its reverberant tail
// decaying by 60 dB in rt60 seconds. `tone` 0 means white noise, else a sine of that
// frequency. Starts and stops of the burst are ramped over 5 ms.
struct Burst
{
    int rate;
    double tone = 0.0;
    double start = 0.5;
    double burst = 0.3;
    double rt60 = 0.25;
    double seconds = 2.5;

    int onset() const { return int(start * rate); }
    int end() const { return int((start + burst) * rate); }

    std::vector<float> make() const
    {
        Noise noise;
        std::vector<float> v(int(seconds * rate / kBlock + 1) * kBlock, 0.0f);
        const int ramp = rate / 200;
        for (int i = onset(); i < int(v.size()); ++i) {
            double env = i < end() ? 1.0 : std::pow(10.0, -3.0 * (i - end()) / (rt60 * rate));
            env *= std::min(1.0, double(i - onset()) / ramp);
            const double s = tone > 0.0 ? std::sin(2.0 * M_PI * tone * i / rate) : noise.next();
            v[i] = float(0.3 * env * s);
        }
        return v;
    }
};

double energy(const std::vector<float> &v, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += double(v[i]) * v[i];
    return sum;
}

// Level of out (read kDelay later) against in over [from, to), in dB.
double gainDb(const std::vector<float> &in, const std::vector<float> &out, int from, int to)
{
    return 10.0 * std::log10(energy(out, from + kDelay, to + kDelay) / energy(in, from, to));
}

double maxDelayedError(const std::vector<float> &in, const std::vector<float> &out)
{
    double worst = 0.0;
    for (size_t i = kDelay; i < out.size(); ++i)
        worst = std::max(worst, double(std::abs(out[i] - in[i - kDelay])));
    return worst;
}

std::vector<float> sines(std::initializer_list<double> hz, int rate, int blocks)
{
    std::vector<float> v(blocks * kBlock, 0.0f);
    for (double f : hz)
        for (size_t i = 0; i < v.size(); ++i)
            v[i] += float(0.25 * std::sin(2.0 * M_PI * f * i / rate));
    return v;
}

} // namespace

class TestDereverbEngine : public QObject
{
    Q_OBJECT

private slots:
    void bandTables();
    void factors_data();
    void factors();
    void warmUp();
    void strengthZeroIsDelayedInput_data();
    void strengthZeroIsDelayedInput();
    void steadyToneKeepsLevel_data();
    void steadyToneKeepsLevel();
    void tailIsReduced_data();
    void tailIsReduced();
    void zeroWeightLeavesBandsAlone();
    void topBandPassesAbove48k();
};

void TestDereverbEngine::bandTables()
{
    QCOMPARE(ratioBandTable().front().name, QStringLiteral("Ratio 1"));
    QCOMPARE(volumeBandTable().back().name, QStringLiteral("Volume 9"));
    const DereverbConfig config;
    const std::vector<float> ratios = {0.8f, 0.8f, 0.767f, 0.588f, 0.588f, 0.588f, 0.588f, 0.767f, 0.8f};
    QCOMPARE(config.ratios, ratios);
    QCOMPARE(config.volumes, std::vector<float>(9, 1.0f));
    // Bands exist only below Nyquist: 16 kHz is dropped at 32 kHz.
    QCOMPARE(DereverbEngine(kBlock, 44100, true, 2, config).bandCount(), 9);
    QCOMPARE(DereverbEngine(kBlock, 32000, true, 2, config).bandCount(), 8);
    QCOMPARE(DereverbEngine(kBlock, 96000, true, 2, config).bandCount(), 9);
}

void TestDereverbEngine::factors_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("factorPerRatio");
    QTest::addColumn<double>("offset");
    // factor = factorPerRatio x p + offset for p = 0.588 and 0.8.
    QTest::newRow("strength 0 leaves every band untouched") << 1.0 << 0.0 << 1.0;
    QTest::newRow("strength 60 gives the ratio itself") << 0.4 << 1.0 << 0.0;
    QTest::newRow("strength 80 gives 0.65 of the ratio") << 0.2 << 0.65 << 0.0;
    QTest::newRow("strength 100 gives 0.3 of the ratio") << 0.0 << 0.3 << 0.0;
    QTest::newRow("strength 30 lies between ratio and 1") << 0.7 << 0.5 << 0.5;
}

void TestDereverbEngine::factors()
{
    QFETCH(double, amount);
    QFETCH(double, factorPerRatio);
    QFETCH(double, offset);
    const std::vector<float> f = DereverbEngine::strengthToBandFactors(amount, {0.588f, 0.8f});
    QCOMPARE(int(f.size()), 2);
    QVERIFY(std::abs(f[0] - (factorPerRatio * 0.588 + offset)) < 1e-6);
    QVERIFY(std::abs(f[1] - (factorPerRatio * 0.8 + offset)) < 1e-6);
}

void TestDereverbEngine::warmUp()
{
    std::vector<bool> ready;
    process(sines({440.0}, 44100, 4), 44100, Controls(), &ready);
    QCOMPARE(ready, std::vector<bool>({false, false, true, true}));
}

void TestDereverbEngine::strengthZeroIsDelayedInput_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("tone");
    QTest::newRow("noise burst at 44.1 kHz") << 44100 << 0.0;
    QTest::newRow("noise burst at 32 kHz") << 32000 << 0.0;
    QTest::newRow("noise burst at 96 kHz, the 16-24 kHz band in time") << 96000 << 0.0;
    QTest::newRow("20 kHz tone burst at 96 kHz") << 96000 << 20000.0;
    QTest::newRow("noise burst at 192 kHz") << 192000 << 0.0;
}

void TestDereverbEngine::strengthZeroIsDelayedInput()
{
    QFETCH(int, rate);
    QFETCH(double, tone);
    Burst b{rate};
    b.tone = tone;
    b.seconds = 1.5;
    const std::vector<float> in = b.make();
    Controls c;
    c.strength = 0.0;
    const std::vector<float> out = process(in, rate, c);
    // Every gain is 1 and the bands sum to one: only float rounding remains (~1e-7).
    const double error = maxDelayedError(in, out);
    QVERIFY2(error < 1e-4, qPrintable(QString::number(error)));
}

void TestDereverbEngine::steadyToneKeepsLevel_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("hz");
    QTest::newRow("1 kHz at 44.1 kHz") << 44100 << 1000.0;
    QTest::newRow("1 kHz at 48 kHz") << 48000 << 1000.0;
    QTest::newRow("1 kHz at 32 kHz") << 32000 << 1000.0;
    QTest::newRow("1 kHz at 96 kHz") << 96000 << 1000.0;
    // The smoother's delay (1997 samples) exceeds the hop here: the look-ahead must stop
    // at the samples that are final.
    QTest::newRow("1 kHz at 192 kHz") << 192000 << 1000.0;
    QTest::newRow("300 Hz at 44.1 kHz") << 44100 << 300.0;
}

void TestDereverbEngine::steadyToneKeepsLevel()
{
    QFETCH(int, rate);
    QFETCH(double, hz);
    const int blocks = 2 * rate / kBlock + 8;
    const std::vector<float> in = sines({hz}, rate, blocks);
    const std::vector<float> out = process(in, rate, Controls());
    // A steady tone keeps fast and slow envelope together after the attack (1 s here).
    const int from = rate;
    const int to = int(in.size()) - kDelay;
    const double db = gainDb(in, out, from, to);
    QVERIFY2(std::abs(db) < 0.1, qPrintable(QString::number(db)));
    // Nor does the level move within the steady part: 50 ms windows stay within 0.1 dB.
    const int window = rate / 20;
    for (int at = from; at + window <= to; at += window) {
        const double w = gainDb(in, out, at, at + window);
        QVERIFY2(std::abs(w) < 0.1, qPrintable(QString("%1 at %2").arg(w).arg(at)));
    }
}

void TestDereverbEngine::tailIsReduced_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("strength");
    QTest::addColumn<double>("minLossDb");
    // A noise burst in a small room (60 dB in 0.25 s). The tail's power falls faster than
    // the slow envelope releases (68 dB/s), so fast / slow opens up along the tail; the
    // expander turns that into at least 10 dB less tail energy at strength 80 and 30 dB
    // at strength 100 (measured here: about 13 and 38 dB).
    QTest::newRow("strength 80 at 44.1 kHz") << 44100 << 80.0 << 10.0;
    QTest::newRow("strength 100 at 44.1 kHz") << 44100 << 100.0 << 30.0;
    QTest::newRow("strength 80 at 48 kHz") << 48000 << 80.0 << 10.0;
}

void TestDereverbEngine::tailIsReduced()
{
    QFETCH(int, rate);
    QFETCH(double, strength);
    QFETCH(double, minLossDb);
    const Burst b{rate};
    const std::vector<float> in = b.make();
    Controls c;
    c.strength = strength;
    const std::vector<float> out = process(in, rate, c);
    const double tail = gainDb(in, out, b.end() + rate / 20, b.end() + rate * 6 / 10);
    QVERIFY2(tail <= -minLossDb, qPrintable(QString::number(tail)));
    // The burst itself keeps its level: the expander acts on tails.
    const double body = gainDb(in, out, b.onset() + rate / 20, b.end());
    QVERIFY2(body > -1.0 && body < 0.1, qPrintable(QString::number(body)));
}

void TestDereverbEngine::zeroWeightLeavesBandsAlone()
{
    // 250 Hz lies in the bands that Low weights (80 to 500 Hz); with Low at 0 they pass
    // unprocessed even at strength 100.
    Burst b{44100};
    b.tone = 250.0;
    const std::vector<float> in = b.make();
    Controls c;
    c.strength = 100.0;
    c.low = 0.0f;
    const std::vector<float> out = process(in, 44100, c);
    const double tail = gainDb(in, out, b.end() + 44100 / 20, b.end() + 44100 * 6 / 10);
    // Only the 1 kHz band's skirt (below -60 dB at 250 Hz) sees the expander.
    QVERIFY2(std::abs(tail) < 0.01, qPrintable(QString::number(tail)));
    // The same tail with Low at full is reduced: the row above is not vacuous.
    c.low = 1.0f;
    const std::vector<float> processed = process(in, 44100, c);
    QVERIFY(gainDb(in, processed, b.end() + 44100 / 20, b.end() + 44100 * 6 / 10) < -10.0);
}

void TestDereverbEngine::topBandPassesAbove48k()
{
    // At 96 kHz the band from 16 kHz up passes unprocessed while the others are expanded.
    Controls c;
    c.strength = 100.0;
    for (double tone : {20000.0, 1000.0}) {
        Burst b{96000};
        b.tone = tone;
        const std::vector<float> in = b.make();
        const std::vector<float> out = process(in, 96000, c);
        const double tail = gainDb(in, out, b.end() + 96000 / 20, b.end() + 96000 * 6 / 10);
        if (tone > 16000.0)
            QVERIFY2(std::abs(tail) < 0.05, qPrintable(QString::number(tail)));
        else
            QVERIFY2(tail < -10.0, qPrintable(QString::number(tail)));
    }
}

QTEST_APPLESS_MAIN(TestDereverbEngine)
#include "tst_dereverbengine.moc"
