// ctest: PROPERTIES TIMEOUT 300
#include "common/capturestdout.h"
#include "common/floataudio.h"
#include "common/holdback.h"
#include "common/testmodels.h"
#include "effects/modeldirectory.h"
#include "effects/reverbaneai.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

// Holds its worker back at the first window until a render in real time has given up
// waiting for it (the too-slow flag rises then: no read has succeeded before), or for
// `limitMs` when none does.
class StallingReverbaneAI : public ReverbaneAI
{
public:
    explicit StallingReverbaneAI(int limitMs) : limitMs_(limitMs) {}
    ~StallingReverbaneAI() override { stopWorkerThread(); }

protected:
    void processWindow() override
    {
        if (first_.exchange(false))
            holdBack(this, limitMs_);
        ReverbaneAI::processWindow();
    }

private:
    const int limitMs_;
    std::atomic<bool> first_{true};
};

// `frames` of mono noise through the bare unit, switched on, in 256-frame blocks.
std::vector<float> renderNoise(ReverbaneAI &unit, int rate, int frames)
{
    unit.setFormat(FloatAudio::format(rate, 1));
    unit.setParameter(ParamOnOff, 1.0f, nullptr);
    const QByteArray noise = FloatAudio::noise(frames, 1, 21);
    const float *in = reinterpret_cast<const float *>(noise.constData());
    std::vector<float> out(size_t(frames), 0.0f);
    double time = 0;
    for (int at = 0; at < frames; at += 256) {
        const unsigned n = unsigned(std::min(256, frames - at));
        std::vector<float *> inPtr{const_cast<float *>(in) + at}, outPtr{out.data() + at};
        unit.render(inPtr, outPtr, time, n);
        time += n;
    }
    return out;
}

} // namespace

class TestReverbaneAi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultsAndName();
    void optionsAreStoredSilently_data();
    void optionsAreStoredSilently();
    void propertyWritesReachTheBase_data();
    void propertyWritesReachTheBase();
    void latencyCoversTheDspStageAndAWindow_data();
    void latencyCoversTheDspStageAndAWindow();
    void stalledWorkerKeepsAlignment_data();
    void stalledWorkerKeepsAlignment();
};

void TestReverbaneAi::initTestCase()
{
    const QString dir = TestModels::identity();
    QVERIFY(!dir.isEmpty());
    ModelDirectory::set(dir);
}

void TestReverbaneAi::defaultsAndName()
{
    ReverbaneAI unit;
    QCOMPARE(unit.name(), QString("ReverbaneAI"));
    QVERIFY(unit.hasNetwork());
    QCOMPARE(unit.getParameter(ParamOnOff), 0.0f);
    QCOMPARE(unit.getParameter(ParamStrength), 80.0f);
    QCOMPARE(unit.getParameter(ParamOutputGain), 0.0f);
    for (int p : {ParamLow, ParamMid, ParamHigh})
        QCOMPARE(unit.getParameter(p), 100.0f);
}

void TestReverbaneAi::optionsAreStoredSilently_data()
{
    QTest::addColumn<uint>("id");
    QTest::addRow("enable highs") << uint(PropEnableHighs);
    QTest::addRow("high mix type 2") << uint(PropHighMixType2);
}

// Both options are on at construction, one byte each, written without a signal.
void TestReverbaneAi::optionsAreStoredSilently()
{
    QFETCH(uint, id);
    ReverbaneAI unit;
    int size = 0;
    bool writable = false;
    QCOMPARE(unit.getPropertyInfo(id, 0, 0, size, writable), 0);
    QCOMPARE(size, 1);
    QVERIFY(writable);
    uint8_t value = 7;
    unit.getProperty(id, 0, 0, &value);
    QCOMPARE(value, uint8_t(1));

    QSignalSpy changes(&unit, &AUBase::propertyChanged);
    const uint8_t off = 0;
    const QByteArray printed = captureStdout([&] { unit.setProperty(id, 0, 0, &off, 1); });
    QCOMPARE(printed, QByteArray());
    QCOMPARE(changes.count(), 0);
    unit.getProperty(id, 0, 0, &value);
    QCOMPARE(value, uint8_t(0));
    // The other option keeps its value.
    const AudioUnitPropertyID other = id == PropEnableHighs ? PropHighMixType2 : PropEnableHighs;
    unit.getProperty(other, 0, 0, &value);
    QCOMPARE(value, uint8_t(1));
}

