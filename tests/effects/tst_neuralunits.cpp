// ctest: LIBS models
// ctest: PROPERTIES TIMEOUT 300
#include "common/holdback.h"
#include "effects/clothmute.h"
#include "effects/gustwane.h"
#include "effects/plosivex.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>

namespace {

std::unique_ptr<NeuralWaveformUnit> makeUnit(const QString &name)
{
    if (name == "Gustwane")
        return std::make_unique<Gustwane>();
    if (name == "Plosivex")
        return std::make_unique<Plosivex>();
    return std::make_unique<Clothmute>();
}

QAudioFormat floatFormat(int rate, int channels)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleSize(32);
    f.setSampleType(QAudioFormat::Float);
    f.setCodec("audio/pcm");
    return f;
}

using Planes = std::vector<std::vector<float>>;

// Renders `in` through the bare unit in blocks of 256 frames.
Planes renderRaw(AUBase &unit, const Planes &in)
{
    const size_t frames = in[0].size();
    Planes out(in.size(), std::vector<float>(frames, 0.0f));
    std::vector<float *> inPtr(in.size()), outPtr(in.size());
    double time = 0;
    for (size_t pos = 0; pos < frames; pos += 256) {
        const unsigned n = unsigned(std::min<size_t>(256, frames - pos));
        for (size_t c = 0; c < in.size(); ++c) {
            inPtr[c] = const_cast<float *>(in[c].data()) + pos;
            outPtr[c] = out[c].data() + pos;
        }
        unit.render(inPtr, outPtr, time, n);
        time += n;
    }
    return out;
}

std::vector<float> noise(size_t frames, unsigned seed, float amplitude = 0.3f)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> x(frames);
    for (float &v : x)
        v = dist(gen);
    return x;
}

// A wind unit whose worker stalls on its first block until a read has given up waiting
// for it (the too-slow flag rises: nothing else can raise it while no output exists), or
// for `limitMs` at most. With `waitMs`, it stalls until release() instead, and a render
// in real time waits `waitMs` for the worker in place of the unit's own time-outs, and
// as long as it takes once released.
class StallingUnit : public NeuralWaveformUnit
{
public:
    explicit StallingUnit(int limitMs, int waitMs = -1)
        : NeuralWaveformUnit("Gustwane", "gustwane", &StallingUnit::law, nullptr),
          waitMs_(waitMs)
    {
        limitMs_ = limitMs;
        untilReleased_ = waitMs >= 0;
        released_ = false;
        stalling_ = this;
    }
    static void release() { released_ = true; }

protected:
    int renderWaitMs(int timeoutSeconds) const override
    {
        if (waitMs_ >= 0 && isRealTime())
            return released_ ? -1 : waitMs_;
        return NeuralWaveformUnit::renderWaitMs(timeoutSeconds);
    }

private:
    static Mix law(double strength)
    {
        if (StallingUnit *unit = stalling_.exchange(nullptr))
            holdBack(untilReleased_ ? nullptr : unit, limitMs_, &released_);
        return {strength, false};
    }
    const int waitMs_;
    static std::atomic<StallingUnit *> stalling_;
    static std::atomic<int> limitMs_;
    static std::atomic<bool> untilReleased_, released_;
};
std::atomic<StallingUnit *> StallingUnit::stalling_{nullptr};
std::atomic<int> StallingUnit::limitMs_{0};
std::atomic<bool> StallingUnit::untilReleased_{false}, StallingUnit::released_{false};

} // namespace

class TestNeuralUnits : public QObject
{
    Q_OBJECT

private slots:
    void rawOutputLeadsWithSilence_data();
    void rawOutputLeadsWithSilence();
    void latencyAgreesWithTheLead();
    void networkIsTimedOncePerProcess();
    void stalledWorkerKeepsAlignment_data();
    void stalledWorkerKeepsAlignment();
    void inputGivenUpKeepsAlignment();
    void defaultsAndName_data();
    void defaultsAndName();
};

