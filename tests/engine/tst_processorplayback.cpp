// The processor's transport on the test world's null sinks, recorded back from their
// monitors: a sample-exact ramp shows every lost, repeated or late frame. Seeks, pause and
// play, the frame-drop pause, effects switched while running and the buffering progress.

// ctest: PROPERTIES TIMEOUT 300 RESOURCE_LOCK pulse

#include "common/audiotestmain.h"
#include "common/decodedruns.h"
#include "common/nonfiniteunit.h"
#include "common/pulserecorder.h"
#include "common/queuedspy.h"
#include "common/rampplayback.h"
#include "common/testmedia.h"
#include "common/testramp.h"
#include "effects/aubase.h"
#include "effects/delayunit.h"
#include "engine/audioprocessor.h"
#include "engine/filteraudioplayer.h"
#include "engine/filteraudiounit.h"
#include "engine/filtervideosourcefile.h"
#include "engine/wakeup.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

using namespace RampPlayback;

constexpr int kRate = 48000;

// A player-only graph on the ramp (the unit tests add delaying units to it).
bool openRamp(AudioProcessor &p, int seconds)
{
    const QString path = RampPlayback::wav(seconds);
    return !path.isEmpty() && p.openSource(path, true, false) && p.buildGraph(true, false, false, false);
}

int pactl(const QStringList &args)
{
    return TestMedia::run(QStringLiteral("pactl"), args, nullptr, nullptr, 20000);
}

FilterAudioUnit *delayNode(AudioProcessor &p, int frames)
{
    auto *node = new FilterAudioUnit(new DelayUnit(frames));
    node->setFormat(p.format());
    p.addUnit(node);
    return node;
}

} // namespace

class TestProcessorPlayback : public QObject
{
    Q_OBJECT

private slots:
    void positionAfterSeekIsTheTarget_data();
    void positionAfterSeekIsTheTarget();
    void firstSoundIsTheSeekTarget_data();
    void firstSoundIsTheSeekTarget();
    void pauseAndPlayLoseNothing();
    void sleepingPausedGraphPlaysAtOnce();
    void frameDropPausesAndResumes_data();
    void frameDropPausesAndResumes();
    void unitSwitchedWhileRunningKeepsTheStep();
    void bufferingProgressWaitsForOneSecond_data();
    void bufferingProgressWaitsForOneSecond();
    void playerGetsFiniteSamplesOnly();
};

void TestProcessorPlayback::positionAfterSeekIsTheTarget_data()
{
    QTest::addColumn<QString>("codec");
    // How far the file's own times may place a packet from where its samples are: MKV
    // keeps milliseconds, and Opus packets start half a millisecond off them.
    QTest::addColumn<int>("timeFrames");
    QTest::addRow("WAV") << QStringLiteral("wav") << 0;
    QTest::addRow("FLAC") << QStringLiteral("flac") << 0;
    QTest::addRow("AAC in MP4") << QStringLiteral("aac") << 0;
    QTest::addRow("MP3") << QStringLiteral("mp3") << 0;
    QTest::addRow("Opus in MKV") << QStringLiteral("opus") << 24;
}

