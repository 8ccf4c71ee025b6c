/*
 * Exercises two ring buffers side by side. RingBuffer is driven by allocate, write, readFront and
 * skip, and has an overwrite mode that takes a mutex. NodeRingBuffer is driven by write, peek and
 * consume, and carries abort and end-of-stream flags. The pattern helper makes each byte follow
 * from its stream position, so a lost, doubled or reordered byte shows in the comparisons.
 * Time-outs count seconds for RingBuffer and milliseconds for NodeRingBuffer, as the time-out rows
 * show. The stress test runs writer and reader threads on both classes at once and stops them by
 * abort or by a flag.
 */
#include "engine/noderingbuffer.h"
#include "engine/ringbuffer.h"
#include "common/capturestdout.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

// Byte i is (start + i) modulo 256, so pattern(second, first) continues pattern(first), and the
// two together equal pattern(first + second). For example, pattern(3, 254) gives 0xFE, 0xFF, 0x00.
QByteArray pattern(int n, int start = 0)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((start + i) & 0xff);
    return b;
}

} // namespace

class TestRingBuffer : public QObject
{
    Q_OBJECT

private slots:
    void fifo_data();
    void fifo();
    void overwrite_data();
    void overwrite();
    void overwriteNeedsMutex();
    void peek_data();
    void peek();
    void timeouts_data();
    void timeouts();
    void readFrontMessage();
    void abortReleasesBlockedWriter();
    void flagLifetimes();
    void consumeOnAbort();
    void stress();
};

// Both classes: write `first`, consume `consumed`, write `second`; the readable bytes
// must be the tail of the stream and the counts must follow the invariants.
void TestRingBuffer::fifo_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("consumed");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("secondFits");

    QTest::addRow("exact capacity fill sets full") << 16 << 16 << 0 << 0 << true;
    QTest::addRow("one byte short of full") << 16 << 15 << 0 << 0 << true;
    // Capacity 16, write 12, consume 10, write 12: the write position passes the end and lands at
    // 8, leaving 14 bytes held, which are stream bytes 10 to 23.
    QTest::addRow("wrap-around across the end") << 16 << 12 << 10 << 12 << true;
    QTest::addRow("wrap-around to exactly full") << 16 << 12 << 12 << 16 << true;
    // With 10 bytes held only 6 are free, so the 7-byte write must fail as a whole and leave the
    // count at 10.
    QTest::addRow("write larger than the free space fails") << 16 << 10 << 0 << 7 << false;
    QTest::addRow("write larger than the capacity fails") << 16 << 0 << 0 << 17 << false;
    QTest::addRow("odd capacity, many wraps") << 7 << 5 << 4 << 6 << true;
}

void TestRingBuffer::fifo()
{
    QFETCH(int, capacity);
    QFETCH(int, first);
    QFETCH(int, consumed);
    QFETCH(int, second);
    QFETCH(bool, secondFits);

    RingBuffer ring;
    // Both buffers get the same capacity, so every count and byte checked below must agree between
    // them.
    QVERIFY(ring.allocate(capacity));
    NodeRingBuffer node(capacity);

    const QByteArray a = pattern(first);
    const QByteArray b = pattern(second, first);
    QVERIFY(ring.write(a.constData(), first, 0));
    QVERIFY(node.write(a.constData(), first, 0));
    // This runs even when consumed is 0, so both classes must accept a zero-length consume and
    // report success.
    QVERIFY(ring.skip(consumed, 0));
    QVERIFY(node.consume(consumed, 0));
    // A second write that does not fit must be refused without storing any part of it; the
    // expected stream below relies on this.
    QCOMPARE(ring.write(b.constData(), second, 0), secondFits);
    QCOMPARE(node.write(b.constData(), second, 0), secondFits);

    // The expected content is everything written minus the consumed prefix. A refused second write
    // adds nothing.
    const QByteArray stream = pattern(first + (secondFits ? second : 0)).mid(consumed);
    const uint32_t held = uint32_t(stream.size());
    QCOMPARE(ring.available(), held);
    QCOMPARE(ring.freeSpace(), uint32_t(capacity) - held);
    QCOMPARE(node.available(), held);
    QCOMPARE(node.freeSpace(), uint32_t(capacity) - held);
    QCOMPARE(ring.isFull(), held == uint32_t(capacity));
    // Positions must stay below the capacity, so they wrap rather than grow, even after a write
    // that ends exactly at the end.
    QVERIFY(ring.readPosition() < uint32_t(capacity));
    QVERIFY(ring.writePosition() < uint32_t(capacity));

    QByteArray got(int(held), 0);
    QVERIFY(ring.readFront(got.data(), held, 0));
    QCOMPARE(got, stream);
    uint32_t bytes = 0;
    // end starts as true so that the later check for false proves peek wrote it.
    bool end = true;
    got.fill(0);
    QVERIFY(node.peek(got.data(), held, 0, nullptr, &bytes, &end));
    QCOMPARE(bytes, held);
    // Without an end mark, peek must report end as false even when it returns every byte held.
    QCOMPARE(end, false);
    QCOMPARE(got, stream);
}