void TestReverbaneAi::propertyWritesReachTheBase_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<int>("announced");
    QTest::addRow("a number of another family is reported and announced")
        << 64005u << QByteArray("Unknown property 64005\n") << 1;
    QTest::addRow("a number nobody knows is reported and announced")
        << 70000u << QByteArray("Unknown property 70000\n") << 1;
    QTest::addRow("controls enabled is the base's, announced silently")
        << uint(PropControlsEnabled) << QByteArray() << 1;
    QTest::addRow("unit enabled is the base's, announced silently")
        << uint(PropUnitEnabled) << QByteArray() << 1;
    QTest::addRow("the peak reset is the unit's own, without a signal")
        << uint(PropertyFamilyA.peakLevel) << QByteArray() << 0;
}

void TestReverbaneAi::propertyWritesReachTheBase()
{
    QFETCH(uint, id);
    QFETCH(QByteArray, printed);
    QFETCH(int, announced);
    ReverbaneAI unit;
    QSignalSpy changes(&unit, &AUBase::propertyChanged);
    const double value = -57.0;
    const QByteArray out = captureStdout([&] { unit.setProperty(id, 0, 0, &value, sizeof value); });
    QCOMPARE(out, printed);
    QCOMPARE(changes.count(), announced);
    if (announced > 0)
        QCOMPARE(changes.at(0).at(0).value<AudioUnitPropertyID>(), AudioUnitPropertyID(id));
}

void TestReverbaneAi::latencyCoversTheDspStageAndAWindow_data()
{
    QTest::addColumn<int>("rate");
    for (int rate : {8000, 32000, 44100, 96000})
        QTest::addRow("%d Hz", rate) << rate;
}

// The lead holds the DSP stage's collection block and two-block delay (6144 frames) and
// one network window of 0.512 s; the effect node, which drops round(latency x rate)
// frames, must drop exactly the lead.
void TestReverbaneAi::latencyCoversTheDspStageAndAWindow()
{
    QFETCH(int, rate);
    ReverbaneAI unit;
    unit.setFormat(FloatAudio::format(rate, 2));
    const double seconds = unit.latency();
    const int64_t lead = unit.latencyFrames();
    QCOMPARE(int64_t(seconds * rate + 0.5), lead);
    QVERIFY2(lead >= 6144 + int64_t(std::ceil(0.512 * rate)), qPrintable(QString::number(lead)));
    QCOMPARE(unit.latency(), seconds);
}

void TestReverbaneAi::stalledWorkerKeepsAlignment_data()
{
    QTest::addColumn<bool>("realTime");
    QTest::addRow("in real time a read gives up: one silent block") << true;
    QTest::addRow("without a player the read waits: nothing lost") << false;
}

// In real time a read that gives up after 10 s yields one silent block and the stream
// keeps its place: every other frame is what an undisturbed unit gives. Without a player
// (an export) the render waits out a stall longer than that instead, and loses nothing.
void TestReverbaneAi::stalledWorkerKeepsAlignment()
{
    QFETCH(bool, realTime);
    const int rate = 44100;
    ReverbaneAI steady;
    StallingReverbaneAI stalled(realTime ? 60000 : 11000);
    stalled.setRealTime(realTime);
    steady.setFormat(FloatAudio::format(rate, 1));
    const int64_t lead = steady.latencyFrames();
    const int frames = int(lead) + rate;
    const std::vector<float> a = renderNoise(steady, rate, frames);
    const std::vector<float> b = renderNoise(stalled, rate, frames);
    QCOMPARE(stalled.latencyFrames(), lead);
    // The block in which the lead ends is the first that reads.
    const int64_t end = realTime ? (lead / 256 + 1) * 256 : lead;
    QVERIFY(std::any_of(a.begin() + lead, a.begin() + (lead / 256 + 1) * 256,
                        [](float v) { return v != 0.0f; }));
    for (int64_t i = 0; i < frames; ++i) {
        if (i >= lead && i < end)
            QCOMPARE(b[size_t(i)], 0.0f);
        else if (a[size_t(i)] != b[size_t(i)])
            QFAIL(qPrintable(QString("frame %1 differs").arg(i)));
    }
}

QTEST_GUILESS_MAIN(TestReverbaneAi)
#include "tst_reverbaneai.moc"
