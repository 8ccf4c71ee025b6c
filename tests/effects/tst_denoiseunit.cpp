#include "common/floataudio.h"
#include "effects/bandsplitterlr.h"
#include "effects/denoiseunit.h"
#include "effects/noisemodel.h"
#include "effects/waveformpair.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

namespace {

constexpr int Lead = 2048;
using Planes = std::vector<std::vector<float>>;

struct Settings
{
    float on = 1, sampled = 1, strength = 100, gainDb = 0, low = 100, mid = 100, high = 100;
};

void apply(DenoiseUnit &unit, const Settings &s)
{
    void *editor = &unit; // any non-null sender other than the unit would push undo entries
    unit.setParameter(ParamOnOff, s.on, editor);
    unit.setParameter(ParamSpecific, s.sampled, editor);
    unit.setParameter(ParamStrength, s.strength, editor);
    unit.setParameter(ParamOutputGain, s.gainDb, editor);
    unit.setParameter(ParamLow, s.low, editor);
    unit.setParameter(ParamMid, s.mid, editor);
    unit.setParameter(ParamHigh, s.high, editor);
}

// Renders the planes in blocks of `block` frames, in place as the effect node does.
Planes renderAll(DenoiseUnit &unit, Planes planes, unsigned block = 256)
{
    const size_t frames = planes[0].size();
    double time = 0;
    for (size_t pos = 0; pos < frames; pos += block) {
        const unsigned n = unsigned(std::min<size_t>(block, frames - pos));
        std::vector<float *> io;
        for (auto &p : planes)
            io.push_back(p.data() + pos);
        unit.render(io, io, time, n);
        time += n;
    }
    return planes;
}

Planes noise(int channels, size_t frames, float sigma, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, sigma);
    Planes p(channels, std::vector<float>(frames));
    for (auto &c : p)
        for (float &s : c)
            s = d(rng);
    return p;
}

void verifyDelayedCopy(const Planes &in, const Planes &out)
{
    for (size_t c = 0; c < in.size(); ++c) {
        for (size_t i = 0; i < out[c].size(); ++i) {
            const float expected = i < size_t(Lead) ? 0.0f : in[c][i - Lead];
            if (out[c][i] != expected)
                QFAIL(qPrintable(QString("channel %1 frame %2: %3, expected %4")
                                     .arg(c).arg(i).arg(out[c][i]).arg(expected)));
        }
    }
}

double rms(const std::vector<float> &v, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += double(v[i]) * v[i];
    return std::sqrt(s / double(to - from));
}

// Amplitude of the `freq` component over [from, to), by projection on sine and cosine.
double toneAmplitude(const std::vector<float> &v, size_t from, size_t to, double freq, double rate)
{
    double re = 0, im = 0;
    for (size_t i = from; i < to; ++i) {
        re += v[i] * std::cos(2 * M_PI * freq * i / rate);
        im += v[i] * std::sin(2 * M_PI * freq * i / rate);
    }
    return 2 * std::hypot(re, im) / double(to - from);
}

std::vector<uint8_t> modelBytes(DenoiseUnit &unit)
{
    std::vector<uint8_t> bytes{1, 2, 3};
    unit.getProperty(PropNoiseModel, 0, 0, &bytes);
    return bytes;
}

int modelSize(DenoiseUnit &unit)
{
    int size = -1;
    bool writable = false;
    unit.getPropertyInfo(PropNoiseModel, 0, 0, size, writable);
    return size;
}

} // namespace

Q_DECLARE_METATYPE(Settings)

class TestDenoiseUnit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void latencyIsOneFrame();
    void identitySettingsDelayTheInputExactly_data();
    void identitySettingsDelayTheInputExactly();
    void outputGainOnlyWhileProcessing();
    void reducesNoiseAndKeepsTheTone();
    void zeroBandsGiveTheDryBandSplit();
    void waveformsStayAligned();
    void resetTwiceAnswersOneAndLeavesNoModel();
    void emptyModelWriteCreatesAFreshModel();
    void rejectedModelKeepsTheLearnedOne();
    void channelCountChangeDropsTheModel();
    void savedModelLoadsBackIdentically();
    void modelExchangeWhileRendering();
    void processingStartsWithoutADip_data();
    void processingStartsWithoutADip();