// Codecs that seek to a packet, not to a sample: the position after a seek is the target
// to the frame, the first frame heard is the target's, and the restarts for an effect
// switched on and for a new output device go on from where playback was without hearing
// anything twice.
void TestProcessorPlayback::positionAfterSeekIsTheTarget()
{
    QFETCH(QString, codec);
    QFETCH(int, timeFrames);
    QByteArray reference;
    const QString path = RampPlayback::codecFile(codec, &reference);
    QVERIFY(!path.isEmpty());
    AudioProcessor p;
    QVERIFY2(p.openSource(path, true, false) && p.buildGraph(true, false, false, false),
             qPrintable(p.lastError()));
    QCOMPARE(p.format().sampleRate(), kRate);
    AUBase *unit = delayNode(p, kRate / 4)->audioUnit();
    struct SinkGuard
    {
        ~SinkGuard() { pactl({"set-default-sink", "sinkA"}); }
    } guard;
    PulseRecorder recA(QStringLiteral("sinkA.monitor"));
    PulseRecorder recB(QStringLiteral("sinkB.monitor"));
    QVERIFY(recA.start());
    QVERIFY(recB.start());

    QVERIFY(p.pause());
    p.seek(10.01);
    const qint64 target = 480480;
    double seconds = 0.0;
    QCOMPARE(p.currentPosition(&seconds), target);
    QCOMPARE(seconds, 10.01);
    // Still the target once the source has decoded the codec frame that holds it.
    QTRY_VERIFY(!p.source()->isSeekPending());
    QCOMPARE(p.currentPosition(), target);

    QVERIFY(p.play());
    QTest::qWait(1000);
    unit->setParameter(ParamOnOff, 1.0f, nullptr);
    QCOMPARE(p.state(), int(AudioProcessor::Playing));
    QTest::qWait(1000);
    QCOMPARE(pactl({"set-default-sink", "sinkB"}), 0);
    QTest::qWait(1500);
    QCOMPARE(p.state(), int(AudioProcessor::Playing));
    p.stop();
    QTest::qWait(300);

    const QByteArray a = recA.stop(), b = recB.stop();
    QVector<TestRamp::Run> runs;
    if (reference.isEmpty()) {
        runs = TestRamp::runs(a) + TestRamp::runs(b);
    } else {
        runs = DecodedRuns::runs(a, reference, target - kRate, target + 6 * kRate)
            + DecodedRuns::runs(b, reference, target - kRate, target + 6 * kRate);
    }
    QVERIFY2(!runs.isEmpty(), "nothing was heard");
    QVERIFY2(std::abs(runs.first().first - target) <= timeFrames, qPrintable(describe(runs)));
    // Each restart drops what the device still held (0.35 s: its buffer and a period),
    // and nothing is heard twice.
    QVERIFY2(forwardOnly(runs, qint64(0.35 * kRate)), qPrintable(describe(runs)));
    QVERIFY2(runs.last().first + runs.last().length > target + 3 * kRate, qPrintable(describe(runs)));
}

void TestProcessorPlayback::firstSoundIsTheSeekTarget_data()
{
    QTest::addColumn<int>("stateAtSeek");
    QTest::addRow("seek while stopped") << int(AudioProcessor::Stopped);
    QTest::addRow("seek while paused") << int(AudioProcessor::Paused);
    QTest::addRow("seek while playing") << int(AudioProcessor::Playing);
}

void TestProcessorPlayback::firstSoundIsTheSeekTarget()
{
    QFETCH(int, stateAtSeek);
    AudioProcessor p;
    QVERIFY2(openRamp(p, 8), qPrintable(p.lastError()));
    PulseRecorder rec;
    QVERIFY(rec.start());
    if (stateAtSeek == AudioProcessor::Paused)
        QVERIFY(p.pause());
    if (stateAtSeek == AudioProcessor::Playing) {
        QVERIFY(p.play());
        QTest::qWait(700);
    }
    const qint64 target = 3 * kRate + 77;
    p.seekToFrame(target);
    QCOMPARE(p.state(), stateAtSeek);
    if (stateAtSeek != AudioProcessor::Playing) {
        // Nothing has been handed to the device since: the position is the target.
        double seconds = 0;
        QCOMPARE(p.currentPosition(&seconds), target);
        QCOMPARE(seconds, double(target) / kRate);
    }
    QVERIFY(p.play());
    QTest::qWait(1200);
    p.stop();
    QTest::qWait(300);
    const auto runs = TestRamp::runs(rec.stop());
    QVERIFY2(!runs.isEmpty(), "nothing was heard");
    // Before a seek while playing, the start of the file was heard.
    const int expectedRuns = stateAtSeek == AudioProcessor::Playing ? 2 : 1;
    QVERIFY2(runs.size() == expectedRuns, qPrintable(describe(runs)));
    QCOMPARE(runs.last().first, target);
    QVERIFY2(runs.last().length > kRate / 2, qPrintable(describe(runs)));
}

void TestProcessorPlayback::pauseAndPlayLoseNothing()
{
    AudioProcessor p;
    QVERIFY(openRamp(p, 8));
    PulseRecorder rec;
    QVERIFY(rec.start());
    QVERIFY(p.pause());
    QTest::qWait(300);
    QVERIFY(p.play());
    QTest::qWait(700);
    // Already playing: nothing restarts, so nothing is lost or repeated.
    QVERIFY(p.play());
    QTest::qWait(300);
    QVERIFY(p.pause());
    QTest::qWait(400);
    const qint64 paused = p.currentPosition();
    QVERIFY(p.pause());
    QTest::qWait(200);
    QCOMPARE(p.currentPosition(), paused);
    QVERIFY(p.play());
    QTest::qWait(700);
    p.stop();
    QTest::qWait(300);
    const auto runs = TestRamp::runs(rec.stop());
    QVERIFY2(continuous(runs), qPrintable(describe(runs)));
    QCOMPARE(runs.first().first, qint64(0));
    // One pause: the device runs dry once.
    QVERIFY2(runs.size() == 2, qPrintable(describe(runs)));
}

