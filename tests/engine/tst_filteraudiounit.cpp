// ctest: LIBS effects
#include "engine/filteraudiounit.h"
#include "effects/delayunit.h"
#include "effects/passthroughunit.h"

#include "common/floataudio.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

// The processor's part: pushes 256-frame blocks (the last one carries the end), pulls
// what is ready after each push, then pulls until the end arrives or the watchdog fires.
bool runThrough(FilterAudioUnit &node, const QByteArray &input, int frameBytes,
                QByteArray *output, int watchdogMs)
{
    std::vector<char> buffer(1 << 16);
    bool ended = false;
    auto pullReady = [&] {
        uint32_t bytes = 0;
        bool isAudio = false, end = false;
        int stream = -1;
        if (!node.pull(buffer.data(), uint32_t(buffer.size()), &bytes, &isAudio, &stream, &end))
            return false;
        output->append(buffer.data(), int(bytes));
        ended = ended || end;
        return true;
    };
    const int block = 256 * frameBytes;
    int offset = 0;
    do {
        const int n = std::min(block, input.size() - offset);
        const bool last = offset + n >= input.size();
        if (!node.push(input.constData() + offset, uint32_t(n), true, 0, last))
            return false;
        offset += n;
        if (!pullReady())
            return false;
    } while (offset < input.size());
    QElapsedTimer watchdog;
    watchdog.start();
    while (!ended && watchdog.elapsed() < watchdogMs) {
        if (!pullReady())
            return false;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ended;
}

// A delaying unit that notes the threads that ask for its latency.
class WatchedDelayUnit : public DelayUnit
{
public:
    explicit WatchedDelayUnit(int frames) : DelayUnit(frames) {}
    double latency() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        askers.insert(std::this_thread::get_id());
        return DelayUnit::latency();
    }
    std::mutex mutex;
    std::set<std::thread::id> askers;
};

// A delaying unit whose latency is timed in the background, as a neural unit's network:
// latency() waits until the test releases it, and isLatencyKnown() says so meanwhile.
class TimedDelayUnit : public DelayUnit
{
public:
    explicit TimedDelayUnit(int frames) : DelayUnit(frames) {}
    bool isLatencyKnown() override { return known.load(); }
    double latency() override
    {
        ++asked;
        while (!known.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return DelayUnit::latency();
    }
    std::atomic<bool> known{false};
    std::atomic<int> asked{0};
};

class RefusingUnit : public PassThroughUnit
{
public:
    RefusingUnit() : PassThroughUnit(QStringLiteral("Gustwane")) {}
    int setFormat(QAudioFormat) override { return -1; }
};

} // namespace

class TestFilterAudioUnit : public QObject
{
    Q_OBJECT

private slots:
    void latencyIsHidden_data();
    void latencyIsHidden();
    void endArrivesHoweverLateTheEndMarkIs();
    void controlsAreDisabledWhileRunning();
    void unitThatRefusesTheFormatFailsSetFormat();
    void seekRestartsTheHeadDrop();
    void latencyIsAskedOnTheNodeThread();
    void nothingWaitsForALatencyBeingTimed();
};

void TestFilterAudioUnit::latencyIsHidden_data()
{
    QTest::addColumn<int>("delayFrames");
    QTest::addColumn<int>("inputFrames");
    for (int d : {1, 255, 256, 257, 24000})
        for (int n : {0, 1, 255, 256, 257, 10000, 23999, 48000})
            QTest::addRow("delay %d, %d frames", d, n) << d << n;
}

void TestFilterAudioUnit::latencyIsHidden()
{
    QFETCH(int, delayFrames);
    QFETCH(int, inputFrames);
    const int channels = 2;
    FilterAudioUnit node(new DelayUnit(delayFrames));
    QVERIFY(node.setFormat(FloatAudio::format(48000, channels)));
    QCOMPARE(node.latency(), delayFrames / 48000.0);
    node.endSeek(0);
    QVERIFY(node.start());
    const QByteArray input = FloatAudio::noise(inputFrames, channels, unsigned(delayFrames + inputFrames));
    QByteArray output;
    const bool ended = runThrough(node, input, channels * 4, &output, 20000);
    node.beginSeek();
    node.stop();
    QVERIFY(ended);
    QCOMPARE(output.size(), input.size());
    QVERIFY(output == input);
    QCOMPARE(node.position(), int64_t(inputFrames + delayFrames));
}

void TestFilterAudioUnit::endArrivesHoweverLateTheEndMarkIs()
{
    // The end mark comes after the last block, after a random pause; in every other run
    // only once the last frames have been pulled. So the pulls take the last frames
    // before, while or after the node marks its own end, and in every other run the
    // node marks it only after the last frames are gone.
    FilterAudioUnit node(new DelayUnit(0));
    QVERIFY(node.setFormat(FloatAudio::format(48000, 1)));
    node.endSeek(0);
    QVERIFY(node.start());
    std::mt19937 gen(7);
    std::vector<char> buffer(1 << 16);
    for (int run = 0; run < 200; ++run) {
        node.beginSeek();
        node.endSeek(0);
        // Whole blocks leave the node before the end mark; a partial one waits for it.
        const int frames = run % 2 == 0 ? 256 * int(1 + gen() % 3) : 1 + int(gen() % 600);
        const QByteArray input = FloatAudio::noise(frames, 1, unsigned(run));
        QVERIFY(node.push(input.constData(), uint32_t(input.size()), true, 0, false));
        QByteArray output;
        bool ended = false;
        QElapsedTimer watchdog;
        watchdog.start();
        auto pullOnce = [&] {
            uint32_t bytes = 0;
            bool isAudio = false;
            int stream = -1;
            const bool ok = node.pull(buffer.data(), uint32_t(buffer.size()), &bytes, &isAudio,
                                      &stream, &ended);
            output.append(buffer.data(), int(bytes));
            std::this_thread::sleep_for(std::chrono::microseconds(gen() % 500));
            return ok;
        };
        if (run % 2 == 0)
            while (output.size() < input.size() && watchdog.elapsed() < 5000)
                QVERIFY(pullOnce());
        std::this_thread::sleep_for(std::chrono::microseconds(gen() % 3000));
        QVERIFY(node.push(nullptr, 0, true, 0, true));
        while (!ended && watchdog.elapsed() < 5000)
            QVERIFY(pullOnce());
        QVERIFY2(ended, qPrintable(QStringLiteral("run %1 never ended").arg(run)));
        QVERIFY(output == input);
    }
    node.beginSeek();
    node.stop();
}

