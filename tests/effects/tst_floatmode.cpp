// Every thread that renders audio computes with flush-to-zero and denormals-are-zero, so
// that filter states decaying through a silence never reach the slow denormal range:
// the effect node's thread, the units' own threads and the TBB threads of their band
// loops, which run each task in the mode of the loop's caller and keep no mode after it.
#include "effects/floatmode.h"
#include "effects/gainsteady.h"
#include "effects/modeldirectory.h"
#include "effects/neuralwaveformunit.h"
#include "effects/passthroughunit.h"
#include "effects/reverbaneai.h"
#include "engine/filteraudiounit.h"

#include "common/floataudio.h"
#include "common/nodefeeder.h"
#include "common/testmodels.h"

#include <QtTest>

#include <tbb/info.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <thread>

namespace {

// The float modes seen by each thread that ran a piece of work.
class ModeLog
{
public:
    void note()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        modes_[std::this_thread::get_id()].insert(FloatMode::current());
    }
    size_t threads() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return modes_.size();
    }
    // Whether some thread noted something and every note was `mode`.
    bool allWere(unsigned mode) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &entry : modes_)
            if (entry.second != std::set<unsigned>{mode})
                return false;
        return !modes_.empty();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        modes_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::map<std::thread::id, std::set<unsigned>> modes_;
};

ModeLog &modeLog()
{
    static ModeLog l;
    return l;
}

using Planes = std::vector<std::vector<float>>;

// Renders `frames` frames of noise through the bare unit, on the calling thread.
void renderNoise(AUBase &unit, int channels, int64_t frames)
{
    const QByteArray noise = FloatAudio::noise(256, channels, 7);
    const float *interleaved = reinterpret_cast<const float *>(noise.constData());
    Planes in(size_t(channels), std::vector<float>(256)), out = in;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < 256; ++i)
            in[size_t(c)][size_t(i)] = 0.3f * interleaved[i * channels + c];
    std::vector<float *> inPtr, outPtr;
    for (int c = 0; c < channels; ++c) {
        inPtr.push_back(in[size_t(c)].data());
        outPtr.push_back(out[size_t(c)].data());
    }
    double time = 0;
    for (int64_t at = 0; at < frames; at += 256, time += 256)
        unit.render(inPtr, outPtr, time, 256);
}

// The wind unit's design with a strength law that notes the worker's mode.
class WatchedNeuralUnit : public NeuralWaveformUnit
{
public:
    WatchedNeuralUnit() : NeuralWaveformUnit("Gustwane", "gustwane", &WatchedNeuralUnit::law, nullptr) {}

private:
    static Mix law(double strength)
    {
        modeLog().note();
        return {strength, false};
    }
};

class WatchedReverbaneAI : public ReverbaneAI
{
public:
    ~WatchedReverbaneAI() override { stopWorkerThread(); }

protected:
    void processWindow() override
    {
        modeLog().note();
        ReverbaneAI::processWindow();
    }
};

class WatchedGainsteady : public Gainsteady
{
public:
    explicit WatchedGainsteady(bool analysis) : analysis_(analysis) {}
    ~WatchedGainsteady() override { stopThreads(); }

protected:
    void analysisStep() override
    {
        if (analysis_)
            modeLog().note();
        Gainsteady::analysisStep();
    }
    void limiterStep(int samples) override
    {
        if (!analysis_)
            modeLog().note();
        Gainsteady::limiterStep(samples);
    }

private:
    const bool analysis_;
};

class WatchedPassThrough : public PassThroughUnit
{
public:
    WatchedPassThrough() : PassThroughUnit(QStringLiteral("Gustwane")) {}
    int render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
               double &sampleTime, unsigned frames) override
    {
        modeLog().note();
        return PassThroughUnit::render(inputs, outputs, sampleTime, frames);
    }
};

// Renders a unit switched on until its own threads have done some work.
void runUnit(AUBase &unit, int rate, int channels, int64_t frames)
{
    unit.setFormat(FloatAudio::format(rate, channels));
    unit.setParameter(ParamOnOff, 1.0f, nullptr);
    renderNoise(unit, channels, frames);
}

void runNeuralWorker()
{
    WatchedNeuralUnit unit;
    unit.setFormat(FloatAudio::format(44100, 2));
    runUnit(unit, 44100, 2, unit.latencyFrames() + 44100);
}

void runEchoWorker()
{
    WatchedReverbaneAI unit;
    unit.setFormat(FloatAudio::format(44100, 2));
    runUnit(unit, 44100, 2, unit.latencyFrames() + 44100);
}

void runLeveller(bool analysis)
{
    WatchedGainsteady unit(analysis);
    runUnit(unit, 44100, 1, 7 * 44100);
}