// Paused long enough for every thread of the graph to fall asleep, the graph still
// answers play at once: the player hands audio to the device long before the threads'
// safety wake would have come. Three rounds, because a missed wake-up only shows when
// the safety wake happens to be far.
void TestProcessorPlayback::sleepingPausedGraphPlaysAtOnce()
{
    AudioProcessor p;
    QVERIFY(openRamp(p, 8));
    QVERIFY(p.pause());
    for (int round = 0; round < 3; ++round) {
        QTest::qWait(Wakeup::SafetyMs + 300);
        const qint64 before = p.currentPosition();
        QElapsedTimer t;
        t.start();
        QVERIFY(p.play());
        while (p.currentPosition() == before && t.elapsed() < 5000)
            QTest::qWait(1);
        // Waking takes microseconds; the bound is for a loaded machine's scheduler.
        QVERIFY2(t.elapsed() < 300, qPrintable(QString::number(t.elapsed()) + " ms"));
        QTest::qWait(200);
        QVERIFY(p.pause());
    }
    p.stop();
}

void TestProcessorPlayback::frameDropPausesAndResumes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("resumes");
    QTest::addRow("a drop alone pauses for its lateness and plays on") << QString() << true;
    QTest::addRow("a user pause during the wait keeps it paused") << QStringLiteral("pause") << false;
    QTest::addRow("a user seek during the wait keeps it paused") << QStringLiteral("seek") << false;
    QTest::addRow("a user stop during the wait keeps it stopped") << QStringLiteral("stop") << false;
}

void TestProcessorPlayback::frameDropPausesAndResumes()
{
    QFETCH(QString, command);
    QFETCH(bool, resumes);
    AudioProcessor p;
    QVERIFY(openRamp(p, 8));
    PulseRecorder rec;
    QVERIFY(rec.start());
    QVERIFY(p.play());
    QTest::qWait(800);
    QElapsedTimer clock;
    clock.start();
    p.onFrameDrop(0.35);
    QCOMPARE(p.state(), int(AudioProcessor::Paused));
    // A drop while paused is ignored: no second timer.
    p.onFrameDrop(0.05);
    qint64 resumedAt = -1;
    bool commanded = command.isEmpty();
    while (clock.elapsed() < 1500) {
        if (!commanded && clock.elapsed() >= 200) {
            if (command == QLatin1String("pause"))
                p.pause();
            else if (command == QLatin1String("seek"))
                p.seek(5.0);
            else
                p.stop();
            commanded = true;
        }
        if (resumedAt < 0 && p.state() == AudioProcessor::Playing)
            resumedAt = clock.elapsed();
        QTest::qWait(1);
    }
    if (!resumes) {
        QCOMPARE(resumedAt, qint64(-1));
        QCOMPARE(p.state(), command == QLatin1String("stop") ? int(AudioProcessor::Stopped)
                                                             : int(AudioProcessor::Paused));
        return;
    }
    // A precise timer never fires early; the upper bound leaves room for a loaded
    // machine's event loop.
    QVERIFY2(resumedAt >= 345 && resumedAt <= 700, qPrintable(QString::number(resumedAt)));
    QTest::qWait(300);
    p.stop();
    QTest::qWait(300);
    const auto runs = TestRamp::runs(rec.stop());
    QVERIFY2(continuous(runs), qPrintable(describe(runs)));
}

void TestProcessorPlayback::unitSwitchedWhileRunningKeepsTheStep()
{
    // A unit of half a second's delay, switched on, off and on again while playing (an
    // undo can do that) and once while paused: each switch restarts the graph where
    // playback was, so nothing is ever heard twice and at most the device's buffer is
    // skipped; playing or paused stays as it was.
    AudioProcessor p;
    QVERIFY(openRamp(p, 12));
    FilterAudioUnit *node = delayNode(p, kRate / 2);
    AUBase *unit = node->audioUnit();
    PulseRecorder rec;
    QVERIFY(rec.start());
    QVERIFY(p.play());
    // The player waits for the chain: its units may give up waiting for their threads.
    QVERIFY(unit->isRealTime());
    for (float on : {1.0f, 0.0f, 1.0f}) {
        QTest::qWait(900);
        unit->setParameter(ParamOnOff, on, nullptr);
        QCOMPARE(p.state(), int(AudioProcessor::Playing));
    }
    QTest::qWait(900);
    QVERIFY(p.pause());
    QTest::qWait(300);
    unit->setParameter(ParamOnOff, 0.0f, nullptr);
    QCOMPARE(p.state(), int(AudioProcessor::Paused));
    QVERIFY(p.play());
    QTest::qWait(900);
    p.stop();
    QTest::qWait(300);
    const auto runs = TestRamp::runs(rec.stop());
    QVERIFY2(runs.size() >= 2, qPrintable(describe(runs)));
    // The device buffer (FilterAudioPlayer::DeviceBufferMs) is dropped by each restart;
    // 0.35 s allows for it and a device period, and is less than the unit's delay.
    QVERIFY2(forwardOnly(runs, qint64(0.35 * kRate)), qPrintable(describe(runs)));
}