void TestFilterAudioUnit::controlsAreDisabledWhileRunning()
{
    auto *unit = new PassThroughUnit(QStringLiteral("Gustwane"));
    FilterAudioUnit node(unit);
    QVERIFY(node.setFormat(FloatAudio::format(44100, 2)));
    QVERIFY(unit->controlsEnabled());
    node.start();
    QVERIFY(!unit->controlsEnabled());
    node.pause();
    QVERIFY(unit->controlsEnabled());
    node.start();
    QVERIFY(!unit->controlsEnabled());
    node.beginSeek();
    node.stop();
    QVERIFY(unit->controlsEnabled());
    node.endSeek(0);
}

void TestFilterAudioUnit::unitThatRefusesTheFormatFailsSetFormat()
{
    FilterAudioUnit node(new RefusingUnit);
    QVERIFY(!node.setFormat(FloatAudio::format(48000, 2)));
}

void TestFilterAudioUnit::seekRestartsTheHeadDrop()
{
    // After a seek the unit's delay line holds old audio; the node still drops exactly
    // the latency again, so the output after the seek is as long as its input.
    FilterAudioUnit node(new DelayUnit(300));
    QVERIFY(node.setFormat(FloatAudio::format(48000, 1)));
    node.endSeek(0);
    node.start();
    QByteArray first;
    QVERIFY(runThrough(node, FloatAudio::noise(1000, 1, 1), 4, &first, 10000));
    node.beginSeek();
    node.endSeek(96000);
    QCOMPARE(node.position(), int64_t(96000));
    QByteArray second;
    const QByteArray input = FloatAudio::noise(700, 1, 2);
    QVERIFY(runThrough(node, input, 4, &second, 10000));
    node.beginSeek();
    node.stop();
    QVERIFY(second == input);
    QCOMPARE(node.position(), int64_t(96000 + 700 + 300));
}

void TestFilterAudioUnit::latencyIsAskedOnTheNodeThread()
{
    // A neural unit may still be timing its network when the graph is built or sought:
    // the controlling thread must never wait for it, and the delay is still hidden.
    auto *unit = new WatchedDelayUnit(1000);
    FilterAudioUnit node(unit);
    QVERIFY(node.setFormat(FloatAudio::format(48000, 2)));
    node.endSeek(0);
    node.beginSeek();
    node.endSeek(0);
    QVERIFY(node.start());
    const QByteArray input = FloatAudio::noise(3000, 2, 5);
    QByteArray output;
    QVERIFY(runThrough(node, input, 8, &output, 20000));
    node.beginSeek();
    node.stop();
    QVERIFY(output == input);
    std::lock_guard<std::mutex> lock(unit->mutex);
    QVERIFY(!unit->askers.empty());
    QVERIFY(!unit->askers.count(std::this_thread::get_id()));
}

void TestFilterAudioUnit::nothingWaitsForALatencyBeingTimed()
{
    // While the unit times its latency, the node renders nothing and asks nothing, so
    // seeking and stopping on the controlling thread go through at once; a call that
    // waited would last until the watchdog gives the latency, 20 s on.
    auto *unit = new TimedDelayUnit(1000);
    FilterAudioUnit node(unit);
    QVERIFY(node.setFormat(FloatAudio::format(48000, 2)));
    std::atomic<bool> done{false};
    std::atomic<bool> released{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 20000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        released = !done;
        unit->known = true;
    });
    node.endSeek(0);
    QVERIFY(node.start());
    const QByteArray input = FloatAudio::noise(3000, 2, 5);
    QVERIFY(node.push(input.constData(), uint32_t(input.size()), true, 0, true));
    for (int round = 0; round < 3; ++round) {
        QTest::qWait(30);
        node.beginSeek();
        node.endSeek(0);
    }
    QCOMPARE(node.currentLatency(), 0.0);
    node.beginSeek();
    node.stop();
    node.endSeek(0);
    const bool waited = released.load();
    const int asked = unit->asked.load();
    done = true;
    watchdog.join();
    QVERIFY2(!waited, "a call on the controlling thread waited for the latency");
    QCOMPARE(asked, 0);

    // Once it is known, the node hides it as ever.
    QCOMPARE(node.currentLatency(), 1000 / 48000.0);
    QVERIFY(node.start());
    QByteArray output;
    QVERIFY(runThrough(node, input, 8, &output, 20000));
    node.beginSeek();
    node.stop();
    QVERIFY(output == input);
}

QTEST_GUILESS_MAIN(TestFilterAudioUnit)
#include "tst_filteraudiounit.moc"
