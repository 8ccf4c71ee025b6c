// ctest: PROPERTIES RESOURCE_LOCK pulse
#include "engine/filteraudioplayer.h"

#include "common/childprocess.h"
#include "common/nodefeeder.h"
#include "common/pulserecorder.h"
#include "common/testmedia.h"
#include "common/testramp.h"

#include <QAudioDeviceInfo>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int Rate = 48000;
// The device buffer the player asks for, in frames of a 48 kHz stream.
constexpr qint64 BufferFrames = Rate * FilterAudioPlayer::DeviceBufferMs / 1000;
// parec delivers in 20 ms fragments and the server mixes in blocks of about as much:
// a moment placed in the recording with framesSoFar() is off by up to ~50 ms, and a
// loaded machine adds scheduling delay.
constexpr qint64 PlaceTolerance = Rate / 10;

QAudioFormat pcmFormat(int rate, int channels, QAudioFormat::SampleType type, int bits)
{
    QAudioFormat f;
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setByteOrder(QAudioFormat::LittleEndian);
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleType(type);
    f.setSampleSize(bits);
    return f;
}

QAudioFormat rampFormat()
{
    return TestRamp::format(Rate);
}

std::unique_ptr<FilterAudioPlayer> makePlayer(const QAudioFormat &format)
{
    auto player = std::make_unique<FilterAudioPlayer>();
    player->setDevice(QAudioDeviceInfo::defaultOutputDevice());
    if (!player->setFormat(format))
        qWarning() << "setFormat failed:" << player->lastError();
    return player;
}

QString describe(const QVector<TestRamp::Run> &runs)
{
    QStringList parts;
    for (const TestRamp::Run &r : runs)
        parts << QStringLiteral("@%1 [%2 +%3]").arg(r.offset).arg(r.first).arg(r.length);
    return parts.join(QStringLiteral(", "));
}

// Child mode: open the default device with no reachable server (PULSE_SERVER points at
// nothing); prints "<ok> <milliseconds> <error>".
int openWithoutServer(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    FilterAudioPlayer player;
    player.setDevice(QAudioDeviceInfo::defaultOutputDevice());
    const bool ok = player.setFormat(rampFormat());
    const bool started = player.start();
    printf("%d %lld %s\n", ok || started, qint64(timer.elapsed()),
           qPrintable(player.lastError()));
    return 0;
}

} // namespace

class TestFilterAudioPlayer : public QObject
{
    Q_OBJECT

private slots:
    void negotiatesDeviceFormat_data();
    void negotiatesDeviceFormat();
    void convertedToneReachesBothChannels();
    void pauseContinuesWithTheNextSample();
    void tailIsPlayedCompletely_data();
    void tailIsPlayedCompletely();
    void scrubWhilePausedPlaysOneBurst();
    void deferredRestartWaits_data();
    void deferredRestartWaits();
    void devicePeriodLargerThanTheRingPlays();
    void unreachableServerFailsQuickly();
};

void TestFilterAudioPlayer::negotiatesDeviceFormat_data()
{
    QTest::addColumn<QAudioFormat>("source");
    QTest::addColumn<QAudioFormat>("device");
    const auto s16 = QAudioFormat::SignedInt;
    const auto flt = QAudioFormat::Float;
    QTest::addRow("stereo 16-bit plays as it is")
        << pcmFormat(48000, 2, s16, 16) << pcmFormat(48000, 2, s16, 16);
    QTest::addRow("mono float at 44.1 kHz becomes stereo 16-bit at its own rate")
        << pcmFormat(44100, 1, flt, 32) << pcmFormat(44100, 2, s16, 16);
    QTest::addRow("stereo float at 96 kHz keeps its rate")
        << pcmFormat(96000, 2, flt, 32) << pcmFormat(96000, 2, s16, 16);
    QTest::addRow("six channels of 32-bit integers become stereo")
        << pcmFormat(48000, 6, s16, 32) << pcmFormat(48000, 2, s16, 16);
}

void TestFilterAudioPlayer::negotiatesDeviceFormat()
{
    QFETCH(QAudioFormat, source);
    QFETCH(QAudioFormat, device);
    auto player = makePlayer(source);
    QCOMPARE(player->format(), device);
    // The latency is how long the ring plays when full: its bytes in the device format,
    // twice the device buffer (here more than its nominal 32768 bytes would say).
    QCOMPARE(player->latency(), device.durationForBytes(int(player->ringBytes())) / 1e6);
    QVERIFY(player->ringBytes() > FilterAudioPlayer::RingBytes);
    QCOMPARE(player->position(), qint64(0));
}