void TestNeuralUnits::rawOutputLeadsWithSilence_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("on");
    QTest::addRow("wind, mono 44.1 kHz, on at strength 0") << "Gustwane" << 44100 << 1 << true;
    QTest::addRow("pops, stereo 48 kHz, on at strength 0") << "Plosivex" << 48000 << 2 << true;
    QTest::addRow("rustle, stereo 22.05 kHz, switched off") << "Clothmute" << 22050 << 2 << false;
}

// The first L frames are silent and frame L is input frame 0; at strength 0, or switched
// off, the rest is the input sample for sample.
void TestNeuralUnits::rawOutputLeadsWithSilence()
{
    QFETCH(QString, unit);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(bool, on);
    auto u = makeUnit(unit);
    QCOMPARE(u->setFormat(floatFormat(rate, channels)), 0);
    u->setParameter(ParamOnOff, on ? 1.0f : 0.0f, nullptr);
    u->setParameter(ParamStrength, 0.0f, nullptr);
    const int64_t lead = u->latencyFrames();
    QVERIFY(lead >= int64_t(std::ceil(rate * 16384.0 / 44100)));

    const size_t frames = size_t(lead) + size_t(rate); // one second after the lead
    Planes in;
    for (int c = 0; c < channels; ++c)
        in.push_back(noise(frames, unsigned(c + 1)));
    const Planes out = renderRaw(*u, in);
    for (int c = 0; c < channels; ++c) {
        for (int64_t k = 0; k < lead; ++k)
            QCOMPARE(out[c][size_t(k)], 0.0f);
        int wrong = 0;
        for (size_t k = size_t(lead); k < frames; ++k)
            wrong += out[c][k] != in[c][k - size_t(lead)];
        QCOMPARE(wrong, 0);
    }
}

// The effect node drops round(latency x rate) frames: that must be the unit's lead.
void TestNeuralUnits::latencyAgreesWithTheLead()
{
    for (int rate : {22050, 44100, 48000, 96000}) {
        Gustwane u;
        u.setFormat(floatFormat(rate, 2));
        const double seconds = u.latency();
        QCOMPARE(int64_t(seconds * rate + 0.5), u.latencyFrames());
        // Measured once: the same value however often it is asked.
        QCOMPARE(u.latency(), seconds);
    }
}

// Every graph build makes new units: the pass time of a network is taken once, so every
// later unit of it reports the first one's latency (two timings would differ by their
// jitter), and building one never runs the network again.
void TestNeuralUnits::networkIsTimedOncePerProcess()
{
    Gustwane first;
    first.setFormat(floatFormat(48000, 2));
    const double seconds = first.latency();
    for (int i = 0; i < 2; ++i) {
        Gustwane later;
        later.setFormat(floatFormat(48000, 2));
        QCOMPARE(later.latency(), seconds);
    }
}

void TestNeuralUnits::stalledWorkerKeepsAlignment_data()
{
    QTest::addColumn<bool>("realTime");
    QTest::addRow("in real time a read gives up: one silent block") << true;
    QTest::addRow("without a player the read waits: nothing lost") << false;
}

// In real time a read that times out gives silence and raises the too-slow flag, and the
// late samples are dropped when they arrive, so everything after stays exactly L frames
// late. Without a player in the loop (an export) the render waits for the worker instead,
// here for 4.5 s, longer than a read waits in real time.
void TestNeuralUnits::stalledWorkerKeepsAlignment()
{
    QFETCH(bool, realTime);
    StallingUnit u(realTime ? 60000 : 4500);
    u.setFormat(floatFormat(44100, 1));
    u.setParameter(ParamOnOff, 1.0f, nullptr);
    u.setParameter(ParamStrength, 0.0f, nullptr);
    u.setRealTime(realTime);
    QSignalSpy changes(&u, &AUBase::propertyChanged);
    const size_t lead = size_t(u.latencyFrames());
    const size_t frames = lead + 44100;
    const Planes in{noise(frames, 3)};
    const Planes out = renderRaw(u, in);

    size_t silent = 0, wrong = 0;
    for (size_t k = lead; k < frames; ++k) {
        if (out[0][k] == 0.0f && in[0][k - lead] != 0.0f)
            ++silent;
        else
            wrong += out[0][k] != in[0][k - lead];
    }
    QCOMPARE(wrong, size_t(0));
    if (!realTime) {
        QCOMPARE(silent, size_t(0));
        return;
    }
    QVERIFY(silent > 0);
    QVERIFY(silent <= 256);
    // Raised at the time-out (it may have fallen again 1 s later).
    bool raised = false;
    for (const QVariantList &args : changes)
        raised = raised || args.at(0).value<AudioUnitPropertyID>() == PropTooSlow;
    QVERIFY(raised);
}