void TestRingBuffer::overwrite_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("written");
    QTest::addColumn<QByteArray>("expected");

    // Old bytes are 0..held-1, new bytes start at 100.
    auto old = [](int from, int to) { QByteArray b; for (int i = from; i < to; ++i) b += char(i); return b; };
    auto fresh = [](int n) { QByteArray b; for (int i = 0; i < n; ++i) b += char(100 + i); return b; };
    // Sixteen old bytes plus ten new exceed the capacity by ten, so the ten oldest, bytes 0 to 9,
    // are dropped.
    QTest::addRow("full ring, write 10: six newest old bytes then the ten new")
        << 16 << 10 << old(10, 16) + fresh(10);
    QTest::addRow("room left: nothing dropped") << 4 << 10 << old(0, 4) + fresh(10);
    // 12 + 8 = 20, four over the capacity, so old bytes 0 to 3 are dropped.
    QTest::addRow("partly full, write past the room") << 12 << 8 << old(4, 12) + fresh(8);
    // Only the last 16 of the 40 new bytes survive, and no old byte remains.
    QTest::addRow("write larger than the capacity keeps its newest bytes")
        << 16 << 40 << fresh(40).right(16);
    QTest::addRow("write of exactly the capacity") << 5 << 16 << fresh(16);
}

void TestRingBuffer::overwrite()
{
    QFETCH(int, held);
    QFETCH(int, written);
    QFETCH(QByteArray, expected);

    std::mutex m;
    RingBuffer ring;
    // The second argument selects the overwriting behaviour these rows expect. Every call below
    // then passes the mutex.
    QVERIFY(ring.allocate(16, true));
    QByteArray old;
    for (int i = 0; i < held; ++i)
        old += char(i);
    QVERIFY(ring.write(old.constData(), uint32_t(old.size()), 0, &m));
    QByteArray fresh;
    for (int i = 0; i < written; ++i)
        fresh += char(100 + i);
    QVERIFY(ring.write(fresh.constData(), uint32_t(fresh.size()), 0, &m));

    QCOMPARE(ring.available(&m), uint32_t(expected.size()));
    QByteArray got(expected.size(), 0);
    QVERIFY(ring.readFront(got.data(), uint32_t(got.size()), 0, &m));
    QCOMPARE(got, expected);
    QVERIFY(ring.readPosition() < 16 && ring.writePosition() < 16);
}

void TestRingBuffer::overwriteNeedsMutex()
{
#ifdef QT_NO_DEBUG
    RingBuffer ring;
    ring.allocate(16, true);
    const char bytes[4] = {1, 2, 3, 4};
    // Without a mutex, an overwriting write is refused and leaves the ring empty.
    QVERIFY(!ring.write(bytes, 4, 0, nullptr));
    QCOMPARE(ring.available(), 0u);
#else
    QSKIP("asserts in debug builds");
#endif
}

void TestRingBuffer::peek_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("endMark");
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("end");

    // Asking for more than is held succeeds once the end mark is set: the 40 held bytes come back,
    // and end is true because nothing will follow.
    QTest::addRow("100 of 40 with the end mark") << 40 << true << 100 << true << 40 << true;
    QTest::addRow("100 of 140") << 140 << false << 100 << true << 100 << false;
    // End is reported only when the peek reaches the last held byte. Here 40 bytes remain behind
    // the 100 returned.
    QTest::addRow("100 of 140 with the end mark: not the last bytes")
        << 140 << true << 100 << true << 100 << false;
    QTest::addRow("exactly what is left with the end mark") << 40 << true << 40 << true << 40 << true;
    // Without the end mark, a short buffer is a failure. With time-out 0 it fails at once and
    // reports no bytes.
    QTest::addRow("100 of 40 without end mark, time-out 0") << 40 << false << 100 << false << 0 << false;
    QTest::addRow("empty with the end mark") << 0 << true << 10 << true << 0 << true;
}

