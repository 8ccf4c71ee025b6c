/*
 * Switches the noise trace on for the whole process and checks the records the noise model appends
 * to Hushwell.log in HOME. It checks the byte layout and permissions of one record, that records
 * stay whole when several threads process frames at once, and how many records a stereo denoise
 * unit writes. The tests share one growing file and depend on running in declaration order:
 * recordsOneFrame expects the file to hold only its own record, concurrentRecordsStayWhole counts
 * that record too, and the last test measures only what it adds.
 */
#include "common/floataudio.h"
#include "effects/denoiseunit.h"
#include "effects/noisemodel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <random>
#include <thread>

#include <sys/stat.h>

namespace {

constexpr unsigned N = 2048;
// One record: a 24-byte header with a marker, two clock readings and the frame length, then the N
// input floats, the learned count, and the noise power and previous-frame term, each as a length
// and 1024 floats. That gives 24 + 8192 + 4 + 2 * (8 + 4096) = 16428.
constexpr qint64 RecordBytes = 16428;

std::vector<float> noiseFrame(std::mt19937 &rng)
{
    std::normal_distribution<float> d(0.0f, 0.05f);
    std::vector<float> v(N);
    for (float &s : v)
        s = d(rng);
    return v;
}

template<typename T>
T at(const QByteArray &b, qint64 offset)
{
    // Copying avoids unaligned reads, since records lie 16428 bytes apart, not a multiple of
    // eight.
    T v;
    std::memcpy(&v, b.constData() + offset, sizeof v);
    return v;
}

} // namespace

// The trace stream is opened once per process, so this executable has tracing switched
// on from its start and the default (off) is checked in the noise model's own test.
class TestNoiseTrace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordsOneFrame();
    void concurrentRecordsStayWhole();
    void unitWritesOneRecordPerAnalysedFrame();

private:
    QByteArray readTrace() const;
    QTemporaryDir home_;
};

void TestNoiseTrace::initTestCase()
{
    QVERIFY(home_.isValid());
    qputenv("HOME", home_.path().toUtf8());
    // Set before any model is made in this process.
    qputenv("MIRELUNE_NOISE_TRACE", "1");
}

QByteArray TestNoiseTrace::readTrace() const
{
    QFile f(QDir(home_.path()).filePath("Hushwell.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestNoiseTrace::recordsOneFrame()
{
    std::mt19937 rng(3);
    auto *m = new NoiseModel(44100, N);
    m->addRef();
    const std::vector<float> frame = noiseFrame(rng);
    m->processFrame(frame, 1.0f);
    const std::vector<float> noise = m->noisePower();
    // Read before release so they can be compared with what was traced for this frame.
    const std::vector<float> previous = m->prevCleanPower();
    m->release();

    const QString path = QDir(home_.path()).filePath("Hushwell.log");
    struct stat st;
    QCOMPARE(::stat(path.toUtf8().constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600); // it holds the user's raw audio

    const QByteArray trace = readTrace();
    // Exactly one record, because this is the first test to process a frame.
    QCOMPARE(trace.size(), RecordBytes);
    QCOMPARE(trace.left(8), QByteArray::fromHex("ddccbbaa0c000200"));
    QVERIFY(at<int32_t>(trace, 12) >= at<int32_t>(trace, 8)); // end clock not before start
    QCOMPARE(at<uint64_t>(trace, 16), uint64_t(N));
    QVERIFY(std::memcmp(trace.constData() + 24, frame.data(), 4 * N) == 0);
    QCOMPARE(at<int32_t>(trace, 8216), 1); // learned frames after this frame
    QCOMPARE(at<uint64_t>(trace, 8220), uint64_t(N / 2));
    QVERIFY(std::memcmp(trace.constData() + 8228, noise.data(), 2 * N) == 0);
    QCOMPARE(at<uint64_t>(trace, 12324), uint64_t(N / 2));
    QVERIFY(std::memcmp(trace.constData() + 12332, previous.data(), 2 * N) == 0);
}

void TestNoiseTrace::concurrentRecordsStayWhole()
{
    // Two units' render threads analysing at the same time share the one stream.
    constexpr int threads = 3, frames = 40;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            std::mt19937 rng(100 + t);
            auto *m = new NoiseModel(48000, N);
            m->addRef();
            for (int f = 0; f < frames; ++f)
                m->processFrame(noiseFrame(rng), 1.0f);
            m->release();
        });
    }
    for (std::thread &w : workers)
        w.join();

    const QByteArray trace = readTrace();
    QCOMPARE(trace.size(), RecordBytes * (1 + threads * frames));
    for (qint64 r = 0; r < trace.size() / RecordBytes; ++r) {
        // Checked at every record boundary, so a record broken up by another thread's write would
        // move the marker away from it.
        QCOMPARE(at<uint32_t>(trace, r * RecordBytes), 0xaabbccddu);
        QCOMPARE(at<uint64_t>(trace, r * RecordBytes + 16), uint64_t(N));
        const int32_t learned = at<int32_t>(trace, r * RecordBytes + 8216);
        // Counts run from 1 after the first frame up to 11, the initial frames at 48 kHz; the
        // record left by recordsOneFrame holds 1.
        QVERIFY(learned >= 1 && learned <= 11);
    }
}

void TestNoiseTrace::unitWritesOneRecordPerAnalysedFrame()
{
    // Measured first, so that only the records this test adds are counted.
    const qint64 before = readTrace().size();
    DenoiseUnit unit;
    unit.setFormat(FloatAudio::format(44100, 2));
    unit.setParameter(ParamOnOff, 1.0f, nullptr);
    unit.setParameter(ParamSpecific, 1.0f, nullptr);

    // 44100 frames per channel: after the primed copy of the first frame, a frame is
    // analysed at every hop position whose 2048 samples have arrived, 8 + 165 = 173.
    std::mt19937 rng(11);
    std::vector<float> left(44100), right(44100);
    std::normal_distribution<float> d(0.0f, 0.05f);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = d(rng);
        right[i] = d(rng);
    }
    double time = 0;
    for (size_t pos = 0; pos < left.size(); pos += 256) {
        const unsigned n = unsigned(std::min<size_t>(256, left.size() - pos));
        // Input and output are the same buffers, so the unit renders in place.
        std::vector<float *> io{left.data() + pos, right.data() + pos};
        unit.render(io, io, time, n);
    }
    const QByteArray trace = readTrace();
    // One record per analysed frame for each of the two channels.
    QCOMPARE(trace.size() - before, RecordBytes * 2 * 173);
    QCOMPARE(trace.mid(int(before), 8), QByteArray::fromHex("ddccbbaa0c000200"));
}

QTEST_GUILESS_MAIN(TestNoiseTrace)
#include "tst_noisetrace.moc"