private:
    QTemporaryDir home_;
};

void TestDenoiseUnit::initTestCase()
{
    // The noise trace stays off, but the home folder is the test's own either way.
    QVERIFY(home_.isValid());
    qputenv("HOME", home_.path().toUtf8());
    qunsetenv("MIRELUNE_NOISE_TRACE");
}

void TestDenoiseUnit::latencyIsOneFrame()
{
    DenoiseUnit unit;
    unit.setFormat(FloatAudio::format(48000, 2));
    QCOMPARE(unit.latency(), 2048.0 / 48000.0);
    QCOMPARE(unit.totalDelay(), unit.latency());
}

void TestDenoiseUnit::identitySettingsDelayTheInputExactly_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<unsigned>("block");
    Settings off;
    off.on = 0;
    off.sampled = 0;
    Settings notSampled;
    notSampled.sampled = 0;
    Settings sampledOff;
    sampledOff.on = 0;
    Settings dry;
    dry.strength = 0;
    QTest::addRow("off and not sampled, blocks of 256") << off << 256u;
    QTest::addRow("on but not sampled, blocks of 100") << notSampled << 100u;
    QTest::addRow("sampled but off, blocks of 1") << sampledOff << 1u;
    QTest::addRow("processing at strength 0, blocks of 256") << dry << 256u;
    QTest::addRow("processing at strength 0, blocks of 37") << dry << 37u;
}

void TestDenoiseUnit::identitySettingsDelayTheInputExactly()
{
    QFETCH(Settings, settings);
    QFETCH(unsigned, block);
    DenoiseUnit unit;
    unit.setFormat(FloatAudio::format(44100, 2));
    apply(unit, settings);
    const Planes in = noise(2, 30000, 0.2f);
    verifyDelayedCopy(in, renderAll(unit, in, block));
}

void TestDenoiseUnit::outputGainOnlyWhileProcessing()
{
    const Planes in = noise(1, 12000, 0.1f);
    for (bool processing : {true, false}) {
        DenoiseUnit unit;
        unit.setFormat(FloatAudio::format(44100, 1));
        Settings s;
        s.strength = 0;
        s.gainDb = float(20 * std::log10(2.0));
        s.sampled = processing ? 1 : 0;
        apply(unit, s);
        const Planes out = renderAll(unit, in);
        const float g = processing ? float(std::pow(10.0, s.gainDb / 20.0)) : 1.0f;
        for (size_t i = Lead; i < in[0].size(); ++i)
            QCOMPARE(out[0][i], in[0][i - Lead] * g);
    }
}

void TestDenoiseUnit::reducesNoiseAndKeepsTheTone()
{
    // White noise at -40 dBFS (rms 0.01); from 4 s on a 1 kHz tone at -12 dBFS on top.
    const int rate = 44100;
    const size_t frames = size_t(6.5 * rate);
    Planes in = noise(1, frames, 0.01f, 42);
    const size_t toneStart = 4 * rate;
    for (size_t i = toneStart; i < frames; ++i)
        in[0][i] += 0.25f * float(std::sin(2 * M_PI * 1000.0 * i / rate));

    DenoiseUnit unit;
    unit.setFormat(FloatAudio::format(rate, 1));
    apply(unit, Settings());
    const Planes out = renderAll(unit, in);
    // Align the output with the input.
    std::vector<float> aligned(out[0].begin() + Lead, out[0].end());

    const double noiseIn = rms(in[0], rate, 3 * rate);
    const double noiseOut = rms(aligned, rate, 3 * rate);
    const double reductionDb = 20 * std::log10(noiseIn / noiseOut);
    qInfo("noise reduction %.2f dB", reductionDb);
    QVERIFY2(reductionDb >= 9.0, qPrintable(QString::number(reductionDb)));

    const size_t from = toneStart + rate / 2, to = toneStart + 2 * rate;
    const double toneIn = toneAmplitude(in[0], from, to, 1000, rate);
    const double toneOut = toneAmplitude(aligned, from, to, 1000, rate);
    const double dropDb = 20 * std::log10(toneIn / toneOut);
    // Unity-gain bins come out at 8 x 0.53836 x 0.125 x 0.5 / 0.34546 = 0.779 (-2.17 dB);
    // the tolerance covers the gains of the tone's side bins, slightly below 1.
    qInfo("tone drop %.2f dB", dropDb);
    QVERIFY2(std::fabs(dropDb - 2.2) <= 0.4, qPrintable(QString::number(dropDb)));
}