void runEffectNode()
{
    FilterAudioUnit node(new WatchedPassThrough);
    node.setFormat(FloatAudio::format(48000, 2));
    node.endSeek(0);
    node.start();
    const QByteArray input = FloatAudio::noise(4096, 2, 3);
    NodeFeeder feeder(node, input, 8);
    feeder.join();
    QByteArray output(input.size(), '\0');
    int got = 0;
    bool end = false;
    while (!end) {
        uint32_t bytes = 0;
        bool isAudio = false;
        int stream = 0;
        if (!node.pull(output.data() + got, uint32_t(output.size() - got), &bytes, &isAudio,
                       &stream, &end))
            break;
        got += int(bytes);
        if (bytes == 0 && !end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    node.beginSeek();
    node.stop();
}

// A band loop of 64 tasks; the first waits until a second thread has taken a task (or
// 20 s have passed), so that TBB's own threads take part wherever there are any.
void runBandLoop()
{
    std::atomic<bool> first{true};
    parallelForInCallersMode(0, 64, [&](int) {
        modeLog().note();
        if (first.exchange(false)) {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (modeLog().threads() < 2 && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

} // namespace

Q_DECLARE_METATYPE(std::function<void()>)

class TestFloatMode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void flagsMakeDenormalsZero();
    void renderingThreadsFlush_data();
    void renderingThreadsFlush();
    void bandLoopsRunInTheCallersMode_data();
    void bandLoopsRunInTheCallersMode();
};

void TestFloatMode::initTestCase()
{
    if (!FloatMode::isSupported())
        QSKIP("no flush-to-zero flags on this CPU");
    // Known-answer networks: the workers' modes matter here, not what they compute.
    const QString dir = TestModels::identity();
    QVERIFY(!dir.isEmpty());
    ModelDirectory::set(dir);
}

void TestFloatMode::flagsMakeDenormalsZero()
{
    // volatile: computed at run time, in the thread's mode.
    volatile float small = 1e-30f, scale = 1e-10f, denormal = 1e-40f, big = 1e30f;
    float product = 0, lifted = 0;
    startAudioThread([&] {
        product = small * scale; // 1e-40 would be denormal: FTZ gives 0
        lifted = denormal * big; // read as 0 with DAZ (1e-10 otherwise)
    }).join();
    QCOMPARE(product, 0.0f);
    QCOMPARE(lifted, 0.0f);
    // A thread of its own keeps the default: both values come out.
    QVERIFY(small * scale > 0.0f);
    QVERIFY(denormal * big > 0.0f);
}

void TestFloatMode::renderingThreadsFlush_data()
{
    QTest::addColumn<std::function<void()>>("work");
    QTest::addRow("a thread started for audio")
        << std::function<void()>([] { startAudioThread([] { modeLog().note(); }).join(); });
    QTest::addRow("the effect node's thread") << std::function<void()>(runEffectNode);
    QTest::addRow("the wind unit's worker") << std::function<void()>(runNeuralWorker);
    QTest::addRow("the neural echo unit's worker") << std::function<void()>(runEchoWorker);
    QTest::addRow("the leveller's analysis thread")
        << std::function<void()>([] { runLeveller(true); });
    QTest::addRow("the leveller's limiter thread")
        << std::function<void()>([] { runLeveller(false); });
}

void TestFloatMode::renderingThreadsFlush()
{
    QFETCH(std::function<void()>, work);
    // This thread keeps the default mode: what is seen comes from the thread itself.
    QCOMPARE(FloatMode::current(), 0u);
    modeLog().clear();
    work();
    QVERIFY(modeLog().allWere(FloatMode::flushing()));
}

void TestFloatMode::bandLoopsRunInTheCallersMode_data()
{
    QTest::addColumn<bool>("callerFlushes");
    // TBB gives its threads the mode their caller had when it first used TBB: each caller
    // changes its mode after a first loop, and the loop after that change must follow it.
    QTest::addRow("a rendering thread") << true;
    QTest::addRow("a thread back in the default mode") << false;
}

void TestFloatMode::bandLoopsRunInTheCallersMode()
{
    QFETCH(bool, callerFlushes);
    std::thread caller([callerFlushes] {
        FloatMode::set(callerFlushes ? 0u : FloatMode::flushing());
        runBandLoop();
        FloatMode::set(callerFlushes ? FloatMode::flushing() : 0u);
        modeLog().clear();
        runBandLoop();
    });
    caller.join();
    QVERIFY(modeLog().allWere(callerFlushes ? FloatMode::flushing() : 0u));
    if (tbb::info::default_concurrency() > 1)
        QVERIFY2(modeLog().threads() > 1, "no TBB thread took part");
}

QTEST_GUILESS_MAIN(TestFloatMode)
#include "tst_floatmode.moc"
