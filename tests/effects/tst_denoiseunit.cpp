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

QTEST_GUILESS_MAIN(TestDenoiseUnit)
#include "tst_denoiseunit.moc"