void TestRingBuffer::peek()
{
    QFETCH(int, held);
    QFETCH(bool, endMark);
    QFETCH(int, asked);

    NodeRingBuffer ring(256);
    const QByteArray data = pattern(held);
    QVERIFY(ring.write(data.constData(), uint32_t(held), 0));
    if (endMark)
        ring.setEndOfStream();

    QByteArray got(asked, 0);
    // bytes starts at 99, which no row expects, so its check proves peek wrote the count.
    uint32_t bytes = 99;
    bool end = !endMark;
    QElapsedTimer t;
    t.start();
    QTEST(ring.peek(got.data(), uint32_t(asked), 0, nullptr, &bytes, &end), "ok");
    QVERIFY2(t.elapsed() < 200, "a time-out of 0 tests once");
    QTEST(int(bytes), "bytes");
    QTEST(end, "end");
    QCOMPARE(got.left(int(bytes)), data.left(int(bytes)));
    QCOMPARE(ring.available(), uint32_t(held)); // peek never consumes
}

void TestRingBuffer::timeouts_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    // Lower bounds follow from the poll counts. Upper bounds only catch a wait that never
    // ends: on a loaded machine every 1 ms sleep can last several milliseconds.
    QTest::addRow("RingBuffer readFront, 0 s: one test and one 1 ms sleep") << "readFront" << 0 << 1 << 500;
    QTest::addRow("RingBuffer readFront, 3 s") << "readFront" << 3 << 3000 << 30000;
    QTest::addRow("RingBuffer write into a full ring, 0 s") << "write" << 0 << 1 << 500;
    QTest::addRow("NodeRingBuffer write, 0 ms: no sleep") << "nodeWrite" << 0 << 0 << 200;
    QTest::addRow("NodeRingBuffer write, 10 ms: one sleep") << "nodeWrite" << 10 << 10 << 500;
    QTest::addRow("NodeRingBuffer peek, 10 ms") << "nodePeek" << 10 << 10 << 500;
    QTest::addRow("NodeRingBuffer consume, 20 ms in 1 ms steps") << "nodeConsume" << 20 << 20 << 1000;
}

void TestRingBuffer::timeouts()
{
    QFETCH(QString, op);
    QFETCH(int, timeout);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    // In the fixture, ring is full, empty holds nothing, node is empty for the peek and consume
    // cases, and nodeFull is full for the node write case. Each chosen operation must therefore
    // wait and then fail.
    RingBuffer ring;
    ring.allocate(16);
    NodeRingBuffer node(16);
    char buf[32] = {};
    QVERIFY(ring.write(buf, 16, 0));
    RingBuffer empty;
    empty.allocate(16);
    NodeRingBuffer nodeFull(16);
    QVERIFY(nodeFull.write(buf, 16, 0));

    QElapsedTimer t;
    t.start();
    bool ok = true;
    // readFront prints a message when it finds the ring empty, as readFrontMessage checks, so it
    // is captured here to keep the test output quiet.
    if (op == "readFront")
        captureStderr([&] { ok = empty.readFront(buf, 4, timeout); });
    else if (op == "write")
        ok = ring.write(buf, 4, timeout);
    else if (op == "nodeWrite")
        ok = nodeFull.write(buf, 4, timeout);
    else if (op == "nodePeek")
        ok = node.peek(buf, 4, timeout, nullptr, nullptr, nullptr);
    else if (op == "nodeConsume")
        ok = node.consume(4, timeout);
    const qint64 ms = t.elapsed();
    QVERIFY(!ok);
    // The elapsed time is printed on failure, so a slow machine can be told apart from a wait that
    // never ended.
    QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QString::number(ms) + " ms"));
}