// In real time a render that gives up writing its input (the worker is that far behind)
// leaves silence in its place, so that the stream keeps its place on that side too. The
// worker is held back until the input ring has been full for 40 blocks, every read
// giving up meanwhile; then, with waits as long as they take, the unit catches up and
// everything after the silence that stands for the lost input is the input, L frames late.
void TestNeuralUnits::inputGivenUpKeepsAlignment()
{
    StallingUnit u(120000, 20);
    const int rate = 44100;
    u.setFormat(floatFormat(rate, 1));
    u.setParameter(ParamOnOff, 1.0f, nullptr);
    u.setParameter(ParamStrength, 0.0f, nullptr);
    u.setRealTime(true);
    const size_t lead = size_t(u.latencyFrames());
    // The input ring holds 2L samples, and the stalled worker has taken one block of
    // 16384 samples at most: by `full` the ring is full.
    const size_t full = 2 * lead + 16384;
    const size_t released = (full / 256 + 40) * 256;
    const size_t frames = released + lead + size_t(rate);
    const std::vector<float> in = noise(frames, 5);
    std::vector<float> out(frames, 0.0f);
    double time = 0;
    for (size_t pos = 0; pos < frames; pos += 256) {
        if (pos == released)
            StallingUnit::release();
        const unsigned n = unsigned(std::min<size_t>(256, frames - pos));
        std::vector<float *> inPtr{const_cast<float *>(in.data()) + pos}, outPtr{out.data() + pos};
        u.render(inPtr, outPtr, time, n);
        time += n;
    }

    // Silence where a read gave up or lost input went, the input L frames late elsewhere.
    size_t wrong = 0, lostInput = 0;
    for (size_t k = lead; k < frames; ++k) {
        if (out[k] != 0.0f)
            wrong += out[k] != in[k - lead];
        else if (k >= full + lead && k < released + lead)
            ++lostInput;
    }
    QCOMPARE(wrong, size_t(0));
    // Read after the worker was released, so only the input given up is silent there.
    QVERIFY2(lostInput >= 256, qPrintable(QString::number(lostInput)));
    // Caught up: the last second is all input.
    QVERIFY(std::equal(out.begin() + long(released + lead), out.end(),
                       in.begin() + long(released)));
}

void TestNeuralUnits::defaultsAndName_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addRow("wind") << "Gustwane";
    QTest::addRow("pops") << "Plosivex";
    QTest::addRow("rustle") << "Clothmute";
}

void TestNeuralUnits::defaultsAndName()
{
    QFETCH(QString, unit);
    auto u = makeUnit(unit);
    QCOMPARE(u->name(), unit);
    QVERIFY(u->hasNetwork());
    QCOMPARE(u->getParameter(ParamOnOff), 0.0f);
    QCOMPARE(u->getParameter(ParamStrength), 80.0f);
    QCOMPARE(u->getParameter(ParamOutputGain), 0.0f);
    QCOMPARE(u->getParameter(ParamLow), 100.0f);
    int capacity = -1;
    u->setFormat(floatFormat(48000, 2));
    u->configure(2, 48000);
    u->getProperty(PropertyFamilyA.waveformCapacity, 0, 0, &capacity);
    QCOMPARE(capacity, 4 * 48000);
}

QTEST_GUILESS_MAIN(TestNeuralUnits)
#include "tst_neuralunits.moc"
