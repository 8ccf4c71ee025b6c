/*
 * Tests BandSplitterLr, which turns each input block into one vector per band (the number of
 * crossovers plus one) and merges those vectors back with per-band gains. The helpers build sines
 * and seeded noise and feed them to the splitter in whole blocks. In every merge loop, merge
 * follows the split of the same block. The tests check the bands against a separate Python
 * rendering, the level with unity gains, how the low band rolls off around a crossover, continuity
 * from block to block, and the absence of subnormal outputs during long silence.
 */
#include "effects/bandsplitterlr.h"
#include "common/testmedia.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <random>

namespace {

using Bands = std::vector<std::vector<float>>;

// The constant is 2π. The default amplitude of 0.5 leaves headroom when noise is added.
std::vector<float> tone(double frequency, int rate, int frames, float amplitude = 0.5f)
{
    std::vector<float> x(frames);
    for (int i = 0; i < frames; ++i)
        x[i] = float(amplitude * std::sin(6.283185307179586 * frequency * i / rate));
    return x;
}

// A fixed seed makes the noise repeat from run to run. Samples are uniform in [-0.5, 0.5).
std::vector<float> noise(int frames, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> x(frames);
    for (float &v : x)
        v = dist(gen);
    return x;
}

// Runs `input` through the splitter block by block; result[band] holds the whole stream.
Bands splitAll(BandSplitterLr &splitter, const std::vector<float> &input, int block)
{
    Bands out;
    // Samples after the last whole block are dropped. Each chunk is copied, so the splitter never
    // sees the caller's buffer.
    for (size_t start = 0; start + block <= input.size(); start += block) {
        const std::vector<float> chunk(input.begin() + start, input.begin() + start + block);
        const Bands &bands = splitter.split(chunk);
        // The number of bands comes from the splitter itself, so the helper needs no crossover
        // count.
        out.resize(bands.size());
        for (size_t b = 0; b < bands.size(); ++b)
            out[b].insert(out[b].end(), bands[b].begin(), bands[b].end());
    }
    return out;
}

std::vector<float> mergeAll(BandSplitterLr &splitter, const std::vector<float> &input, int block,
                            const std::vector<float> &gains)
{
    std::vector<float> out;
    for (size_t start = 0; start + block <= input.size(); start += block) {
        splitter.split(std::vector<float>(input.begin() + start, input.begin() + start + block));
        const std::vector<float> merged = splitter.merge(gains);
        out.insert(out.end(), merged.begin(), merged.end());
    }
    return out;
}

double rms(const std::vector<float> &x, size_t from)
{
    double sum = 0;
    for (size_t i = from; i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    // from must be below x.size(), or this divides by zero. The callers measure from sample 24000
    // of 96256.
    return std::sqrt(sum / double(x.size() - from));
}

double gainDb(const std::vector<float> &in, const std::vector<float> &out, size_t from)
{
    // Both RMS values cover the same window, so the result in dB is the output level relative to
    // the input.
    return 20.0 * std::log10(rms(out, from) / rms(in, from));
}

} // namespace

class TestBandSplitterLr : public QObject
{
    Q_OBJECT

private slots:
    void matchesReference_data();
    void matchesReference();
    void unityGainsKeepLevel_data();
    void unityGainsKeepLevel();
    void lowBandOnly_data();
    void lowBandOnly();
    void blocksFormOneStream();
    void silenceStaysNormal();
};

void TestBandSplitterLr::matchesReference_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("block");
    QTest::addColumn<QList<double>>("frequencies");
    // Selects which constructor builds the splitter: the one taking float frequencies or the one
    // taking double frequencies.
    QTest::addColumn<bool>("floatOverload");
    QTest::addRow("two crossovers at 48 kHz split three bands")
        << 48000 << 1024 << QList<double>{500, 4000} << false;
    QTest::addRow("the same crossovers at twice 44.1 kHz")
        << 88200 << 512 << QList<double>{500, 4000} << false;
    QTest::addRow("one crossover at 16 kHz from float frequencies")
        << 44100 << 256 << QList<double>{16000} << true;
    // The block of 300 is not a power of two, so the test shows that block length is not
    // restricted to powers of two.
    QTest::addRow("three crossovers align each lower band with every later one")
        << 48000 << 300 << QList<double>{200, 1000, 6000} << false;
}