void TestRingBuffer::readFrontMessage()
{
    RingBuffer ring;
    ring.allocate(8);
    char buf[4];
    bool ok = true;
    // Standard error only: a tool's standard output may be carrying audio.
    QByteArray printed;
    // Standard output is captured around the standard-error capture, to prove the message goes
    // only to standard error.
    const QByteArray out = captureStdout([&] {
        printed = captureStderr([&] { ok = ring.readFront(buf, 4, 0); });
    });
    QVERIFY(!ok);
    QCOMPARE(printed, QByteArray("readFront - buffer is empty\n"));
    QCOMPARE(out, QByteArray());
    // skip() fails silently.
    QCOMPARE(captureStderr([&] { ok = ring.skip(4, 0); }), QByteArray());
    QVERIFY(!ok);
    // Without storage nothing waits and nothing is printed.
    RingBuffer none;
    QCOMPARE(captureStderr([&] { ok = none.readFront(buf, 4, 3); }), QByteArray());
    QVERIFY(!ok);
}

void TestRingBuffer::abortReleasesBlockedWriter()
{
    NodeRingBuffer ring(16);
    char buf[16] = {};
    // This fills the ring. With space available, the unlimited wait returns at once.
    QVERIFY(ring.write(buf, 16, -1));

    // -1 marks a writer that has not returned yet.
    std::atomic<qint64> releasedAfter{-1};
    QElapsedTimer t;
    std::atomic<bool> result{true};
    std::thread writer([&] {
        result = ring.write(buf, 4, -1);
        releasedAfter = t.elapsed();
    });
    // Gives the writer time to reach its blocked write before the check that it is still waiting.
    QTest::qWait(100);
    QCOMPARE(releasedAfter.load(), qint64(-1)); // still blocked
    // The timer starts just before abort, so releasedAfter is measured from the abort.
    t.start();
    ring.abort();
    writer.join();
    QVERIFY(!result);
    // The writer waits without limit, so its return is the abort's doing. How soon (one
    // 10 ms poll step) is not tested: a loaded machine delays a poll by any amount.
    QVERIFY(releasedAfter >= 0);
}

void TestRingBuffer::flagLifetimes()
{
    NodeRingBuffer ring(32);
    char buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ring.write(buf, 8, 0);
    ring.setEndOfStream();
    ring.abort();

    // reset empties the ring and clears the end mark, but leaves the abort flag set.
    ring.reset();
    QVERIFY(ring.isAborted());
    QVERIFY(!ring.isEndOfStream());
    QCOMPARE(ring.available(), 0u);
    QVERIFY(!ring.write(buf, 8, 0)); // aborted rings refuse writes

    ring.setEndOfStream();
    // allocate changes the capacity and drops the end mark, but also keeps the abort flag.
    ring.allocate(64);
    QVERIFY(ring.isAborted());
    QVERIFY(!ring.isEndOfStream());
    QCOMPARE(ring.capacity(), 64u);

    ring.setEndOfStream();
    // Only clearFlags clears abort; after it, writes succeed again.
    ring.clearFlags();
    QVERIFY(!ring.isAborted());
    QVERIFY(!ring.isEndOfStream());
    QVERIFY(ring.write(buf, 8, 0));
}

void TestRingBuffer::consumeOnAbort()
{
    NodeRingBuffer ring(32);
    char buf[8] = {};
    ring.write(buf, 8, 0);
    ring.abort();
    // On an aborted ring, a consume of more than is held fails under a bounded time-out and keeps
    // the 8 bytes.
    QVERIFY(!ring.consume(16, 0)); // bounded time-out: fails
    QCOMPARE(ring.available(), 8u);
    // With no time limit the same call succeeds and drops the 8 bytes held, although 16 were asked
    // for.
    QVERIFY(ring.consume(16, -1)); // without limit: drops what is there
    QCOMPARE(ring.available(), 0u);

    NodeRingBuffer ended(32);
    ended.write(buf, 8, 0);
    ended.setEndOfStream();
    QVERIFY(ended.consume(16, 0)); // the end mark satisfies the wait
    QCOMPARE(ended.available(), 0u);
}

