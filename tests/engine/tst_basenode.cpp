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
    void idleStepCostsTenMilliseconds();
    void startOnPausedNodeKeepsOneThread();
    void stopOnStoppedNodeReturnsAtOnce();
    void interruptedNodeIdles();
    void releaseWhileBlockedInEndlessWait();
    void invalidFormatKeepsOldOne();
};

void TestBaseNode::idleStepCostsTenMilliseconds()
{
    StepNode node([](StepNode &) { return false; });
    node.start();
    QTest::qWait(1000);
    node.stop();
    // One 10 ms sleep per idle pass: about 100 steps a second, never more; a loaded
    // machine stretches the sleeps, hence the low floor.
    QVERIFY2(node.steps >= 30 && node.steps <= 102, qPrintable(QString::number(node.steps)));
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
