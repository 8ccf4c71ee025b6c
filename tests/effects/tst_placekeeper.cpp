// The render's end of a unit's rings: a write or read that gives up keeps the stream's
// place, so that what follows is exactly as late as before.
#include "effects/placekeeper.h"

#include <QtTest>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kCapacity = 8; // samples

std::vector<float> counting(float first, int n)
{
    std::vector<float> x(static_cast<size_t>(n));
    std::iota(x.begin(), x.end(), first);
    return x;
}

std::vector<float> take(RingBuffer &ring, uint32_t n)
{
    std::vector<float> x(n);
    if (!ring.readFront(x.data(), n * 4, 0) || !ring.skip(n * 4, 0))
        return {};
    return x;
}

void put(RingBuffer &ring, const std::vector<float> &x)
{
    ring.write(x.data(), uint32_t(x.size() * 4), 0);
}

} // namespace

class TestPlaceKeeper : public QObject
{
    Q_OBJECT

private slots:
    void feedMakesUpWithSilence();
    void feedSettlesMoreThanTheRingHolds();
    void drainDropsTheLateSamples();
    void drainSettlesMoreThanTheRingHolds_data();
    void drainSettlesMoreThanTheRingHolds();
    void stopEndsAnUnlimitedWait();
};

void TestPlaceKeeper::feedMakesUpWithSilence()
{
    RingBuffer ring;
    ring.allocate(kCapacity * 4);
    PlaceKeeper place;
    const std::atomic<bool> stop{false};
    QVERIFY(place.feed(ring, counting(1, 8).data(), 8, 0, nullptr, stop));
    // Full: the block is given up and owed.
    QVERIFY(!place.feed(ring, counting(9, 2).data(), 2, 0, nullptr, stop));
    QCOMPARE(place.owed(), int64_t(2));
    QCOMPARE(take(ring, 4), counting(1, 4));
    // Silence stands where the given-up block was, then the next block follows.
    QVERIFY(place.feed(ring, counting(11, 2).data(), 2, 0, nullptr, stop));
    QCOMPARE(place.owed(), int64_t(0));
    QCOMPARE(take(ring, 8), (std::vector<float>{5, 6, 7, 8, 0, 0, 11, 12}));
}

void TestPlaceKeeper::feedSettlesMoreThanTheRingHolds()
{
    // A long stall can owe more than the ring holds: the silence then goes in as room
    // comes, and the block after it once all of it is in.
    RingBuffer ring;
    ring.allocate(kCapacity * 4);
    PlaceKeeper place;
    const std::atomic<bool> stop{false};
    QVERIFY(place.feed(ring, counting(1, 8).data(), 8, 0, nullptr, stop));
    for (int i = 0; i < 3; ++i)
        QVERIFY(!place.feed(ring, counting(100, 4).data(), 4, 0, nullptr, stop));
    QCOMPARE(place.owed(), int64_t(12));

    std::vector<float> seen;
    std::thread reader([&] {
        while (seen.size() < 8 + 12 + 3) {
            const uint32_t n = std::min<uint32_t>(3, ring.available() / 4);
            if (n == 0) {
                std::this_thread::yield();
                continue;
            }
            const std::vector<float> x = take(ring, n);
            seen.insert(seen.end(), x.begin(), x.end());
        }
    });
    const bool fed = place.feed(ring, counting(21, 3).data(), 3, -1, nullptr, stop);
    reader.join();
    QVERIFY(fed);
    std::vector<float> expected = counting(1, 8);
    expected.insert(expected.end(), 12, 0.0f);
    expected.insert(expected.end(), {21, 22, 23});
    QCOMPARE(seen, expected);
}

void TestPlaceKeeper::drainDropsTheLateSamples()
{
    RingBuffer ring;
    ring.allocate(kCapacity * 4);
    PlaceKeeper place;
    const std::atomic<bool> stop{false};
    std::vector<float> out(2, 7.0f);
    // Nothing there: silence now, and the two samples are owed.
    QVERIFY(!place.drain(ring, out.data(), 2, 0, nullptr, stop));
    QCOMPARE(out, std::vector<float>(2, 0.0f));
    QCOMPARE(place.owed(), int64_t(2));
    put(ring, counting(1, 5));
    // Samples 1 and 2 were the silent ones: the next read is 3 and 4.
    QVERIFY(place.drain(ring, out.data(), 2, 0, nullptr, stop));
    QCOMPARE(out, (std::vector<float>{3, 4}));
    QCOMPARE(place.owed(), int64_t(0));
    QVERIFY(place.drain(ring, out.data(), 1, 0, nullptr, stop));
    QCOMPARE(out[0], 5.0f);
}

void TestPlaceKeeper::drainSettlesMoreThanTheRingHolds_data()
{
    QTest::addColumn<int>("chunk");
    QTest::addRow("one sample at a time") << 1;
    // As a worker writes its hops: the ring is never full, so the debt is settled as the
    // pieces come, not once the ring holds all of it.
    QTest::addRow("three at a time, never filling the ring") << 3;
}

void TestPlaceKeeper::drainSettlesMoreThanTheRingHolds()
{
    QFETCH(int, chunk);
    RingBuffer ring;
    ring.allocate(kCapacity * 4);
    PlaceKeeper place;
    const std::atomic<bool> stop{false};
    std::vector<float> out(4);
    for (int i = 0; i < 3; ++i)
        QVERIFY(!place.drain(ring, out.data(), 4, 0, nullptr, stop));
    QCOMPARE(place.owed(), int64_t(12));

    // The writer delivers 1, 2, ... as room comes; 1 to 12 stood for the silent reads.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int next = 1; next <= 16 && !done;) {
            const int n = std::min(chunk, 17 - next);
            if (ring.freeSpace() < uint32_t(n) * 4) {
                std::this_thread::yield();
                continue;
            }
            put(ring, counting(float(next), n));
            next += n;
        }
    });
    // A minute: a drain that waited for more than the writer hands over at once never ends.
    const bool read = place.drain(ring, out.data(), 4, 60000, nullptr, stop);
    done = true;
    writer.join();
    QVERIFY(read);
    QCOMPARE(out, counting(13, 4));
    QCOMPARE(place.owed(), int64_t(0));
}

void TestPlaceKeeper::stopEndsAnUnlimitedWait()
{
    RingBuffer ring;
    ring.allocate(kCapacity * 4);
    PlaceKeeper place;
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop = true;
        ring.wakeup().notify();
    });
    std::vector<float> out(4, 1.0f);
    QElapsedTimer t;
    t.start();
    const bool read = place.drain(ring, out.data(), 4, -1, nullptr, stop);
    const qint64 ms = t.elapsed();
    stopper.join();
    QVERIFY(!read);
    QCOMPARE(out, std::vector<float>(4, 0.0f));
    QCOMPARE(place.owed(), int64_t(4));
    // Woken, not found by the wait's 500 ms safety net.
    QVERIFY2(ms < 450, qPrintable(QString::number(ms)));
}

QTEST_GUILESS_MAIN(TestPlaceKeeper)
#include "tst_placekeeper.moc"
