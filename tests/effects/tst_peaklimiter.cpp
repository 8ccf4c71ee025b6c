#include "effects/peaklimiter.h"

#include <QtTest>

#include <cmath>
#include <random>

namespace {

const int kRate = 44100;
const float kRelease = 0.2f;  // as the leveller passes it: a 0.1 s time constant
const float kHeadroom = 1.2f;

std::vector<float> loudest(const std::vector<std::vector<float>> &blocks, size_t n)
{
    std::vector<float> p(n, 0.0f);
    for (const std::vector<float> &b : blocks)
        for (size_t i = 0; i < n; ++i)
            p[i] = std::max(p[i], std::fabs(b[i]));
    return p;
}

// Runs a whole stereo signal through a limiter in blocks of the given sizes (cycled).
std::vector<std::vector<float>> runLimiter(const std::vector<std::vector<float>> &signal,
                                           const std::vector<int> &blockSizes, float gain)
{
    PeakLimiter limiter(unsigned(signal.size()), 0.2f, kRate);
    std::vector<std::vector<float>> out(signal.size());
    const size_t total = signal[0].size();
    size_t done = 0;
    for (size_t b = 0; done < total; ++b) {
        const size_t n = std::min<size_t>(blockSizes[b % blockSizes.size()], total - done);
        std::vector<std::vector<float>> blocks;
        for (const std::vector<float> &ch : signal)
            blocks.emplace_back(ch.begin() + done, ch.begin() + done + n);
        limiter.process(blocks, loudest(blocks, n), kRelease, kHeadroom, gain);
        for (size_t c = 0; c < signal.size(); ++c)
            out[c].insert(out[c].end(), blocks[c].begin(), blocks[c].end());
        done += n;
    }
    return out;
}

std::vector<std::vector<float>> noise(size_t n, float amplitude, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<std::vector<float>> x(2, std::vector<float>(n));
    for (auto &ch : x)
        for (float &v : ch)
            v = dist(rng);
    return x;
}

} // namespace

class TestPeakLimiter : public QObject
{
    Q_OBJECT

private slots:
    void length();
    void quietSignalPassesDelayed();
    void blockSizeDoesNotMatter();
    void spikeIsCaughtAndReleased();
};

void TestPeakLimiter::length()
{
    QCOMPARE(PeakLimiter(2, 0.2f, 44100).length(), 8820);
    QCOMPARE(PeakLimiter(1, 0.2f, 11025).length(), 2205);
}

void TestPeakLimiter::quietSignalPassesDelayed()
{
    // Peaks just under 1 / 1.2 never ask for a reduction: the output is the input
    // L samples late times the gain, bit for bit.
    const int len = 8820;
    const float gain = 0.3f;
    const auto in = noise(5 * kRate, 0.83f, 1);
    const auto out = runLimiter(in, {2048}, gain);
    for (size_t c = 0; c < in.size(); ++c) {
        for (int i = 0; i < len; ++i)
            QCOMPARE(out[c][i], 0.0f);
        for (size_t i = len; i < in[c].size(); ++i)
            if (out[c][i] != in[c][i - len] * gain)
                QFAIL(qPrintable(QString("channel %1 sample %2").arg(c).arg(i)));
    }
}

void TestPeakLimiter::blockSizeDoesNotMatter()
{
    // A stream is a stream: limiting noise that keeps the reduction busy gives the same
    // samples whether it arrives in one piece, in 2048-sample steps or in odd sizes.
    const auto in = noise(3 * kRate, 1.5f, 2);
    const auto whole = runLimiter(in, {int(in[0].size())}, 0.5f);
    const auto steps = runLimiter(in, {2048}, 0.5f);
    const auto odd = runLimiter(in, {1, 255, 7919, 3}, 0.5f);
    QVERIFY(whole == steps);
    QVERIFY(whole == odd);
}

void TestPeakLimiter::spikeIsCaughtAndReleased()
{
    // A quiet 0.01 carrier shows the gain (1 - reduction) on every sample; one
    // full-scale sample at t0 asks for a reduction of 1 - 1 / 1.2.
    const int len = 8820;
    const int t0 = 20000;
    const int total = t0 + 6 * len;
    std::vector<std::vector<float>> in(1, std::vector<float>(total, 0.01f));
    in[0][t0] = 1.0f;
    const auto out = runLimiter(in, {2048}, 1.0f);

    // Output sample t is (1 - reduction at t) x input t - L; away from t0 + L that
    // input is the carrier.
    auto reductionAt = [&](int t) { return 1.0 - double(out[0][t]) / double(in[0][t - len]); };
    QCOMPARE(reductionAt(t0 - 1), 0.0);
    // The two moving averages ramp the reduction up over L samples.
    QVERIFY(reductionAt(t0 + len / 4) > 0.0);
    QVERIFY(reductionAt(t0 + len / 4) < 0.05);
    QVERIFY(reductionAt(t0 + len / 2) < 0.12);
    double previous = 0.0;
    for (int t = t0 + 50; t < t0 + len - 2; t += 50) {
        QVERIFY(reductionAt(t) >= previous);
        previous = reductionAt(t);
    }
    // Full by the time the spike leaves the delay line: float sums of 4410 terms.
    QVERIFY(std::fabs(reductionAt(t0 + len - 2) - 1.0 / 6.0) < 1e-4);
    QVERIFY(out[0][t0 + len] <= 0.8334f);
    float outputPeak = 0.0f;
    for (float v : out[0])
        outputPeak = std::max(outputPeak, std::fabs(v));
    QVERIFY(outputPeak <= 0.8334f);

    // Once the averages have emptied (2 L after the spike) the release is a pure
    // exponential with a 0.1 s time constant: over 0.05 s it falls by e^-0.5. The
    // reduction is read back through float products (about 1e-7 absolute).
    const int a = t0 + 2 * len + 100;
    const int b = a + kRate / 20;
    QVERIFY(reductionAt(a) > 1e-3);
    const double ratio = reductionAt(b) / reductionAt(a);
    QVERIFY2(std::fabs(ratio - std::exp(-0.5)) < 2e-3, qPrintable(QString::number(ratio)));
}

QTEST_APPLESS_MAIN(TestPeakLimiter)
#include "tst_peaklimiter.moc"
