// ctest: LIBS effects
#include "common/floataudio.h"
#include "engine/statnode.h"

#include <QtTest>

#include <thread>

namespace {

// Frames whose every sample is the frame's own index (plus the channel / 8).
std::vector<float> ramp(int64_t first, int frames, int channels)
{
    std::vector<float> v(size_t(frames * channels));
    // Each value is the frame index plus channel/8. For the indexes used here (below 2^18) that
    // needs at most 21 significant bits, so it is exact in a float and the tests can compare with
    // ==.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[size_t(i * channels + c)] = float(first + i) + c / 8.0f;
    return v;
}

// Pulls up to maxBytes from the tap and returns the floats it wrote. A failed pull gives an empty
// vector and leaves *ended untouched, and the audio flag and stream index are ignored.
std::vector<float> read(StatNode &tap, uint32_t maxBytes, bool *ended = nullptr)
{
    std::vector<float> out(maxBytes / sizeof(float) + 1);
    uint32_t bytes = 0;
    bool isAudio = false, end = false;
    int stream = -1;
    if (!tap.pull(out.data(), maxBytes, &bytes, &isAudio, &stream, &end))
        return {};
    out.resize(bytes / sizeof(float));
    if (ended)
        *ended = end;
    return out;
}

} // namespace

class TestStatNode : public QObject
{
    Q_OBJECT

private slots:
    void seekInsideTheRing_data();
    void seekInsideTheRing();
    void readsAreWholeFrames();
    void endIsReportedAfterTheLastFrames();
    void readToWaitsForFramesStillToCome();
    void silenceBeforeTheDataStart_data();
    void silenceBeforeTheDataStart();
};

// Worked positions: the reset puts frame 48000 at 1 s, the push fills frames 48000 to 143999, and
// the 24000-frame read leaves the read point at frame 72000 (1.5 s). 2.5 s is frame 120000. 1.2 s
// (frame 57600) lies behind the read point and 3.1 s (frame 148800) past the last pushed frame, so
// both are refused and the next read still starts at 72000.
void TestStatNode::seekInsideTheRing_data()
{
    QTest::addColumn<double>("target");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int64_t>("nextFrame");
    // The tap was reset to 1 s and 0.5 s have been read; the ring holds up to 3 s.
    QTest::newRow("1 s ahead inside the ring") << 2.5 << true << int64_t(120000);
    QTest::newRow("exactly at the read position") << 1.5 << true << int64_t(72000);
    // 3.0 s is frame 144000, one past the last pushed frame, so there is nothing to read. The -1
    // makes the test check position() instead, which must equal the 96000 frames pushed.
    QTest::newRow("the last frame the ring holds") << 3.0 << true << int64_t(-1);
    QTest::newRow("behind the read position") << 1.2 << false << int64_t(72000);
    QTest::newRow("beyond what the ring holds") << 3.1 << false << int64_t(72000);
}

void TestStatNode::seekInsideTheRing()
{
    QFETCH(double, target);
    QFETCH(bool, accepted);
    QFETCH(int64_t, nextFrame);
    const int channels = 2;
    // Ring size in bytes: 3 s of stereo 32-bit float frames, 48000 * 3 * 2 * 4 = 1152000.
    StatNode tap(48000 * 3 * channels * 4);
    QVERIFY(tap.setFormat(FloatAudio::format(48000, channels)));
    tap.endSeek(48000);
    const std::vector<float> audio = ramp(48000, 2 * 48000, channels);
    // Two seconds from the reset frame; the last argument is false, so no end is signalled.
    QVERIFY(tap.push(audio.data(), uint32_t(audio.size() * 4), true, 0, false));
    QCOMPARE(read(tap, 24000 * channels * 4).size(), size_t(24000 * channels));

    QCOMPARE(tap.seek(target), accepted);
    if (nextFrame < 0) {
        QCOMPARE(tap.position(), int64_t(2 * 48000));
        return;
    }
    const std::vector<float> next = read(tap, 256 * channels * 4);
    QCOMPARE(next.size(), size_t(256 * channels));
    // The first float is channel 0 of the next frame and the last is channel 1 of the 256th frame,
    // hence the added 0.125.
    QCOMPARE(next.front(), float(nextFrame));
    QCOMPARE(next.back(), float(nextFrame + 255) + 1 / 8.0f);
}

void TestStatNode::readsAreWholeFrames()
{
    // 7 channels: 28-byte frames, so a 48000-byte read would end inside a frame.
    const int channels = 7;
    const int frames = 20000;
    StatNode tap(frames * channels * 4);
    QVERIFY(tap.setFormat(FloatAudio::format(48000, channels)));
    tap.endSeek(0);
    const std::vector<float> audio = ramp(0, frames, channels);
    QVERIFY(tap.push(audio.data(), uint32_t(audio.size() * 4), true, 0, true));
    int64_t expected = 0;
    bool ended = false;
    while (!ended) {
        const std::vector<float> chunk = read(tap, 48000, &ended);
        // At most 1714 frames (47992 bytes) fit in 48000 bytes; the check is that no read ends
        // inside a 28-byte frame.
        QCOMPARE(chunk.size() % channels, size_t(0));
        for (size_t i = 0; i < chunk.size(); i += channels)
            QCOMPARE(chunk[i], float(expected++));
    }
    QCOMPARE(expected, int64_t(frames));
}

