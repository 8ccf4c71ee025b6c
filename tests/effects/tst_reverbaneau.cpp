#include "common/echomeasures.h"
#include "common/floataudio.h"
#include "common/reverbspeech.h"
#include "effects/reverbaneau.h"
#include "effects/waveformpair.h"

#include <QtTest>

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

using namespace EchoMeasures;

constexpr int kLatency = 10240;

// Planar noise bursts.
std::vector<std::vector<float>> bursts(int rate, int channels, double seconds)
{
    const std::vector<float> v = noiseBursts(rate, channels, seconds);
    std::vector<std::vector<float>> planes;
    for (int c = 0; c < channels; ++c)
        planes.push_back(channel(v, channels, c));
    return planes;
}

// Renders `in` through the unit in blocks of `chunk` frames, the effect node's way.
// `between` runs before each render with the frame position.
template<typename Between>
std::vector<std::vector<float>> renderAll(ReverbaneAU &unit, const std::vector<std::vector<float>> &in,
                                          unsigned chunk, Between between, int *failures = nullptr)
{
    std::vector<std::vector<float>> out(in.size(), std::vector<float>(in[0].size(), 0.0f));
    double sampleTime = 0.0;
    for (size_t at = 0; at < in[0].size(); at += chunk) {
        const unsigned n = unsigned(std::min<size_t>(chunk, in[0].size() - at));
        between(at);
        std::vector<float *> ins, outs;
        for (size_t c = 0; c < in.size(); ++c) {
            ins.push_back(const_cast<float *>(in[c].data()) + at);
            outs.push_back(out[c].data() + at);
        }
        const int r = unit.render(ins, outs, sampleTime, n);
        if (r != 0 && failures)
            ++*failures;
        sampleTime += n;
    }
    return out;
}

std::vector<std::vector<float>> renderAll(ReverbaneAU &unit, const std::vector<std::vector<float>> &in,
                                          unsigned chunk = 256)
{
    return renderAll(unit, in, chunk, [](size_t) {});
}

std::unique_ptr<ReverbaneAU> makeUnit(int rate, int channels)
{
    auto unit = std::make_unique<ReverbaneAU>();
    unit->setFormat(FloatAudio::format(rate, channels));
    return unit;
}

} // namespace

class TestReverbaneAU : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void offIsDelayedInput_data();
    void offIsDelayedInput();
    void strengthZeroIsDelayedInput_data();
    void strengthZeroIsDelayedInput();
    void switchingKeepsTime();
    void outputGainAndMeters();
    void reverberantSpeech();
};

void TestReverbaneAU::identity()
{
    auto unit = makeUnit(96000, 2);
    QCOMPARE(unit->name(), QStringLiteral("Reverbane"));
    QCOMPARE(unit->getParameter(ParamStrength), 80.0f);
    QCOMPARE(unit->getParameter(ParamOnOff), 0.0f);
    QCOMPARE(unit->getParameter(ParamLow), 100.0f);
    // Five blocks of 2048 at every rate, 96 kHz included.
    QCOMPARE(unit->latency(), 10240.0 / 96000.0);
    QCOMPARE(unit->totalDelay(), unit->latency());

    // Family B numbering: the level at 64002, the capacity at 64005; 64001 answers 1.
    int size = 0;
    bool writable = true;
    unit->getPropertyInfo(64001, 0, 0, size, writable);
    QCOMPARE(size, 4);
    QVERIFY(!writable);
    int version = 0;
    unit->getProperty(64001, 0, 0, &version);
    QCOMPARE(version, 1);
    int capacity = 0;
    unit->getProperty(64005, 0, 0, &capacity);
    QCOMPARE(capacity, 4 * 96000);
    unit->getPropertyInfo(64003, 0, 0, size, writable);
    QVERIFY(writable);
    WaveformPair *none = reinterpret_cast<WaveformPair *>(1);
    unit->getProperty(64004, 0, 0, &none);
    QVERIFY(!none);
}

void TestReverbaneAU::offIsDelayedInput_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<unsigned>("chunk");
    QTest::newRow("44.1 kHz stereo in blocks of 256") << 44100 << 2 << 256u;
    QTest::newRow("48 kHz stereo in blocks of 100") << 48000 << 2 << 100u;
    QTest::newRow("32 kHz mono in blocks of 1") << 32000 << 1 << 1u;
    QTest::newRow("96 kHz stereo in blocks of 256") << 96000 << 2 << 256u;
}

void TestReverbaneAU::offIsDelayedInput()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(unsigned, chunk);
    auto unit = makeUnit(rate, channels);
    const auto in = bursts(rate, channels, chunk == 1 ? 0.6 : 2.0);
    int failures = 0;
    const auto out = renderAll(*unit, in, chunk, [](size_t) {}, &failures);
    QCOMPARE(failures, 0);
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < kLatency; ++i)
            QCOMPARE(out[c][i], 0.0f);
        // The dry path copies the input: bit-exact.
        for (size_t i = kLatency; i < in[c].size(); ++i)
            QCOMPARE(out[c][i], in[c][i - kLatency]);
    }
}

void TestReverbaneAU::strengthZeroIsDelayedInput_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("44.1 kHz stereo") << 44100 << 2;
    QTest::newRow("32 kHz mono") << 32000 << 1;
    QTest::newRow("96 kHz stereo") << 96000 << 2;
}

