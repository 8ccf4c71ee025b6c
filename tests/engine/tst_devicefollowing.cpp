// The processor follows the system's default output device, on the test world's null
// sinks recorded back from their monitors (a sample-exact ramp shows where playback went
// on and whether anything was heard twice).

// ctest: PROPERTIES TIMEOUT 300 RESOURCE_LOCK pulse

#include "common/audiotestmain.h"
#include "common/pulserecorder.h"
#include "common/rampplayback.h"
#include "common/testmedia.h"
#include "common/testramp.h"
#include "engine/audioprocessor.h"

#include <QAudioDeviceInfo>
#include <QtTest>

namespace {

using namespace RampPlayback;

constexpr int kRate = 48000;

bool openRamp(AudioProcessor &p, int seconds)
{
    const QString path = RampPlayback::wav(seconds);
    return !path.isEmpty() && p.openSource(path, true, false) && p.buildGraph(true, false, false, false);
}

int pactl(const QStringList &args, QByteArray *out = nullptr)
{
    return TestMedia::run(QStringLiteral("pactl"), args, out, nullptr, 20000);
}

QString defaultSink()
{
    QByteArray out;
    pactl({"get-default-sink"}, &out);
    return QString::fromUtf8(out).trimmed();
}

// Puts the world's default sink back, whatever a test did.
struct DefaultSinkGuard
{
    ~DefaultSinkGuard() { pactl({"set-default-sink", "sinkA"}); }
};

} // namespace

class TestDeviceFollowing : public QObject
{
    Q_OBJECT

private slots:
    void followsTheDefaultDevice_data();
    void followsTheDefaultDevice();
    void followsWhenTheSinkGoesAway();
};

void TestDeviceFollowing::followsTheDefaultDevice_data()
{
    QTest::addColumn<bool>("paused");
    QTest::addRow("switched while playing: plays on there") << false;
    QTest::addRow("switched while paused: stays paused") << true;
}

void TestDeviceFollowing::followsTheDefaultDevice()
{
    QFETCH(bool, paused);
    DefaultSinkGuard guard;
    QCOMPARE(defaultSink(), QStringLiteral("sinkA"));
    AudioProcessor p;
    QVERIFY(openRamp(p, 12));
    PulseRecorder recA(QStringLiteral("sinkA.monitor"));
    PulseRecorder recB(QStringLiteral("sinkB.monitor"));
    QVERIFY(recA.start());
    QVERIFY(recB.start());
    QVERIFY(p.play());
    QTest::qWait(1000);
    if (paused) {
        QVERIFY(p.pause());
        QTest::qWait(300);
    }
    const qint64 switchedAt = recB.framesSoFar();
    QCOMPARE(pactl({"set-default-sink", "sinkB"}), 0);
    QTest::qWait(1500);
    QCOMPARE(p.state(), paused ? int(AudioProcessor::Paused) : int(AudioProcessor::Playing));
    if (paused) {
        QVERIFY(p.play());
        QTest::qWait(1500);
    } else {
        QTest::qWait(500);
    }
    p.stop();
    QTest::qWait(300);
    const auto runsA = TestRamp::runs(recA.stop());
    const auto runsB = TestRamp::runs(recB.stop());
    QVERIFY2(!runsB.isEmpty(), "nothing on the new device");
    if (!paused) {
        // The device is checked every 500 ms; 1.5 s covers that, the restart and the
        // server's start of the new stream on a loaded machine.
        QVERIFY2(runsB.first().offset - switchedAt <= qint64(1.5 * kRate),
                 qPrintable(QStringLiteral("%1 frames after the switch").arg(runsB.first().offset - switchedAt)));
    }
    // It goes on from where it was, first on sinkA, then on sinkB (the server may move the
    // old stream before the restart does): nothing is heard twice, and what the old device
    // still held is dropped at most (0.35 s: the device buffer and a period).
    QVERIFY2(forwardOnly(runsA + runsB, qint64(0.35 * kRate)),
             qPrintable(describe(runsA) + QStringLiteral("| ") + describe(runsB)));
}

void TestDeviceFollowing::followsWhenTheSinkGoesAway()
{
    DefaultSinkGuard guard;
    QByteArray module;
    QCOMPARE(pactl({"load-module", "module-null-sink", "sink_name=sinkC", "rate=48000", "channels=2",
                    "format=s16le", "norewinds=1"},
                   &module),
             0);
    const QString moduleId = QString::fromUtf8(module).trimmed();
    QCOMPARE(pactl({"set-default-sink", "sinkC"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(QAudioDeviceInfo::defaultOutputDevice().deviceName(), QStringLiteral("sinkC"), 5000);
    AudioProcessor p;
    QVERIFY(openRamp(p, 12));
    PulseRecorder recA(QStringLiteral("sinkA.monitor"));
    PulseRecorder recB(QStringLiteral("sinkB.monitor"));
    QVERIFY(recA.start());
    QVERIFY(recB.start());
    QVERIFY(p.play());
    QTest::qWait(1000);
    const qint64 before = p.currentPosition();
    QCOMPARE(pactl({"unload-module", moduleId}), 0);
    const QString now = defaultSink();
    QVERIFY2(now == QLatin1String("sinkA") || now == QLatin1String("sinkB"), qPrintable(now));
    QTest::qWait(2000);
    QCOMPARE(p.state(), int(AudioProcessor::Playing));
    p.stop();
    QTest::qWait(300);
    const auto runs = TestRamp::runs((now == QLatin1String("sinkA") ? recA : recB).stop());
    QVERIFY2(!runs.isEmpty(), "nothing on the new default device");
    // It goes on from about where it was when the sink went (0.5 s: the device buffer,
    // a period and the position read just before the unload).
    QVERIFY2(std::abs(runs.first().first - before) <= qint64(0.5 * kRate),
             qPrintable(QString::number(before) + QStringLiteral(" | ") + describe(runs)));
    QVERIFY2(runs.last().first + runs.last().length > before + kRate, qPrintable(describe(runs)));
}

AUDIO_TEST_GUILESS_MAIN(TestDeviceFollowing)
#include "tst_devicefollowing.moc"
