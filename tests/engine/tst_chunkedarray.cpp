// The sample and peak store of the waveform: memory only where audio was written, and a
// failed allocation reported instead of thrown.
#include "engine/chunkedarray.h"
#include "engine/peak.h"

#include <QFile>
#include <QtTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

using Store = ChunkedArray<float>;

// Each element holds its own index, so a read-back shows where every value landed; for example,
// counting(5, 3) gives {5, 6, 7}.
std::vector<float> counting(int64_t first, int64_t n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        v[size_t(i)] = float(first + i);
    return v;
}

// Takes the process's virtual size from the VmSize line, which is given in kB, and returns it in
// bytes, or -1 if the file or line is absent.
int64_t virtualBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

} // namespace

class TestChunkedArray : public QObject
{
    Q_OBJECT

private slots:
    void writesReadBack_data();
    void writesReadBack();
    void memoryGrowsOnlyWhereWritten();
    void peaksStoreWithTheirValues();
    void allocationFailureIsReported();
};

void TestChunkedArray::writesReadBack_data()
{
    QTest::addColumn<qint64>("index");
    QTest::addColumn<qint64>("count");
    const qint64 c = Store::kChunk;
    QTest::newRow("inside the first chunk") << qint64(10) << qint64(100);
    // With 20 elements, 7 land at the end of the first chunk and 13 at the start of the next.
    QTest::newRow("across one chunk boundary") << c - 7 << qint64(20);
    QTest::newRow("across several chunks") << c / 2 << 3 * c;
    QTest::newRow("exactly one whole chunk") << c << c;
    // This index is beyond the range of 32 bits, so the store's indices must be 64-bit.
    QTest::newRow("past 2^32 frames") << qint64(5000000000) << qint64(1000);
}

void TestChunkedArray::writesReadBack()
{
    QFETCH(qint64, index);
    QFETCH(qint64, count);
    Store store;
    const std::vector<float> data = counting(index, count);
    QVERIFY(store.write(index, data.data(), count));
    // One element of margin on each side reads as never written.
    std::vector<float> back(size_t(count + 2), -1.0f);
    store.read(index - 1, back.data(), count + 2);
    QCOMPARE(back.front(), 0.0f);
    QCOMPARE(back.back(), 0.0f);
    QVERIFY(std::equal(data.begin(), data.end(), back.begin() + 1));
}

void TestChunkedArray::memoryGrowsOnlyWhereWritten()
{
    Store store;
    QCOMPARE(store.allocatedBytes(), int64_t(0));
    const std::vector<float> data = counting(0, 100);
    // A write across a chunk boundary near the end of a claimed 4294967 s at 48 kHz.
    const int64_t claimed = int64_t(4294967) * 48000;
    // The last chunk boundary at or below claimed, minus 50: the 100 elements put 50 on each side
    // of it, so exactly two chunks are touched.
    const int64_t at = claimed / Store::kChunk * Store::kChunk - 50;
    QVERIFY(store.write(at, data.data(), 100));
    QCOMPARE(store.allocatedBytes(), 2 * Store::kChunk * int64_t(sizeof(float)));
    int stretches = 0;
    store.forEachStored(0, claimed, [&](int64_t, const float *, int64_t) { ++stretches; });
    QCOMPARE(stretches, 2);
    store.clear();
    QCOMPARE(store.allocatedBytes(), int64_t(0));
    std::vector<float> back(100, -1.0f);
    store.read(at, back.data(), 100);
    QVERIFY(std::all_of(back.begin(), back.end(), [](float x) { return x == 0.0f; }));
}

void TestChunkedArray::peaksStoreWithTheirValues()
{
    ChunkedArray<Peak> peaks;
    const Peak p{0.5f, 0.25f};
    // The value is written at 70000, so the read from 69999 gets one unwritten element first.
    QVERIFY(peaks.write(70000, &p, 1));
    Peak back[2];
    peaks.read(69999, back, 2);
    QCOMPARE(back[0].maxPositive, 0.0f);
    QCOMPARE(back[1].maxPositive, 0.5f);
    QCOMPARE(back[1].maxNegativeMagnitude, 0.25f);
}

void TestChunkedArray::allocationFailureIsReported()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizers reserve more address space than the limit allows");
#endif
    // In a child limited to 64 MiB more address space than it has, writing 256 MiB must
    // stop with false and keep what fitted, not die of std::bad_alloc.
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        const int64_t now = virtualBytes();
        if (now <= 0)
            _exit(3);
        // The soft and hard limits are both set to the current size plus 64 MiB.
        const rlimit limit{rlim_t(now + (64 << 20)), rlim_t(now + (64 << 20))};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(3);
        Store store;
        const std::vector<float> block(size_t(Store::kChunk), 0.5f);
        bool failed = false;
        int64_t at = 0;
        // 256 MiB of floats is 64 Mi elements, written one whole chunk per step, so the limit is
        // reached well before the loop ends.
        for (; at < (int64_t(256) << 20) / int64_t(sizeof(float)); at += Store::kChunk)
            if (!store.write(at, block.data(), Store::kChunk)) {
                failed = true;
                break;
            }
        float first = 0.0f;
        store.read(0, &first, 1);
        // Exit 0 requires a failed write, at least one chunk written before it, and the first
        // value still intact; 3 marks a setup failure and 4 a wrong result.
        _exit(failed && at > 0 && first == 0.5f ? 0 : 4);
    }
    int status = 0;
    QCOMPARE(waitpid(pid, &status, 0), pid);
    QVERIFY2(WIFEXITED(status), "the child died instead of reporting the failure");
    QCOMPARE(WEXITSTATUS(status), 0);
}

QTEST_APPLESS_MAIN(TestChunkedArray)
#include "tst_chunkedarray.moc"
