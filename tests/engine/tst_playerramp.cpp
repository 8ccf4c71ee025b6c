// ctest: PROPERTIES RESOURCE_LOCK pulse
#include "engine/filteraudioplayer.h"

#include "common/audiotestmain.h"
#include "common/nodefeeder.h"
#include "common/pulserecorder.h"
#include "common/testramp.h"

#include <QAudioDeviceInfo>
#include <QElapsedTimer>
#include <QtTest>

// Twenty seconds of a sample-exact ramp in the device's own format (nothing to convert)
// played in real time: every frame is heard once, in order, with no gap.
class TestPlayerRamp : public QObject
{
    Q_OBJECT

private slots:
    void rampPlaysSampleExactInRealTime();
};

void TestPlayerRamp::rampPlaysSampleExactInRealTime()
{
    const int rate = 48000;
    const qint64 total = qint64(rate) * 20;
    const QAudioFormat format = TestRamp::format(rate);

    FilterAudioPlayer player;
    player.setDevice(QAudioDeviceInfo::defaultOutputDevice());
    QVERIFY2(player.setFormat(format), qPrintable(player.lastError()));
    QCOMPARE(player.format(), format);

    PulseRecorder rec;
    QVERIFY(rec.start());
    // Pre-roll as the application does after an import: paused until the ring is full.
    QVERIFY(player.pause());
    NodeFeeder feeder(player, TestRamp::make(0, total), 4);
    QTest::qWait(200);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(player.start());
    QTRY_VERIFY_WITH_TIMEOUT(player.hasFinished(), 30000);
    const double elapsed = clock.elapsed() / 1000.0;
    QCOMPARE(player.position(), total);
    QTest::qWait(500);

    qint64 silent = 0;
    const auto runs = TestRamp::runs(rec.stop(), &silent);
    QString text;
    for (const TestRamp::Run &r : runs.mid(0, 10))
        text += QStringLiteral("@%1 [%2 +%3] ").arg(r.offset).arg(r.first).arg(r.length);
    QVERIFY2(runs.size() == 1, qPrintable(text));
    QCOMPARE(runs[0].first, qint64(0));
    QCOMPARE(runs[0].length, total);
    // The last frames are handed over while the device still holds its buffer of
    // DeviceBufferMs; beyond that, 0.3 s covers start-up and the 10 ms step of the thread.
    const double expected = 20.0 - FilterAudioPlayer::DeviceBufferMs / 1000.0;
    QVERIFY2(std::abs(elapsed - expected) <= 0.3, qPrintable(QString::number(elapsed)));
}

AUDIO_TEST_GUILESS_MAIN(TestPlayerRamp)
#include "tst_playerramp.moc"
