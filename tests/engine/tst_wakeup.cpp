#include "engine/wakeup.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>

// The Wakeup never loses a notify: a change published after the waiter read the epoch
// ends its wait at once, however the two threads interleave.
class TestWakeup : public QObject
{
    Q_OBJECT

private slots:
    void pingPongLosesNoWake_data();
    void pingPongLosesNoWake();
    void waitForHonoursItsTimeOut_data();
    void waitForHonoursItsTimeOut();
};

void TestWakeup::pingPongLosesNoWake_data()
{
    QTest::addColumn<bool>("spinBeforeNotify");
    // With and without a moment between the change and its notify, so that the
    // waiter is caught both before and inside its sleep.
    QTest::addRow("notify right after the change") << false;
    QTest::addRow("notify a moment after the change") << true;
}

// Two threads hand a counter back and forth 20000 times, each sleeping on the Wakeup
// whenever it is not its turn. Each sleep has a 30 s limit: a lost notify shows as a
// sleep that runs out instead of a change.
void TestWakeup::pingPongLosesNoWake()
{
    QFETCH(bool, spinBeforeNotify);
    Wakeup wakeup;
    std::atomic<int> turn{0};
    std::atomic<int> lost{0};
    constexpr int rounds = 20000;
    auto player = [&](int parity) {
        for (int i = parity; i < 2 * rounds; i += 2) {
            for (;;) {
                const uint64_t seen = wakeup.epoch();
                if (turn.load() == i)
                    break;
                if (!wakeup.waitChange(seen, std::chrono::seconds(30))) {
                    ++lost;
                    return;
                }
            }
            turn.store(i + 1);
            if (spinBeforeNotify)
                for (volatile int k = 0; k < 200; ++k) {
                }
            wakeup.notify();
        }
    };
    std::thread a(player, 0);
    std::thread b(player, 1);
    a.join();
    b.join();
    QCOMPARE(lost.load(), 0);
    QCOMPARE(turn.load(), 2 * rounds);
}

void TestWakeup::waitForHonoursItsTimeOut_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("minTests");
    QTest::addRow("0 ms tests once") << 0 << 1;
    QTest::addRow("30 ms tests before and after its sleep") << 30 << 2;
    QTest::addRow("a time-out above the safety net tests at each of its wakes")
        << Wakeup::SafetyMs + 100 << 3;
}

// Nothing notifies: the wait tests at its start, at each safety wake and at its deadline,
// and ends no earlier than the time-out (the upper bound only catches a wait without end).
void TestWakeup::waitForHonoursItsTimeOut()
{
    QFETCH(int, timeoutMs);
    QFETCH(int, minTests);
    Wakeup wakeup;
    int tests = 0;
    QElapsedTimer t;
    t.start();
    QVERIFY(!wakeup.waitFor(timeoutMs, [&] {
        ++tests;
        return false;
    }));
    const qint64 ms = t.elapsed();
    QVERIFY2(ms >= timeoutMs && ms < timeoutMs + 5000, qPrintable(QString::number(ms)));
    QVERIFY2(tests >= minTests && tests <= minTests + 2, qPrintable(QString::number(tests)));
}

QTEST_GUILESS_MAIN(TestWakeup)
#include "tst_wakeup.moc"