void TestDenoiseUnit::zeroBandsGiveTheDryBandSplit()
{
    // All band amounts at 0: every finished hop is the dry band split of the same input
    // positions, merged at unity, so a splitter fed the same hops reproduces it exactly.
    const int rate = 48000;
    const Planes in = noise(1, 20 * 256, 0.1f);
    DenoiseUnit unit;
    unit.setFormat(FloatAudio::format(rate, 1));
    Settings s;
    s.low = s.mid = s.high = 0;
    apply(unit, s);
    const Planes out = renderAll(unit, in);

    BandSplitterLr reference(rate, 256, std::vector<double>{500.0, 4000.0});
    for (size_t pos = 0; pos + Lead + 256 <= in[0].size(); pos += 256) {
        reference.split(std::vector<float>(in[0].begin() + pos, in[0].begin() + pos + 256));
        const std::vector<float> expected = reference.merge({1.0f, 1.0f, 1.0f});
        for (int i = 0; i < 256; ++i)
            QCOMPARE(out[0][Lead + pos + i], expected[i]);
    }
}

void TestDenoiseUnit::waveformsStayAligned()
{
    DenoiseUnit unit;
    unit.setFormat(FloatAudio::format(8000, 2));
    WaveformPair *none = reinterpret_cast<WaveformPair *>(1);
    unit.getProperty(PropertyFamilyB.waveforms, 0, 0, &none);
    QVERIFY(!none);

    renderAll(unit, noise(2, 3 * 8000, 0.1f));
    WaveformPair *pair = nullptr;
    unit.getProperty(PropertyFamilyB.waveforms, 0, 0, &pair);
    QVERIFY(pair);
    std::unique_ptr<WaveformPair> owned(pair);
    // Passing through, the output mix is the input mix of the same source moments.
    QCOMPARE(pair->output.size(), (3 * 8000 - Lead) * 4);
    QCOMPARE(pair->input.left(pair->output.size()), pair->output);
}

void TestDenoiseUnit::resetTwiceAnswersOneAndLeavesNoModel()
{
    DenoiseUnit unit;
    unit.setFormat(FloatAudio::format(44100, 2));
    renderAll(unit, noise(2, 512, 0.1f));
    QCOMPARE(modelSize(unit), 8212);
    for (int i = 0; i < 2; ++i) {
        int answer = 0;
        QCOMPARE(unit.getProperty(PropResetNoiseModel, 0, 0, &answer), 0);
        QCOMPARE(answer, 1);
        QCOMPARE(modelSize(unit), 0);
        QVERIFY(modelBytes(unit).empty());
    }
    renderAll(unit, noise(2, 256, 0.1f));
    QCOMPARE(modelSize(unit), 8212);
}

void TestDenoiseUnit::emptyModelWriteCreatesAFreshModel()
{
    DenoiseUnit unit;
    unit.setFormat(FloatAudio::format(44100, 1));
    QCOMPARE(modelSize(unit), 0);
    QCOMPARE(unit.setProperty(PropNoiseModel, 0, 0, nullptr, 0), 0);
    QCOMPARE(modelSize(unit), 8212);
    std::vector<uint8_t> fresh;
    NoiseModel *model = new NoiseModel(44100, 2048);
    model->addRef();
    model->serialize(fresh);
    model->release();
    QCOMPARE(modelBytes(unit), fresh);
}