void TestStatNode::endIsReportedAfterTheLastFrames()
{
    // 4096 bytes is 1024 mono float frames, so the 300 frames fit, and the 1024-frame read asks
    // for more than will ever come.
    StatNode tap(4096);
    QVERIFY(tap.setFormat(FloatAudio::format(48000, 1)));
    tap.endSeek(0);
    std::thread writer([&] {
        const std::vector<float> audio = ramp(0, 300, 1);
        tap.push(audio.data(), 300 * 4, true, 0, false);
        // The pause means the end mark reaches a reader that is already waiting for more frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        tap.push(nullptr, 0, true, 0, true);
    });
    bool ended = false;
    // A read of more than there is waits for the end mark and then takes the rest.
    QCOMPARE(read(tap, 1024 * 4, &ended).size(), size_t(300));
    writer.join();
    QVERIFY(ended);
    QCOMPARE(read(tap, 1024 * 4, &ended).size(), size_t(0));
    QVERIFY(ended);
}

void TestStatNode::readToWaitsForFramesStillToCome()
{
    // A ring of 48000 frames; 60000 frames come in two pushes, the second only once the
    // reader has made room, then the end.
    const int channels = 2;
    StatNode tap(48000 * channels * 4);
    QVERIFY(tap.setFormat(FloatAudio::format(48000, channels)));
    tap.endSeek(0);
    // 384000 bytes over 8-byte stereo frames gives 48000 frames, fewer than the 60000 to come, so
    // the second push cannot fit until 12000 frames have been taken.
    QCOMPARE(tap.capacityFrames(), int64_t(48000));
    std::thread writer([&] {
        for (int64_t first : {0, 30000}) {
            const std::vector<float> audio = ramp(first, 30000, channels);
            tap.push(audio.data(), uint32_t(audio.size() * 4), true, 0, false);
        }
        tap.push(nullptr, 0, true, 0, true);
    });
    // Beyond what the ring can hold at once, so it cannot be a skip inside it.
    QVERIFY(tap.readTo(45000));
    // readTo has consumed frames 0 to 44999, so the next read starts at frame 45000, whose
    // channel-0 sample is 45000.
    QCOMPARE(tap.readFrame(), int64_t(45000));
    const std::vector<float> next = read(tap, 256 * channels * 4);
    QCOMPARE(next.size(), size_t(256 * channels));
    QCOMPARE(next.front(), 45000.0f);
    // Past the end: the wait ends with the stream, and the next read reports it.
    QVERIFY(tap.readTo(70000));
    writer.join();
    bool ended = false;
    // 1024 bytes is 128 stereo frames; the readTo past the last frame left nothing, so the read is
    // empty and reports the end.
    QCOMPARE(read(tap, 1024, &ended).size(), size_t(0));
    QVERIFY(ended);
    QVERIFY(!tap.readTo(100));
}

void TestStatNode::silenceBeforeTheDataStart_data()
{
    QTest::addColumn<int64_t>("skip");
    QTest::addColumn<bool>("accepted");
    // Reset to frame 0; the audio is frames 1000 to 1500.
    QTest::newRow("read from the reset") << int64_t(-1) << true;
    QTest::newRow("a skip into the silence") << int64_t(400) << true;
    QTest::newRow("a skip across the silence into the audio") << int64_t(1200) << true;
    QTest::newRow("a skip to the end of the audio") << int64_t(1500) << true;
    // 1500 is one past the last audio frame, 1499, and is still accepted; 1501 is refused, and
    // reading then starts at frame 0.
    QTest::newRow("a skip beyond the audio") << int64_t(1501) << false;
}

void TestStatNode::silenceBeforeTheDataStart()
{
    QFETCH(int64_t, skip);
    QFETCH(bool, accepted);
    const int channels = 2;
    StatNode tap(48000 * channels * 4);
    QVERIFY(tap.setFormat(FloatAudio::format(48000, channels)));
    tap.endSeek(0);
    // Frames from the reset up to 1000 have no audio; the reads below expect zeros in both
    // channels there.
    tap.setDataStart(1000);
    const std::vector<float> audio = ramp(1000, 500, channels);
    QVERIFY(tap.push(audio.data(), uint32_t(audio.size() * 4), true, 0, true));
    if (skip >= 0)
        QCOMPARE(tap.skipTo(skip), accepted);
    int64_t frame = skip >= 0 && accepted ? skip : 0;
    QCOMPARE(tap.readFrame(), frame);
    bool ended = false;
    while (!ended) {
        const std::vector<float> chunk = read(tap, 300 * channels * 4, &ended);
        QVERIFY(!chunk.empty() || ended);
        for (size_t i = 0; i < chunk.size(); i += channels, ++frame)
            QVERIFY2(chunk[i] == (frame < 1000 ? 0.0f : float(frame)) && chunk[i + 1] == (frame < 1000 ? 0.0f : frame + 0.125f),
                     qPrintable(QStringLiteral("frame %1: %2").arg(frame).arg(chunk[i])));
        // readFrame must advance by exactly the frames each chunk delivered, across the silence
        // and the audio alike.
        QCOMPARE(tap.readFrame(), frame);
    }
    QCOMPARE(frame, int64_t(1500));
}

QTEST_GUILESS_MAIN(TestStatNode)
#include "tst_statnode.moc"