void TestReverbaneAU::strengthZeroIsDelayedInput()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    auto unit = makeUnit(rate, channels);
    unit->setParameter(ParamOnOff, 1.0f, nullptr);
    unit->setParameter(ParamStrength, 0.0f, nullptr);
    const auto in = bursts(rate, channels, 2.0);
    const auto out = renderAll(*unit, in);
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < kLatency; ++i)
            QCOMPARE(out[c][i], 0.0f);
        // Every expander gain is 1: what is left is the float rounding of the bands.
        const double db = residualDb(in[c], out[c], kLatency, kLatency, in[c].size());
        QVERIFY2(db < -80.0, qPrintable(QString::number(db)));
    }
}

void TestReverbaneAU::switchingKeepsTime()
{
    // On at strength 80 for 5 s, then off: before the switch the processed output, after
    // it the dry output, both lined up with the input delayed by the latency.
    const int rate = 44100;
    auto unit = makeUnit(rate, 2);
    unit->setParameter(ParamOnOff, 1.0f, nullptr);
    const auto in = bursts(rate, 2, 8.0);
    const size_t switchAt = 5 * rate;
    int failures = 0;
    const auto out = renderAll(*unit, in, 256, [&](size_t at) {
        if (at >= switchAt)
            unit->setParameter(ParamOnOff, 0.0f, nullptr);
    }, &failures);
    QCOMPARE(failures, 0);
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(bestLag(in[c], out[c], kLatency, 3 * rate, 4 * rate, 300), 0);
        // The blocks already queued when the switch came (at most three) are processed;
        // from there on the output is the dry input.
        const size_t dryFrom = switchAt + 3 * 2048 + 256;
        for (size_t i = dryFrom; i < in[c].size(); ++i)
            QCOMPARE(out[c][i], in[c][i - kLatency]);
        QCOMPARE(bestLag(in[c], out[c], kLatency, 6 * rate, 7 * rate, 300), 0);
        // And the processed part is not the dry input: the switch did something.
        QVERIFY(residualDb(in[c], out[c], kLatency, 3 * rate, 4 * rate) > -40.0);
    }
}

void TestReverbaneAU::outputGainAndMeters()
{
    auto unit = makeUnit(48000, 1);
    unit->setParameter(ParamOnOff, 1.0f, nullptr);
    unit->setParameter(ParamStrength, 0.0f, nullptr);
    unit->setParameter(ParamOutputGain, 6.0f, nullptr);
    const auto in = bursts(48000, 1, 1.0);
    const auto out = renderAll(*unit, in);
    // 6 dB is a factor of 1.9953; the float rounding of the bands stays below 1e-5.
    const float g = float(std::pow(10.0, 6.0 / 20.0));
    for (size_t i = kLatency; i < in[0].size(); ++i)
        QVERIFY(std::abs(out[0][i] - g * in[0][i - kLatency]) < 1e-4f);

    // The level meter shows the last block's peak after the gain.
    double level = 0.0;
    unit->getProperty(64002, 0, 0, &level);
    float lastPeak = 0.0f;
    for (size_t i = (in[0].size() - 1) / 256 * 256; i < in[0].size(); ++i)
        lastPeak = std::max(lastPeak, std::abs(out[0][i]));
    QVERIFY(lastPeak > 0.01f);
    QVERIFY2(std::abs(level - 20.0 * std::log10(lastPeak)) < 1e-3, qPrintable(QString::number(level)));

    // The waveform holds the mixes before the gain, input and output lined up.
    WaveformPair *pair = nullptr;
    unit->getProperty(64004, 0, 0, &pair);
    QVERIFY(pair);
    std::unique_ptr<WaveformPair> owned(pair);
    QCOMPARE(pair->input.size(), pair->output.size());
    const int n = pair->output.size() / int(sizeof(float));
    QCOMPARE(n, int(in[0].size()) - kLatency);
    const float *a = reinterpret_cast<const float *>(pair->input.constData());
    const float *b = reinterpret_cast<const float *>(pair->output.constData());
    for (int i = 0; i < n; ++i)
        QVERIFY(std::abs(a[i] - b[i]) < 1e-4f);
}

void TestReverbaneAU::reverberantSpeech()
{
    std::vector<float> direct, in;
    QVERIFY(ReverbSpeech::make(&direct, &in));
    in.resize(in.size() + kLatency, 0.0f);
    auto unit = makeUnit(44100, 1);
    unit->setParameter(ParamOnOff, 1.0f, nullptr);
    const auto out = renderAll(*unit, {in});
    // At the default strength 80. Measured: about -13 dB in the gaps, -0.2 dB at onsets.
    const ReverbSpeech::Effect effect = ReverbSpeech::measure(direct, in, out[0], kLatency);
    QVERIFY2(effect.gaps >= 5, qPrintable(QString::number(effect.gaps)));
    QVERIFY2(effect.gapDb <= -6.0, qPrintable(QString::number(effect.gapDb)));
    QVERIFY2(std::abs(effect.onsetDb) < 1.0, qPrintable(QString::number(effect.onsetDb)));
}

QTEST_GUILESS_MAIN(TestReverbaneAU)
#include "tst_reverbaneau.moc"
