// ctest: LIBS effects
#include "common/floataudio.h"
#include "engine/filtergain.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cmath>
#include <limits>
#include <random>
#include <thread>

namespace {

std::vector<float> constant(int frames, int channels, float value)
{
    // Builds an interleaved block of frames × channels samples that all hold the same value, so
    // every output sample can be checked against one expected number.
    return std::vector<float>(size_t(frames * channels), value);
}

// A 1 kHz sine at 48 kHz of the given peak on every channel.
std::vector<float> sine(int frames, int channels, double peak)
{
    // Interleaved like constant(): sample i of channel c sits at i × channels + c, and every
    // channel gets the identical value.
    std::vector<float> v(size_t(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[size_t(i * channels + c)] = float(peak * std::sin(2 * M_PI * 1000.0 * i / 48000.0));
    return v;
}

bool pushBlock(FilterGain &gain, const std::vector<float> &samples, bool end = false)
{
    // The whole vector goes in as one block; its byte count is the sample count times four, so 256
    // stereo frames are 2048 bytes.
    return gain.push(samples.data(), uint32_t(samples.size() * sizeof(float)), true, 0, end);
}

std::vector<float> pullAll(FilterGain &gain, bool *ended = nullptr)
{
    // One pull into a 16384-sample (64 KiB) buffer, which is enough for any block these tests
    // push; it is trimmed to what the pull delivered.
    std::vector<float> out(1 << 14);
    uint32_t bytes = 0;
    bool isAudio = false, end = false;
    int stream = -1;
    // A failed pull returns an empty vector and leaves *ended unchanged.
    if (!gain.pull(out.data(), uint32_t(out.size() * sizeof(float)), &bytes, &isAudio, &stream,
                   &end))
        return {};
    out.resize(bytes / sizeof(float));
    if (ended)
        *ended = end;
    return out;
}

} // namespace

// Checks gain scaling and clamping, per-channel level metering, level decay after a pause, and
// that the end mark survives a race with the pulls.
class TestFilterGain : public QObject
{
    Q_OBJECT

private slots:
    void gainMultipliesAndClamps_data();
    void gainMultipliesAndClamps();
    void levelsFollowEachChannel_data();
    void levelsFollowEachChannel();
    void levelsFallAfterPause();
    void endArrivesWhenTheLastBytesWerePulledFirst();
};

void TestFilterGain::gainMultipliesAndClamps_data()
{
    QTest::addColumn<double>("db");
    QTest::addColumn<float>("in");
    QTest::addColumn<float>("out");
    // +6 dB is a factor of 10^0.3 ≈ 1.995: 0.6 becomes about 1.197 and is clamped to 1.0.
    QTest::newRow("+6 dB on 0.6 clamps at 1.0") << 6.0 << 0.6f << 1.0f;
    QTest::newRow("+6 dB on -0.6 clamps at -1.0") << 6.0 << -0.6f << -1.0f;
    QTest::newRow("+6 dB on 0.25 doubles it") << 6.0 << 0.25f << float(0.25 * std::pow(10.0, 0.3));
    QTest::newRow("-6 dB on 0.6 halves it") << -6.0 << 0.6f << float(0.6 * std::pow(10.0, -0.3));
    QTest::newRow("0 dB passes through") << 0.0 << 0.37f << 0.37f;
    const float inf = std::numeric_limits<float>::infinity();
    for (double db : {0.0, -6.0}) {
        // NaN and infinities come out as 0 at any gain, including 0 dB, where finite samples pass
        // unchanged.
        QTest::addRow("%+.0f dB leaves NaN as 0", db) << db << std::numeric_limits<float>::quiet_NaN() << 0.0f;
        QTest::addRow("%+.0f dB leaves infinity as 0", db) << db << inf << 0.0f;
        QTest::addRow("%+.0f dB leaves minus infinity as 0", db) << db << -inf << 0.0f;
    }
    // The product is still far above full scale, so it clamps to 1.0 rather than overflowing.
    QTest::newRow("-6 dB on the largest float halves it to full scale") << -6.0 << std::numeric_limits<float>::max() << 1.0f;
}

void TestFilterGain::gainMultipliesAndClamps()
{
    QFETCH(double, db);
    QFETCH(float, in);
    QFETCH(float, out);
    FilterGain gain;
    QVERIFY(gain.setFormat(FloatAudio::format(48000, 2)));
    gain.setGainDb(db);
    // 256 stereo frames give 512 samples, and the position afterwards counts frames, not samples.
    QVERIFY(pushBlock(gain, constant(256, 2, in)));
    const std::vector<float> result = pullAll(gain);
    QCOMPARE(result.size(), size_t(512));
    for (float v : result)
        QCOMPARE(v, out);
    QCOMPARE(gain.position(), int64_t(256));
}

void TestFilterGain::levelsFollowEachChannel_data()
{
    QTest::addColumn<double>("peak");
    QTest::addColumn<double>("db");
    QTest::newRow("full scale reads 0 dB") << 1.0 << 0.0;
    QTest::newRow("a -20 dBFS sine reads -20 dB") << 0.1 << -20.0;
    // A peak of 0.1 is 20·log10(0.1) = −20 dB; silence does not read minus infinity but stops at
    // the −57 dB floor.
    QTest::newRow("silence reads the floor") << 0.0 << -57.0;
}

void TestFilterGain::levelsFollowEachChannel()
{
    QFETCH(double, peak);
    QFETCH(double, db);
    FilterGain gain;
    QVERIFY(gain.setFormat(FloatAudio::format(48000, 2)));
    gain.start();
    QVERIFY(pushBlock(gain, sine(1024, 2, peak)));
    // Levels are read right after the push, with no pull in between, and there is one value per
    // channel.
    const std::vector<float> levels = gain.levels();
    gain.stop();
    QCOMPARE(levels.size(), size_t(2));
    // 0.1 dB: the sampled sine's largest sample lies within 0.02 dB of its peak.
    for (float level : levels)
        QVERIFY2(std::fabs(level - db) <= 0.1, qPrintable(QString::number(level)));
}

void TestFilterGain::levelsFallAfterPause()
{
    FilterGain gain;
    QVERIFY(gain.setFormat(FloatAudio::format(48000, 2)));
    gain.start();
    QVERIFY(pushBlock(gain, constant(256, 2, 1.0f)));
    pullAll(gain);
    // One full-scale block reads 0 dB on both channels.
    QCOMPARE(gain.levels(), (std::vector<float>{0.0f, 0.0f}));
    gain.pause();
    // Paused blocks keep flowing but no longer measure.
    QElapsedTimer since;
    since.start();
    // Blocks are pushed and pulled every 20 ms until the level reaches the floor or 3 s pass, so a
    // level that never falls fails the elapsed-time check below.
    while (gain.levels().front() > -57.0f && since.elapsed() < 3000) {
        QVERIFY(pushBlock(gain, constant(256, 2, 1.0f)));
        pullAll(gain);
        QTest::qWait(20);
    }
    gain.stop();
    QCOMPARE(gain.levels(), (std::vector<float>{-57.0f, -57.0f}));
    // Nominally 0.4 s plus one 100 ms test; 1 s more for a loaded machine.
    QVERIFY2(since.elapsed() < 1500, qPrintable(QString::number(since.elapsed())));
}

void TestFilterGain::endArrivesWhenTheLastBytesWerePulledFirst()
{
    // The writer sets the end mark a random moment after its last bytes; the reader has
    // usually taken them by then and must still see the end on a later pull.
    FilterGain gain;
    QVERIFY(gain.setFormat(FloatAudio::format(48000, 2)));
    std::mt19937 gen(11);
    const std::vector<float> block = constant(100, 2, 0.5f);
    for (int run = 0; run < 2000; ++run) {
        // Resets the node before each run so the previous run's end mark does not end this run at
        // once.
        gain.beginSeek();
        gain.endSeek(0);
        // A pause of 0 to 199 µs between the last bytes and the end mark moves the end to before,
        // during or after the reader's pulls.
        const unsigned pauseUs = gen() % 200;
        std::thread writer([&] {
            pushBlock(gain, block);
            std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
            gain.push(nullptr, 0, true, 0, true);
        });
        size_t samples = 0;
        bool ended = false;
        QElapsedTimer watchdog;
        watchdog.start();
        while (!ended && watchdog.elapsed() < 5000) {
            samples += pullAll(gain, &ended).size();
            std::this_thread::yield();
        }
        writer.join();
        QVERIFY2(ended, qPrintable(QStringLiteral("run %1 never ended").arg(run)));
        // Exactly the 200 pushed samples must arrive: none lost and none repeated across pulls.
        QCOMPARE(samples, block.size());
    }
}

QTEST_GUILESS_MAIN(TestFilterGain)
#include "tst_filtergain.moc"