void TestDenoiseUnit::rejectedModelKeepsTheLearnedOne()
{
    DenoiseUnit unit;
    unit.setFormat(FloatAudio::format(44100, 1));
    apply(unit, Settings());
    renderAll(unit, noise(1, 8192, 0.01f));
    const std::vector<uint8_t> learned = modelBytes(unit);
    QCOMPARE(learned.size(), size_t(8212));
    std::vector<uint8_t> bad = learned;
    const int32_t count = -1;
    std::memcpy(bad.data(), &count, 4);
    QCOMPARE(unit.setProperty(PropNoiseModel, 0, 0, bad.data(), int(bad.size())), -2);
    QCOMPARE(modelBytes(unit), learned);
}

void TestDenoiseUnit::channelCountChangeDropsTheModel()
{
    DenoiseUnit unit;
    unit.setFormat(FloatAudio::format(44100, 2));
    unit.setProperty(PropNoiseModel, 0, 0, nullptr, 0);
    QCOMPARE(modelSize(unit), 8212);
    unit.setFormat(FloatAudio::format(48000, 2));
    QCOMPARE(modelSize(unit), 8212);
    unit.setFormat(FloatAudio::format(48000, 1));
    QCOMPARE(modelSize(unit), 0);
}

void TestDenoiseUnit::savedModelLoadsBackIdentically()
{
    DenoiseUnit source;
    source.setFormat(FloatAudio::format(44100, 2));
    apply(source, Settings());
    renderAll(source, noise(2, 20000, 0.02f));
    const std::vector<uint8_t> saved = modelBytes(source);
    QCOMPARE(saved.size(), size_t(8212));

    DenoiseUnit target;
    target.setFormat(FloatAudio::format(44100, 2));
    QCOMPARE(target.setProperty(PropNoiseModel, 0, 0, saved.data(), int(saved.size())), 0);
    QCOMPARE(modelBytes(target), saved);
    // Passing audio through (not sampled) leaves the loaded model untouched.
    renderAll(target, noise(2, 5000, 0.3f));
    QCOMPARE(modelBytes(target), saved);
}

void TestDenoiseUnit::modelExchangeWhileRendering()
{
    // The editor samples, saves and loads while the effect node renders: every read is a
    // whole model or none, and every write of a whole model is taken.
    DenoiseUnit unit;
    unit.setFormat(FloatAudio::format(44100, 2));
    apply(unit, Settings());
    std::atomic<bool> stop{false};
    std::thread renderer([&] {
        Planes block = noise(2, 256, 0.05f);
        double time = 0;
        while (!stop.load()) {
            std::vector<float *> io{block[0].data(), block[1].data()};
            unit.render(io, io, time, 256);
            time += 256;
        }
    });
    std::vector<uint8_t> last;
    int whole = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 300 || (whole < 20 && clock.elapsed() < 20000); ++i) {
        int answer = 0;
        unit.getProperty(PropResetNoiseModel, 0, 0, &answer);
        QCOMPARE(answer, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 5)));
        std::vector<uint8_t> bytes = modelBytes(unit);
        QVERIFY(bytes.empty() || bytes.size() == 8212);
        if (!bytes.empty()) {
            last = bytes;
            ++whole;
        }
        if (!last.empty())
            QCOMPARE(unit.setProperty(PropNoiseModel, 0, 0, last.data(), int(last.size())), 0);
    }
    stop.store(true);
    renderer.join();
    QVERIFY(whole >= 20);
}

void TestDenoiseUnit::processingStartsWithoutADip_data()
{
    QTest::addColumn<bool>("sampleTaken");
    QTest::addColumn<float>("strength");
    QTest::addColumn<unsigned>("block");
    QTest::addRow("a sample taken during the tone, strength 80") << true << 80.0f << 256u;
    QTest::addRow("a sample taken during the tone, strength 100") << true << 100.0f << 256u;
    QTest::addRow("switched on after a sample, strength 80") << false << 80.0f << 256u;
    QTest::addRow("switched on after a sample, strength 100, blocks of 37")
        << false << 100.0f << 37u;
}