void TestFilterAudioPlayer::convertedToneReachesBothChannels()
{
    const int rate = 44100;
    auto player = makePlayer(pcmFormat(rate, 1, QAudioFormat::Float, 32));
    QVERIFY(player->format().isValid());
    const int frames = rate * 3 / 2;
    QByteArray tone(frames * 4, Qt::Uninitialized);
    auto *t = reinterpret_cast<float *>(tone.data());
    for (int i = 0; i < frames; ++i)
        t[i] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * i / rate));

    PulseRecorder rec(QStringLiteral("sinkA.monitor"), rate, 2);
    QVERIFY(rec.start());
    QVERIFY(player->pause());
    NodeFeeder feeder(*player, tone, 4);
    QVERIFY(player->start());
    QTest::qWait(500);
    QByteArray inputs;
    QCOMPARE(TestMedia::run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")}, &inputs), 0);
    QVERIFY2(inputs.contains(": s16le 2ch 44100Hz"), inputs.constData());
    QTRY_VERIFY_WITH_TIMEOUT(player->hasFinished(), 10000);
    QVERIFY(rec.recordMore(rate * 4 / 10));
    const QByteArray pcm = rec.stop();

    // Statistics of 10 ms blocks across the recorded tone, by their medians: the test is
    // about what the conversion produced, not about continuity (a slow sanitizer build may
    // underrun).
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    const int recorded = pcm.size() / 4, block = rate / 100;
    QVector<double> rmsL, rmsR, crossings;
    for (int at = 0; at + block < recorded; at += block) {
        double sumL = 0, sumR = 0;
        int zero = 0;
        for (int i = at; i < at + block; ++i) {
            sumL += double(s[2 * i]) * s[2 * i];
            sumR += double(s[2 * i + 1]) * s[2 * i + 1];
            if ((s[2 * i] >= 0) != (s[2 * i + 2] >= 0))
                ++zero;
        }
        if (sumL == 0 && sumR == 0)
            continue;
        rmsL << std::sqrt(sumL / block) / 32768;
        rmsR << std::sqrt(sumR / block) / 32768;
        crossings << zero;
    }
    QVERIFY2(rmsL.size() >= 100, "the tone was not recorded");
    const auto median = [](QVector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    // The mono centre goes to both sides at -3 dB: RMS 0.5 x 0.707 / sqrt(2) = 0.25. The
    // server resamples 44.1 to 48 kHz and back, so allow a few percent.
    const double l = median(rmsL), r = median(rmsR);
    QVERIFY2(std::abs(l - 0.25) < 0.02 && std::abs(r - 0.25) < 0.02,
             qPrintable(QStringLiteral("rms %1 %2").arg(l).arg(r)));
    // 1 kHz: two zero crossings per cycle, 20 in 10 ms (one more or less by phase).
    QVERIFY2(std::abs(median(crossings) - 20) <= 1, qPrintable(QString::number(median(crossings))));
}

void TestFilterAudioPlayer::pauseContinuesWithTheNextSample()
{
    auto player = makePlayer(rampFormat());
    const qint64 total = Rate * 3;
    PulseRecorder rec;
    QVERIFY(rec.start());
    QVERIFY(player->pause());
    NodeFeeder feeder(*player, TestRamp::make(0, total), 4);
    QTest::qWait(200);
    QCOMPARE(player->position(), qint64(0));
    QVERIFY(player->start());
    QTest::qWait(1000);

    const qint64 pauseOffset = rec.framesSoFar();
    QVERIFY(player->pause());
    QTest::qWait(50);
    const qint64 atPause = player->position();
    QTest::qWait(750);
    QCOMPARE(player->position(), atPause);
    QCOMPARE(player->state(), int(BaseNode::Paused));
    QVERIFY(player->start());
    QTRY_VERIFY_WITH_TIMEOUT(player->hasFinished(), 10000);
    QVERIFY(rec.recordMore(Rate * 4 / 10));
    QCOMPARE(player->position(), total);

    const auto runs = TestRamp::runs(rec.stop());
    QVERIFY2(runs.size() == 2, qPrintable(describe(runs)));
    QCOMPARE(runs[0].first, qint64(0));
    QCOMPARE(runs[0].length, atPause);
    QCOMPARE(runs[1].first, atPause);
    QCOMPARE(runs[1].length, total - atPause);
    // What the device held when the pause came is all that is heard after it.
    const qint64 silenceAt = runs[0].offset + runs[0].length;
    QVERIFY2(silenceAt <= pauseOffset + BufferFrames + PlaceTolerance,
             qPrintable(QStringLiteral("silent %1 frames after the pause").arg(silenceAt - pauseOffset)));
    QVERIFY2(runs[1].offset - silenceAt >= Rate / 2, qPrintable(describe(runs)));
}

void TestFilterAudioPlayer::tailIsPlayedCompletely_data()
{
    QTest::addColumn<qint64>("frames");
    // 25 frames are 100 bytes: the last write is shorter than a period.
    QTest::addRow("a second and 25 frames") << qint64(Rate + 25);
    QTest::addRow("40 ms and 25 frames, less than the device buffer") << qint64(Rate / 25 + 25);
}

void TestFilterAudioPlayer::tailIsPlayedCompletely()
{
    QFETCH(qint64, frames);
    auto player = makePlayer(rampFormat());
    PulseRecorder rec;
    QVERIFY(rec.start());
    QVERIFY(player->start());
    NodeFeeder feeder(*player, TestRamp::make(0, frames), 4);
    QTRY_VERIFY_WITH_TIMEOUT(player->hasFinished(), 10000);
    QCOMPARE(player->position(), frames);
    QVERIFY(rec.recordMore(Rate / 2));
    const auto runs = TestRamp::runs(rec.stop());
    QVERIFY2(runs.size() == 1, qPrintable(describe(runs)));
    QCOMPARE(runs[0].first, qint64(0));
    QCOMPARE(runs[0].length, frames);
}

void TestFilterAudioPlayer::scrubWhilePausedPlaysOneBurst()
{
    auto player = makePlayer(rampFormat());
    PulseRecorder rec;
    QVERIFY(rec.start());
    QVERIFY(player->pause());
    auto feeder = std::make_unique<NodeFeeder>(*player, TestRamp::make(0, Rate * 2), 4, false);
    QVERIFY(player->start());
    QTest::qWait(300);
    QVERIFY(player->pause());
    // Long enough for the device to play out what it held.
    QTest::qWait(500);
    const qint64 played = player->position();

    const qint64 target = 500000;
    player->setScrubbing(true);
    player->beginSeek();
    feeder.reset();
    player->endSeek(target);
    feeder = std::make_unique<NodeFeeder>(*player, TestRamp::make(target, Rate * 2), 4, false);
    QTest::qWait(1000);
    QCOMPARE(player->state(), int(BaseNode::Paused));
    const qint64 burst = player->position();
    QVERIFY2(burst > 0 && burst <= BufferFrames, qPrintable(QString::number(burst)));
    const qint64 quietFrom = rec.framesSoFar();

    // Play goes on right after the burst.
    player->setScrubbing(false);
    QVERIFY(player->start());
    QTest::qWait(400);
    // Stopped as the processor stops its graph: interrupt, end the pushes, stop, reset.
    player->beginSeek();
    feeder.reset();
    player->stop();
    player->endSeek(0);

    const auto runs = TestRamp::runs(rec.stop());
    QVERIFY2(runs.size() == 3, qPrintable(describe(runs)));
    QCOMPARE(runs[0].first, qint64(0));
    QCOMPARE(runs[0].length, played);
    QCOMPARE(runs[1].first, target);
    QCOMPARE(runs[1].length, burst);
    // Silence after the burst for as long as the node stayed paused.
    QVERIFY2(runs[1].offset + runs[1].length <= quietFrom, qPrintable(describe(runs)));
    QVERIFY2(runs[2].offset >= quietFrom, qPrintable(describe(runs)));
    QCOMPARE(runs[2].first, target + burst);
}

void TestFilterAudioPlayer::deferredRestartWaits_data()
{
    QTest::addColumn<bool>("picture");
    QTest::addRow("until the first new picture") << true;
    QTest::addRow("until the fallback when no picture comes") << false;
}

void TestFilterAudioPlayer::deferredRestartWaits()
{
    QFETCH(bool, picture);
    auto player = makePlayer(rampFormat());
    PulseRecorder rec;
    QVERIFY(rec.start());
    QVERIFY(player->pause());
    auto feeder = std::make_unique<NodeFeeder>(*player, TestRamp::make(0, Rate * 3), 4);
    QVERIFY(player->start());
    QTest::qWait(500);

    const qint64 target = 300000, after = Rate;
    player->setDeferredRestart(true);
    player->beginSeek();
    feeder.reset();
    QElapsedTimer sinceSeek;
    sinceSeek.start();
    player->endSeek(target);
    const qint64 seekOffset = rec.framesSoFar();
    feeder = std::make_unique<NodeFeeder>(*player, TestRamp::make(target, after), 4);
    qint64 releaseOffset = seekOffset;
    if (picture) {
        QTest::qWait(200);
        QCOMPARE(player->position(), qint64(0));
        releaseOffset = rec.framesSoFar();
        player->resumeThread();
    }
    QTRY_VERIFY_WITH_TIMEOUT(player->hasFinished(), 10000);
    QVERIFY(rec.recordMore(Rate * 4 / 10));
    QCOMPARE(player->position(), after);
    player->stop();

    const auto runs = TestRamp::runs(rec.stop());
    QVERIFY2(runs.size() == 2, qPrintable(describe(runs)));
    QCOMPARE(runs[0].first, qint64(0));
    // The old audio stops with the seek.
    QVERIFY2(runs[0].offset + runs[0].length <= seekOffset + PlaceTolerance, qPrintable(describe(runs)));
    QCOMPARE(runs[1].first, target);
    QCOMPARE(runs[1].length, after);
    const qint64 heardAfter = runs[1].offset - releaseOffset;
    if (picture) {
        QVERIFY2(heardAfter >= -PlaceTolerance / 2 && heardAfter <= Rate * 3 / 10,
                 qPrintable(QString::number(heardAfter)));
    } else {
        // The fallback waits RestartFallbackMs; the server then starts within a few
        // fragments.
        const qint64 wait = Rate * FilterAudioPlayer::RestartFallbackMs / 1000;
        QVERIFY2(heardAfter >= wait - PlaceTolerance && heardAfter <= wait + Rate * 3 / 10,
                 qPrintable(QString::number(heardAfter)));
    }
}

void TestFilterAudioPlayer::devicePeriodLargerThanTheRingPlays()
{
    // Eight channels at 192 kHz: one 20 ms device period is 61440 bytes, more than the
    // nominal 32 KiB ring. A private sink of that shape, in the test world's own server.
    QByteArray module;
    QCOMPARE(TestMedia::run(QStringLiteral("pactl"),
                            {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                             QStringLiteral("sink_name=sinkWide"), QStringLiteral("rate=192000"),
                             QStringLiteral("channels=8"), QStringLiteral("format=s16le"),
                             QStringLiteral("norewinds=1")}, &module), 0);
    const auto unload = qScopeGuard([&] {
        TestMedia::run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::fromLatin1(module.trimmed())});
    });
    QAudioDeviceInfo wide;
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        for (const QAudioDeviceInfo &d : QAudioDeviceInfo::availableDevices(QAudio::AudioOutput))
            if (d.deviceName() == QLatin1String("sinkWide"))
                wide = d;
        return !wide.isNull();
    }(), 5000);

    const int rate = 192000, channels = 8;
    const QAudioFormat format = pcmFormat(rate, channels, QAudioFormat::SignedInt, 16);
    FilterAudioPlayer player;
    player.setDevice(wide);
    QVERIFY2(player.setFormat(format), qPrintable(player.lastError()));
    QCOMPARE(player.format(), format);

    // Half a second in which no sample is 0, so every played frame is audible.
    const qint64 frames = rate / 2;
    QByteArray pcm(int(frames) * channels * 2, Qt::Uninitialized);
    auto *samples = reinterpret_cast<int16_t *>(pcm.data());
    for (qint64 i = 0; i < frames * channels; ++i)
        samples[i] = int16_t(1 + i % 1000);

    PulseRecorder rec(QStringLiteral("sinkWide.monitor"), rate, channels);
    QVERIFY(rec.start());
    QVERIFY(player.start());
    NodeFeeder feeder(player, pcm, channels * 2);
    QTRY_VERIFY_WITH_TIMEOUT(player.hasFinished(), 10000);
    QCOMPARE(player.position(), frames);
    QVERIFY(rec.recordMore(rate / 2));
    const QByteArray recording = rec.stop();
    const auto *r = reinterpret_cast<const int16_t *>(recording.constData());
    qint64 audible = 0;
    for (qint64 f = 0; f < recording.size() / (channels * 2); ++f)
        audible += r[f * channels] != 0;
    QCOMPARE(audible, frames);
}

void TestFilterAudioPlayer::unreachableServerFailsQuickly()
{
    ChildProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/mirelune-pulse"));
    env.insert(QStringLiteral("MIRELUNE_PLAYER_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(20000));
    const qint64 total = timer.elapsed();
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
    QVERIFY2(words.size() >= 3, child.readAllStandardError().constData());
    QCOMPARE(words[0], QByteArray("0"));
    QVERIFY2(words[1].toInt() < 1000, words[1].constData());
    QVERIFY(words.mid(2).join(' ').size() > 0);
    // The whole child, process start included, stays well within bounds.
    QVERIFY2(total < 5000, qPrintable(QString::number(total)));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("MIRELUNE_PLAYER_CHILD"))
        return openWithoutServer(argc, argv);
    QCoreApplication app(argc, argv);
    TestFilterAudioPlayer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filteraudioplayer.moc"
