#include "engine/basenode.h"
#include "engine/noderingbuffer.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>

namespace {

// A node whose thread step is supplied by the test.
class StepNode : public BaseNode
{
public:
    explicit StepNode(std::function<bool(StepNode &)> step) : step_(std::move(step)) {}
    ~StepNode() override { shutdown({&ring}); }

    bool seek(double) override { return false; }
    bool push(const void *, uint32_t, bool, int, bool) override { return false; }
    bool pull(void *, uint32_t, uint32_t *, bool *, int *, bool *) override { return false; }
    int64_t position() override { return 0; }
    int64_t duration() override { return 0; }
    double latency() override { return 0.0; }
    bool process() override
    {
        ++steps;
        return step_(*this);
    }
    using BaseNode::pollAgainIn;

    std::atomic<int> steps{0};
    NodeRingBuffer ring{16};

private:
    std::function<bool(StepNode &)> step_;
};

} // namespace

class TestBaseNode : public QObject
{
    Q_OBJECT

private slots:
    void idleStepCosts_data();
    void idleStepCosts();
    void stateChangeWakesIdleThread();
    void startOnPausedNodeKeepsOneThread();
    void stopOnStoppedNodeReturnsAtOnce();
    void interruptedNodeIdles();
    void releaseWhileBlockedInEndlessWait();
    void invalidFormatKeepsOldOne();
};

void TestBaseNode::idleStepCosts_data()
{
    QTest::addColumn<int>("pollMs");
    QTest::addColumn<int>("minSteps");
    QTest::addColumn<int>("maxSteps");

    // Over one second. Nothing notifies the node, so an idle step sleeps until the safety
    // net (Wakeup::SafetyMs, 500 ms); a step that waits for time asks for its own poll. The floors are low
    // because a loaded machine stretches every sleep; the ceilings are the fault (a busy
    // loop, or a poll where none was asked for).
    QTest::addRow("an idle step sleeps until woken") << 0 << 1 << 4;
    QTest::addRow("a step waiting for time polls as asked") << 10 << 30 << 102;
}

void TestBaseNode::idleStepCosts()
{
    QFETCH(int, pollMs);
    QFETCH(int, minSteps);
    QFETCH(int, maxSteps);
    StepNode node([pollMs](StepNode &n) {
        if (pollMs > 0)
            n.pollAgainIn(pollMs);
        return false;
    });
    node.start();
    QTest::qWait(1000);
    node.stop();
    QVERIFY2(node.steps >= minSteps && node.steps <= maxSteps,
             qPrintable(QString::number(node.steps)));
}

// Play and pause reach a sleeping node thread at once, not at its next safety wake.
void TestBaseNode::stateChangeWakesIdleThread()
{
    StepNode node([](StepNode &) { return false; });
    node.pause();
    QTRY_VERIFY(node.steps > 0);
    QTest::qWait(50);
    const int before = node.steps;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 20; ++i) {
        if (i % 2)
            node.pause();
        else
            node.start();
        QTest::qWait(20);
    }
    const qint64 ms = t.elapsed();
    const int woken = node.steps - before;
    node.stop();
    // The safety net alone would give one step per 500 ms; each change is one more step
    // unless a loaded machine lets two changes pass before the thread runs.
    QVERIFY2(woken >= 10 + int(ms / Wakeup::SafetyMs) / 2,
             qPrintable(QStringLiteral("%1 steps in %2 ms").arg(woken).arg(ms)));
}

void TestBaseNode::startOnPausedNodeKeepsOneThread()
{
    StepNode node([](StepNode &) { return false; });
    // QThread::started is emitted on the new thread: count it there.
    std::atomic<int> started{0};
    connect(&node, &QThread::started, this, [&] { ++started; }, Qt::DirectConnection);
    QVERIFY(node.pause());
    QCOMPARE(node.state(), int(BaseNode::Paused));
    QTRY_COMPARE(started.load(), 1);
    QVERIFY(node.start());
    QCOMPARE(node.state(), int(BaseNode::Running));
    QTest::qWait(50);
    QCOMPARE(started.load(), 1);
    QVERIFY(node.isRunning());
    node.stop();
    QCOMPARE(node.state(), int(BaseNode::Stopped));
    QVERIFY(!node.isRunning());
}

void TestBaseNode::stopOnStoppedNodeReturnsAtOnce()
{
    StepNode node([](StepNode &) { return false; });
    QElapsedTimer t;
    t.start();
    node.stop();
    QVERIFY(t.elapsed() < 50); // no wait for a thread that does not exist
    QCOMPARE(node.state(), int(BaseNode::Stopped));
}

void TestBaseNode::interruptedNodeIdles()
{
    StepNode node([](StepNode &) { return true; });
    node.beginSeek();
    node.start();
    QTest::qWait(100);
    QCOMPARE(node.steps.load(), 0);
    QVERIFY(node.isInterrupted());
    node.endSeek(4800);
    QCOMPARE(node.seekPosition(), int64_t(4800));
    QVERIFY(!node.isInterrupted());
    QVERIFY(!node.hasFinished());
    QTRY_VERIFY(node.steps > 0);
    node.stop();
}

void TestBaseNode::releaseWhileBlockedInEndlessWait()
{
    std::atomic<bool> blocked{false};
    auto *node = new StepNode([&](StepNode &n) {
        const char bytes[8] = {};
        blocked = n.ring.freeSpace() < 8;
        return n.ring.write(bytes, 8, -1);
    });
    node->start();
    QTRY_VERIFY(blocked.load());
    QTest::qWait(50);
    QElapsedTimer t;
    t.start();
    delete node;
    QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed()) + " ms")); // a hang is the fault
}

void TestBaseNode::invalidFormatKeepsOldOne()
{
    StepNode node([](StepNode &) { return false; });
    QAudioFormat f;
    f.setSampleRate(48000);
    f.setChannelCount(2);
    f.setSampleSize(32);
    f.setSampleType(QAudioFormat::Float);
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setByteOrder(QAudioFormat::LittleEndian);
    QVERIFY(node.setFormat(f));
    QVERIFY(node.lastError().isEmpty());
    QVERIFY(!node.setFormat(QAudioFormat()));
    QCOMPARE(node.lastError(), QStringLiteral("Unsupported audio format."));
    QCOMPARE(node.format(), f);
}

QTEST_GUILESS_MAIN(TestBaseNode)
#include "tst_basenode.moc"