// A steady 440 Hz tone over faint noise passes through until processing starts in the
// middle of the stream: by a noise sample (the model drops and learns the tone as
// noise, so the output falls) or by switching on with a model learned from the faint
// noise alone (the output settles at the unit's unity-gain level, 0.779). Either way the
// output's level, in 10 ms windows, moves from the input's towards where it settles
// without first falling below a later window's (a dip), and its samples step no further
// than the input's do (a click).
void TestDenoiseUnit::processingStartsWithoutADip()
{
    QFETCH(bool, sampleTaken);
    QFETCH(float, strength);
    QFETCH(unsigned, block);
    const int rate = 44100;
    DenoiseUnit unit;
    unit.setFormat(FloatAudio::format(rate, 1));
    void *editor = &unit;
    Settings s;
    s.strength = strength;
    s.on = sampleTaken ? 1 : 0;
    s.sampled = sampleTaken ? 0 : 1;
    apply(unit, s);
    if (!sampleTaken) {
        // The model learns the faint noise alone while the effect is off.
        unit.setParameter(ParamOnOff, 1, editor);
        renderAll(unit, noise(1, 256 * 200, 0.001f, 5));
        unit.setParameter(ParamOnOff, 0, editor);
    }

    const size_t frames = 2 * size_t(rate);
    Planes in = noise(1, frames, 0.001f, 9);
    for (size_t i = 0; i < frames; ++i)
        in[0][i] += 0.25f * float(std::sin(2 * M_PI * 440.0 * i / rate));
    std::vector<float> out = in[0];
    const size_t start = size_t(rate) / 2 + 77;
    size_t switched = 0;
    double time = 0;
    for (size_t pos = 0; pos < frames; pos += block) {
        const unsigned n = unsigned(std::min<size_t>(block, frames - pos));
        if (!switched && pos + n > start) {
            switched = pos;
            if (sampleTaken) {
                int answer = 0;
                unit.getProperty(PropResetNoiseModel, 0, 0, &answer);
                unit.setParameter(ParamSpecific, float(answer), editor);
            } else {
                unit.setParameter(ParamOnOff, 1, editor);
            }
        }
        std::vector<float *> io{out.data() + pos};
        unit.render(io, io, time, n);
        time += n;
    }
    // The output of input position p comes out at p + 2048; the input that the first
    // processed frame holds is already in the unit when the change arrives.
    const size_t from = switched - 2 * Lead, to = switched + size_t(rate) / 4;
    const size_t window = rate / 100;
    std::vector<double> levels;
    for (size_t w = from; w + window <= to; w += window / 2)
        levels.push_back(20 * std::log10(rms(out, w + Lead, w + Lead + window)
                                         / rms(in[0], w, w + window)));
    QString shown;
    for (double l : levels)
        shown += QString::number(l, 'f', 1) + QLatin1Char(' ');
    double later = -1e9;
    for (size_t i = levels.size(); i-- > 0;) {
        QVERIFY2(levels[i] >= std::min(0.0, later) - 1.0,
                 qPrintable(QString("window %1 of %2").arg(i).arg(shown)));
        later = std::max(later, levels[i]);
    }
    QVERIFY2(levels.back() < -1.0, qPrintable(shown)); // processing did start

    float inStep = 0, outStep = 0;
    for (size_t i = from + 1; i < to; ++i) {
        inStep = std::max(inStep, std::fabs(in[0][i] - in[0][i - 1]));
        outStep = std::max(outStep, std::fabs(out[i + Lead] - out[i + Lead - 1]));
    }
    QVERIFY2(outStep <= 1.5f * inStep, qPrintable(QString("%1 against %2").arg(outStep).arg(inStep)));
}

QTEST_GUILESS_MAIN(TestDenoiseUnit)
#include "tst_denoiseunit.moc"
