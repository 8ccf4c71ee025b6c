// `mirelune-probe play` on the test world's default null sink, recorded from its monitor.

// ctest: PROPERTIES TIMEOUT 120 RESOURCE_LOCK pulse

#include "common/exportcheck.h"
#include "common/pulserecorder.h"
#include "common/rampplayback.h"
#include "common/testramp.h"

#include <QtTest>

class TestProbePlay : public QObject
{
    Q_OBJECT

private slots:
    void playsFromTheSeekAndLogsItsPosition();
};

void TestProbePlay::playsFromTheSeekAndLogsItsPosition()
{
    const QString ramp = RampPlayback::wav(8);
    QVERIFY(!ramp.isEmpty());
    PulseRecorder rec;
    QVERIFY(rec.start());
    QByteArray out;
    QCOMPARE(TestMedia::run(ExportCheck::probe(), {"play", ramp, "--seek", "2", "--seconds", "1.5"}, &out, nullptr,
                            60000),
             0);
    QTest::qWait(300);
    const auto runs = TestRamp::runs(rec.stop());
    QVERIFY2(!runs.isEmpty(), "nothing was heard");
    QCOMPARE(runs.first().first, qint64(2 * 48000));
    QVERIFY2(RampPlayback::continuous(runs), qPrintable(RampPlayback::describe(runs)));

    // Lines of "elapsed state frames seconds", every 100 ms, the position moving on
    // from the seek target.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    QVERIFY2(lines.size() >= 10, out.constData());
    qint64 previous = 2 * 48000;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        QCOMPARE(f.size(), 4);
        QCOMPARE(f[1], QByteArray("playing"));
        const qint64 frames = f[2].toLongLong();
        QVERIFY2(frames >= previous, line.constData());
        // Seconds are printed with three decimals.
        QVERIFY2(qAbs(f[3].toDouble() - frames / 48000.0) <= 0.0005, line.constData());
        previous = frames;
    }
    QVERIFY(previous > 2 * 48000 + 48000 / 2);
}

QTEST_GUILESS_MAIN(TestProbePlay)
#include "tst_probeplay.moc"