// Writer and reader threads pass a counter pattern in random chunk sizes; between rounds
// the ring is aborted, both sides give up, and the ring is reset. Run under
// ThreadSanitizer through test.sh --sanitize thread.
void TestRingBuffer::stress()
{
    NodeRingBuffer node(4096);
    RingBuffer ring;
    ring.allocate(4096);
    // A fixed seed makes each round's chunk sizes repeat from run to run.
    std::mt19937 seeds(1234);

    for (int round = 0; round < 8; ++round) {
        // Each thread builds its own generator from the round's seed (seed to seed + 3), so the
        // four threads draw independent sizes.
        const unsigned seed = seeds();
        std::atomic<bool> stopRing{false};
        std::atomic<bool> bad{false};
        std::atomic<uint64_t> nodeRead{0}, ringRead{0};

        // The node pair waits without limit and is stopped only by abort. The ring pair uses
        // time-out 0 and polls stopRing.
        std::thread nodeWriter([&, seed] {
            std::mt19937 rnd(seed);
            uint8_t chunk[1500];
            uint64_t n = 0;
            for (;;) {
                const uint32_t len = 1 + rnd() % sizeof chunk;
                for (uint32_t i = 0; i < len; ++i)
                    chunk[i] = uint8_t((n + i) * 7);
                if (!node.write(chunk, len, -1))
                    return;
                n += len;
            }
        });
        std::thread nodeReader([&, seed] {
            std::mt19937 rnd(seed + 1);
            uint8_t chunk[1500];
            uint64_t n = 0;
            for (;;) {
                uint32_t got = 0;
                bool end = false;
                // Asks for 1 to 1500 bytes and waits without limit; got reports how many bytes
                // actually came back.
                if (!node.peek(chunk, 1 + rnd() % sizeof chunk, -1, nullptr, &got, &end))
                    break;
                for (uint32_t i = 0; i < got; ++i)
                    if (chunk[i] != uint8_t((n + i) * 7))
                        bad = true;
                // Only a random part of what was peeked is consumed, 1 to got bytes. The next peek
                // must then return the unconsumed rest again, and the pattern check fails if peek
                // moved the read position.
                const uint32_t used = got ? 1 + rnd() % got : 0;
                n += used;
                nodeRead = n;
                // The isAborted check stops the reader even when consume succeeds after the abort,
                // since an unlimited consume on an aborted ring drops what is held.
                if (!node.consume(used, -1) || node.isAborted())
                    break;
            }
            nodeRead = n;
        });
        std::thread ringWriter([&, seed] {
            std::mt19937 rnd(seed + 2);
            uint8_t chunk[1500];
            uint64_t n = 0;
            while (!stopRing) {
                const uint32_t len = 1 + rnd() % sizeof chunk;
                for (uint32_t i = 0; i < len; ++i)
                    chunk[i] = uint8_t((n + i) * 13);
                // A refused write, such as one on a full ring, does not advance n. The next chunk
                // is therefore generated from the same position, and the stream stays continuous.
                if (ring.write(chunk, len, 0))
                    n += len;
            }
        });
        std::thread ringReader([&, seed] {
            std::mt19937 rnd(seed + 3);
            uint8_t chunk[1500];
            uint64_t n = 0;
            while (!stopRing) {
                // Reads at most what is available, so readFront never meets an empty ring and
                // never prints.
                const uint32_t got = std::min<uint32_t>(1 + rnd() % sizeof chunk, ring.available());
                if (got == 0) {
                    std::this_thread::yield();
                    continue;
                }
                ring.readFront(chunk, got, 0);
                for (uint32_t i = 0; i < got; ++i)
                    if (chunk[i] != uint8_t((n + i) * 13))
                        bad = true;
                // readFront leaves the bytes in place, so skip must remove them. Otherwise the
                // same bytes would be read again, and the count-based check would fail.
                ring.skip(got, 0);
                n += got;
                ringRead = n;
            }
            ringRead = n;
        });

        // Lets the four threads move data for a while before they are stopped.
        QTest::qWait(150);
        // On a loaded machine a reader may not have run yet: give both a chance to move data.
        for (int i = 0; i < 1000 && (nodeRead == 0 || ringRead == 0); ++i)
            QTest::qWait(10);
        // abort wakes the node pair from their unlimited waits, while stopRing ends the ring
        // pair's loops.
        node.abort();
        stopRing = true;
        nodeWriter.join();
        nodeReader.join();
        ringWriter.join();
        ringReader.join();
        QVERIFY2(!bad, qPrintable(QStringLiteral("corrupt stream in round %1").arg(round)));
        QVERIFY(nodeRead > 0);
        QVERIFY(ringRead > 0);
        // reset keeps the abort flag, so clearFlags is needed as well. Without it, the next
        // round's node writer would be refused at once.
        node.reset();
        node.clearFlags();
        ring.clear();
    }
}

QTEST_GUILESS_MAIN(TestRingBuffer)
#include "tst_ringbuffer.moc"