// The bands equal those of an independent numpy rendering of the same filter formulas.
void TestBandSplitterLr::matchesReference()
{
    QFETCH(int, rate);
    QFETCH(int, block);
    QFETCH(QList<double>, frequencies);
    QFETCH(bool, floatOverload);

    const int blocks = 4;
    // Seeded noise plus a 997 Hz tone gives the reference both broadband and tonal content.
    std::vector<float> input = noise(block * blocks, 7);
    const std::vector<float> sine = tone(997, rate, block * blocks);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] += sine[i];

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString inPath = dir.filePath("in.f32"), outPath = dir.filePath("out.f32");
    QFile in(inPath);
    QVERIFY(in.open(QIODevice::WriteOnly));
    // The raw floats are written in native byte order for the script to read.
    in.write(reinterpret_cast<const char *>(input.data()), qint64(input.size() * sizeof(float)));
    in.close();

    QStringList freqText;
    for (double f : frequencies)
        freqText << QString::number(f);
    const QString script = qEnvironmentVariable("MIRELUNE_SOURCE_DIR")
                           + "/tests/effects/bandsplitter_reference.py";
    QByteArray err;
    // The script receives the rate, the block size, the crossovers joined by commas and the two
    // file paths. A zero exit code is required before its output is trusted.
    QCOMPARE(TestMedia::run("/usr/bin/python3",
                            {script, QString::number(rate), QString::number(block),
                             freqText.join(','), inPath, outPath},
                            nullptr, &err),
             0);
    QFile out(outPath);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray refBytes = out.readAll();
    const int bandCount = frequencies.size() + 1;
    // The reference file holds every band in turn: band b starts at offset b × input.size().
    QCOMPARE(refBytes.size(), int(input.size() * bandCount * sizeof(float)));
    const float *ref = reinterpret_cast<const float *>(refBytes.constData());

    std::vector<double> dfreq(frequencies.begin(), frequencies.end());
    std::vector<float> ffreq(frequencies.begin(), frequencies.end());
    BandSplitterLr splitter = floatOverload ? BandSplitterLr(rate, block, ffreq)
                                            : BandSplitterLr(rate, block, dfreq);
    const Bands bands = splitAll(splitter, input, block);
    QCOMPARE(int(bands.size()), bandCount);
    for (int b = 0; b < bandCount; ++b) {
        double worst = 0;
        for (size_t i = 0; i < input.size(); ++i)
            worst = std::max(worst, std::abs(double(bands[b][i]) - ref[b * input.size() + i]));
        // Both sides compute in double and round each section's output to float; 1e-6
        // allows for a different rounding in the coefficient design only.
        QVERIFY2(worst < 1e-6, qPrintable(QString("band %1 differs by %2").arg(b).arg(worst)));
    }
}

void TestBandSplitterLr::unityGainsKeepLevel_data()
{
    QTest::addColumn<double>("frequency");
    QTest::addRow("1 kHz between the crossovers") << 1000.0;
    QTest::addRow("100 Hz below them") << 100.0;
    QTest::addRow("10 kHz above them") << 10000.0;
}

void TestBandSplitterLr::unityGainsKeepLevel()
{
    QFETCH(double, frequency);
    const int rate = 48000, block = 1024;
    const std::vector<float> input = tone(frequency, rate, block * 94);
    BandSplitterLr splitter(rate, block, std::vector<double>{500, 4000});
    // With every gain at 1 the merge is the sum of all bands.
    const std::vector<float> out = mergeAll(splitter, input, block, {1, 1, 1});
    // The bands sum to an all-pass: only the phase may change. Measured after 0.5 s so
    // that the start transient has died away.
    const double db = gainDb(input, out, rate / 2);
    QVERIFY2(std::abs(db) < 0.03, qPrintable(QString::number(db)));
}

