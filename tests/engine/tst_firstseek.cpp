// The preview graph with the seven real units, right after it is built: its neural
// units time their networks in the background for a second or more, and the main
// thread's first seek, stop and switch do not wait for that.

// ctest: LIBS effects models
// ctest: PROPERTIES TIMEOUT 300 RESOURCE_LOCK pulse

#include "common/audiotestmain.h"
#include "common/rampplayback.h"
#include "effects/aubase.h"
#include "engine/audioprocessor.h"
#include "engine/filteraudioplayer.h"
#include "engine/filteraudiounit.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

class TestFirstSeek : public QObject
{
    Q_OBJECT

private slots:
    void transportWaitsForNoNetworkTiming();
};

// The target is 50 ms for each; the bound is ten times that, for a loaded machine. A
// call that waited for a timing would take that timing's second or more.
void TestFirstSeek::transportWaitsForNoNetworkTiming()
{
    AudioProcessor p;
    const QString path = RampPlayback::wav(8);
    QVERIFY(!path.isEmpty() && p.openSource(path, true, false) && p.buildGraph(true, false, false, true));
    QCOMPARE(p.units().size(), 7);
    QVERIFY(p.pause());
    bool timing = false;
    for (FilterAudioUnit *node : p.units())
        timing = timing || !node->audioUnit()->isLatencyKnown();
    QVERIFY2(timing, "the networks were timed before the first seek: nothing to show");
    QElapsedTimer t;
    t.start();
    p.seek(2.0);
    const qint64 seekMs = t.restart();
    p.stop();
    const qint64 stopMs = t.restart();
    QVERIFY(p.pause());
    QSignalSpy progress(&p, &AudioProcessor::processingLatency);
    t.restart();
    p.gustwaneFilter()->audioUnit()->setParameter(ParamOnOff, 1.0f, nullptr);
    const qint64 switchMs = t.elapsed();
    const QString figures = QStringLiteral("first seek %1 ms, first stop %2 ms, first switch %3 ms")
                                .arg(seekMs).arg(stopMs).arg(switchMs);
    qInfo().noquote() << figures;
    QVERIFY2(seekMs < 500 && stopMs < 500 && switchMs < 500, qPrintable(figures));
    QCOMPARE(p.state(), int(AudioProcessor::Paused));
    // The paused graph fills once the unit renders, which it does once its network is
    // timed: by then the unit's latency is in the latency total.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 60000);
    p.stop();
    const double total = p.gustwaneFilter()->latency() + p.player()->latency();
    const double first = progress.first().at(0).toDouble();
    QVERIFY2(first > 1.0 / total && first <= (1.0 + 256.0 / 48000) / total,
             qPrintable(QStringLiteral("%1 for a total of %2 s").arg(first).arg(total)));
}

AUDIO_TEST_GUILESS_MAIN(TestFirstSeek)
#include "tst_firstseek.moc"