void TestProcessorPlayback::bufferingProgressWaitsForOneSecond_data()
{
    QTest::addColumn<double>("unitSeconds");
    // As after an import: the latency total is the player's from the start.
    QTest::addRow("no unit switched on") << 0.0;
    // The total (the unit's and the player's) takes longer than a second to fill.
    QTest::addRow("a unit of 1.5 s switched on while paused") << 1.5;
}

void TestProcessorPlayback::bufferingProgressWaitsForOneSecond()
{
    QFETCH(double, unitSeconds);
    AudioProcessor p;
    QVERIFY(openRamp(p, 8));
    FilterAudioUnit *node = unitSeconds > 0 ? delayNode(p, int(kRate * unitSeconds)) : nullptr;
    QueuedSpy progress(&p, &AudioProcessor::processingLatency);
    QVERIFY(p.pause());
    if (node) {
        node->audioUnit()->setParameter(ParamOnOff, 1.0f, nullptr);
        QCOMPARE(p.state(), int(AudioProcessor::Paused));
    }
    QVERIFY(p.play());
    QTRY_VERIFY_WITH_TIMEOUT(progress.count() >= 2 && progress.calls().last().at(0).toDouble() > 1.0, 10000);
    p.stop();
    // Progress is pushed seconds over the latency total: never reported before one
    // second of audio has gone in, first reported within a block of it, rising, and
    // reported once more when it is full.
    const double total = unitSeconds + p.player()->latency();
    const double first = progress.calls().first().at(0).toDouble();
    QVERIFY2(first > 1.0 / total && first <= (1.0 + 256.0 / kRate) / total,
             qPrintable(QStringLiteral("%1 for a total of %2 s").arg(first).arg(total)));
    double previous = 0.0;
    for (const QList<QVariant> &args : progress.calls()) {
        const double value = args.at(0).toDouble();
        QVERIFY2(value > previous, qPrintable(QString::number(value)));
        previous = value;
    }
}

// A unit that hands on NaN and infinities for a second: the device gets silence there
// (not full scale, which a NaN or an infinity converted to 16 bits would be), and the
// ramp on either side of it.
void TestProcessorPlayback::playerGetsFiniteSamplesOnly()
{
    AudioProcessor p;
    const QString path = RampPlayback::wav(4);
    QVERIFY(!path.isEmpty() && p.openSource(path, true, false) && p.buildGraph(true, false, false, true));
    auto *node = new FilterAudioUnit(new NonFiniteUnit(kRate, kRate));
    node->setFormat(p.format());
    p.addUnit(node);
    node->audioUnit()->setParameter(ParamOnOff, 1.0f, nullptr);
    PulseRecorder rec;
    QVERIFY(rec.start());
    QVERIFY(p.play());
    QTest::qWait(3000);
    p.stop();
    QTest::qWait(300);
    const auto runs = TestRamp::runs(rec.stop());
    QVERIFY2(runs.size() >= 2 && runs.first().first == 0, qPrintable(describe(runs)));
    // Every run goes on from the last one (a device that ran dry leaves silence, not a
    // jump), except once: from the start of the bad second to its end, across silence.
    int jumps = 0;
    for (int i = 1; i < runs.size(); ++i) {
        const qint64 end = runs[i - 1].first + runs[i - 1].length;
        if (runs[i].first == end)
            continue;
        ++jumps;
        QVERIFY2(end == kRate && runs[i].first == 2 * kRate
                     && runs[i].offset - (runs[i - 1].offset + runs[i - 1].length) >= kRate,
                 qPrintable(describe(runs)));
    }
    QCOMPARE(jumps, 1);
    QVERIFY2(runs.last().first + runs.last().length > 2 * kRate + kRate / 2, qPrintable(describe(runs)));
}

AUDIO_TEST_GUILESS_MAIN(TestProcessorPlayback)
#include "tst_processorplayback.moc"