void TestBandSplitterLr::lowBandOnly_data()
{
    QTest::addColumn<int>("splitterRate");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("expectedDb");
    QTest::addColumn<double>("toleranceDb");
    // At the crossover each Butterworth section gives exactly -3.01 dB.
    QTest::addRow("at the 500 Hz crossover half the amplitude remains")
        << 48000 << 500.0 << -6.02 << 0.02;
    // One octave above: 1 / (1 + 2^4) in the analog prototype, -24.6 dB; the bilinear
    // transform's frequency warping at 48 kHz moves it by about 0.04 dB.
    QTest::addRow("one octave above it the low band has fallen 24.6 dB")
        << 48000 << 1000.0 << -24.6 << 0.1;
    // A splitter designed for 96 kHz but fed 48 kHz audio reads every frequency as doubled:
    // 250/48000 equals 500/96000, so a 250 Hz tone sits on its 500 Hz crossover.
    QTest::addRow("a splitter built for twice the rate crosses over at 250 Hz")
        << 96000 << 250.0 << -6.02 << 0.02;
}

void TestBandSplitterLr::lowBandOnly()
{
    QFETCH(int, splitterRate);
    QFETCH(double, frequency);
    QFETCH(double, expectedDb);
    QFETCH(double, toleranceDb);
    const int audioRate = 48000, block = 1024;
    const std::vector<float> input = tone(frequency, audioRate, block * 94);
    BandSplitterLr splitter(splitterRate, block, std::vector<double>{500, 4000});
    // Only the lowest band survives the merge.
    const std::vector<float> out = mergeAll(splitter, input, block, {1, 0, 0});
    const double db = gainDb(input, out, audioRate / 2);
    QVERIFY2(std::abs(db - expectedDb) < toleranceDb, qPrintable(QString::number(db)));
}

// Two consecutive blocks give exactly what one block of both gives: no state is reset.
void TestBandSplitterLr::blocksFormOneStream()
{
    const int rate = 48000, block = 1024;
    const std::vector<float> input = noise(block * 2, 11);
    // The same noise is split as two blocks of 1024 and as one block of 2048. Exact equality shows
    // that filter state carries over between calls.
    BandSplitterLr small(rate, block, std::vector<double>{500, 4000});
    BandSplitterLr large(rate, block * 2, std::vector<double>{500, 4000});
    const Bands twoBlocks = splitAll(small, input, block);
    const Bands oneBlock = splitAll(large, input, block * 2);
    for (int b = 0; b < 3; ++b)
        QVERIFY(twoBlocks[b] == oneBlock[b]);
}

void TestBandSplitterLr::silenceStaysNormal()
{
    // At 48 kHz, 480 frames are 10 ms. One second of noise primes the filters, then 1000 silent
    // blocks give 10 s of decay.
    const int rate = 48000, block = 480;
    BandSplitterLr splitter(rate, block, std::vector<double>{500, 4000});
    const std::vector<float> signal = noise(rate, 3);
    splitAll(splitter, signal, block);
    const std::vector<float> silence(block, 0.0f);
    int subnormal = 0;
    for (int i = 0; i < 10 * rate / block; ++i) {
        // Both the split bands and the merged output of each silent block are scanned for
        // subnormal values.
        for (const std::vector<float> &band : splitter.split(silence))
            for (float v : band)
                subnormal += std::fpclassify(v) == FP_SUBNORMAL;
        for (float v : splitter.merge({1, 1, 1}))
            subnormal += std::fpclassify(v) == FP_SUBNORMAL;
    }
    QCOMPARE(subnormal, 0);
}

QTEST_GUILESS_MAIN(TestBandSplitterLr)
#include "tst_bandsplitterlr.moc"
