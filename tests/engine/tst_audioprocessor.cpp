// The processor's graph and loop on files made at test time, without the sound server:
// exports through a chain of delaying units, export failures, the video configuration
// and the waveform reads. Playback is tested on the null sinks in tst_processorplayback.

// ctest: PROPERTIES TIMEOUT 300

#include "common/exportcheck.h"
#include "common/testmedia.h"
#include "effects/aubase.h"
#include "effects/delayunit.h"
#include "engine/audioprocessor.h"
#include "engine/filteraudiounit.h"
#include "engine/filtervideosourcefile.h"
#include "engine/videoplayer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <vector>

namespace {

using ExportCheck::decoded;


// Stereo 48 kHz s16 noise of 2.3 s: not a whole number of 256-frame blocks.
QString noiseWav()
{
    return TestMedia::ffmpeg(QStringLiteral("noise-48000-2-s16-2.3s.wav"),
                             {"-f", "lavfi", "-i", "anoisesrc=r=48000:a=0.5:seed=7", "-ac", "2", "-t", "2.3",
                              "-c:a", "pcm_s16le"});
}

// 30 s of stereo 44.1 kHz float: long enough that an export is still running when a
// test stops it, and longer than the waveform tap (20 s).
QString longFloatWav()
{
    return TestMedia::ffmpeg(QStringLiteral("sines-44100-2-f32-30s.wav"),
                             {"-f", "lavfi", "-i",
                              "aevalsrc=exprs=0.4*sin(440*2*PI*t)+0.1*random(0)|0.4*sin(660*2*PI*t):s=44100",
                              "-t", "30", "-c:a", "pcm_f32le"});
}

// Passes audio through, taking 2 ms per block: an export through it is surely still
// running a moment after it started.
class SlowUnit : public AUBase
{
public:
    int setFormat(QAudioFormat) override { return 0; }
    int render(const std::vector<float *> &inputs, const std::vector<float *> &outputs, double &,
               unsigned frames) override
    {
        for (size_t c = 0; c < inputs.size(); ++c)
            std::memcpy(outputs[c], inputs[c], frames * sizeof(float));
        QThread::msleep(2);
        return 0;
    }
    double latency() override { return 0.0; }
    double totalDelay() override { return 0.0; }
    void reset() override {}
};

FilterAudioUnit *switchedOn(AUBase *unit, const QAudioFormat &format)
{
    auto *node = new FilterAudioUnit(unit);
    node->setFormat(format);
    node->audioUnit()->setParameter(ParamOnOff, 1.0f, nullptr);
    return node;
}

// A lean export graph (no player, no gain, no built-in units) of `in` to `out` through
// delaying units (a delay of -1: the slow unit).
bool prepareExport(AudioProcessor &p, const QString &in, const QString &out, const QList<int> &delays,
                   bool seekToStart = true)
{
    if (!p.openSource(in, true, false) || !p.buildGraph(false, false, false, false))
        return false;
    for (int d : delays)
        p.addUnit(switchedOn(d < 0 ? static_cast<AUBase *>(new SlowUnit) : new DelayUnit(d), p.format()));
    if (seekToStart)
        p.seek(0.0);
    return p.setTarget(out);
}

} // namespace

class TestAudioProcessor : public QObject
{
    Q_OBJECT

private slots:
    void delayedExportIsSampleExact_data();
    void delayedExportIsSampleExact();
    void writerThatCannotOpenFailsThePlay();
    void stopDuringExportRemovesTheFile();
    void videoConfigurationRunsToTheEnd();
    void waveformReads_data();
    void waveformReads();
    void failedTrackChoiceKeepsItsText();
    void transportStreamKeepsTheStreamsInStep();
};

void TestAudioProcessor::delayedExportIsSampleExact_data()
{
    QTest::addColumn<QList<int>>("delays");
    QTest::addRow("no unit on") << QList<int>{};
    QTest::addRow("one unit of one frame") << QList<int>{1};
    QTest::addRow("one unit of a block less one frame") << QList<int>{255};
    QTest::addRow("one unit of half a second") << QList<int>{24000};
    QTest::addRow("three units, half a second in all") << QList<int>{257, 12000, 11743};
}

void TestAudioProcessor::delayedExportIsSampleExact()
{
    QFETCH(QList<int>, delays);
    const QString in = noiseWav();
    QVERIFY(!in.isEmpty());
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    AudioProcessor p;
    QVERIFY2(prepareExport(p, in, out, delays), qPrintable(p.lastError()));
    QSignalSpy ended(&p, &AudioProcessor::endOfStream);
    QSignalSpy failed(&p, &AudioProcessor::error);
    QVERIFY2(p.play(), qPrintable(p.lastError()));
    QVERIFY(ended.wait(60000));
    QCOMPARE(failed.count(), 0);
    QVERIFY(!p.exportFailed());
    p.stopAll();
    p.removeTarget();

    const QByteArray a = decoded(in);
    const QByteArray b = decoded(out);
    QVERIFY(!a.isEmpty());
    QCOMPARE(b.size() / 16, a.size() / 16); // frames: 2 channels of 8-byte samples
    QCOMPARE(ExportCheck::md5(b), ExportCheck::md5(a));
}

void TestAudioProcessor::writerThatCannotOpenFailsThePlay()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("missing/folder/out.wav"));
    AudioProcessor p;
    QVERIFY(prepareExport(p, noiseWav(), out, {}));
    QSignalSpy ended(&p, &AudioProcessor::endOfStream);
    QVERIFY(!p.play());
    QVERIFY(!p.lastError().isEmpty());
    QVERIFY(p.exportFailed());
    QCOMPARE(p.state(), int(AudioProcessor::Stopped));
    QTest::qWait(200);
    QCOMPARE(ended.count(), 0);
    QVERIFY(!QFile::exists(out));
}

void TestAudioProcessor::stopDuringExportRemovesTheFile()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    AudioProcessor p;
    QVERIFY(prepareExport(p, longFloatWav(), out, {-1}));
    QSignalSpy ended(&p, &AudioProcessor::endOfStream);
    QVERIFY(p.play());
    QTRY_VERIFY_WITH_TIMEOUT(p.currentPosition() > 0, 10000);
    QVERIFY(QFile::exists(out));
    QVERIFY(p.currentPosition() < p.duration());
    p.stop();
    QVERIFY(!QFile::exists(out));
    QCOMPARE(ended.count(), 0);
    QCOMPARE(p.state(), int(AudioProcessor::Stopped));
}

void TestAudioProcessor::videoConfigurationRunsToTheEnd()
{
    // Video with packets of a second audio track and a subtitle: the processor of this
    // configuration has no audio track and releases every packet.
    const QString path = TestMedia::ffmpeg(
        QStringLiteral("h264-96x64-aac-3s.mkv"),
        {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-f", "lavfi", "-i", "sine=330:sample_rate=48000",
         "-t", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    QVERIFY(!path.isEmpty());
    AudioProcessor p;
    QVERIFY2(p.openSource(path, false, true), qPrintable(p.lastError()));
    QVERIFY(p.videoPlayer());
    QCOMPARE(p.audioTrackIndex(), -1);
    QVERIFY(p.buildGraph(false, false, false, false));
    std::atomic<int> pictures{0};
    connect(p.videoPlayer(), &VideoPlayer::newFrame, p.videoPlayer(), [&](const QImage &) { ++pictures; },
            Qt::DirectConnection);
    // No audio clock drives this processor here: a clock far ahead lets every picture go.
    p.videoPlayer()->setExternalClock(1e9);
    QSignalSpy ended(&p, &AudioProcessor::endOfStream);
    QVERIFY(p.play());
    QVERIFY(ended.wait(60000));
    QVERIFY(pictures.load() >= 1);
    p.stop();
}

void TestAudioProcessor::waveformReads_data()
{
    QTest::addColumn<qint64>("firstRead");
    QTest::addColumn<qint64>("secondRead");
    // Reads of 8192 frames; the second starts where the first ended unless it jumps.
    QTest::addRow("sequential reads from the start") << qint64(0) << qint64(8192);
    QTest::addRow("a read a second ahead, inside the tap") << qint64(0) << qint64(8192 + 44100);
    QTest::addRow("a read beyond the tap's twenty seconds") << qint64(0) << qint64(25 * 44100);
    QTest::addRow("a read behind the last one") << qint64(10 * 44100) << qint64(44100 + 17);
    QTest::addRow("a first read in the middle") << qint64(123457) << qint64(123457 + 8192);
}

void TestAudioProcessor::waveformReads()
{
    QFETCH(qint64, firstRead);
    QFETCH(qint64, secondRead);
    const QString path = longFloatWav();
    const QByteArray pcm = decoded(path, 0, QStringLiteral("f32le"));
    QVERIFY(!pcm.isEmpty());
    AudioProcessor p;
    QVERIFY(p.openSource(path, true, false));
    QVERIFY(p.buildGraph(false, true, false, false));
    QVERIFY(p.pause());

    const uint32_t frames = 8192;
    std::vector<float> buffer(frames * 2);
    for (qint64 start : {firstRead, secondRead}) {
        uint32_t bytes = 0;
        bool end = false;
        QVERIFY(p.readWaveform(start, buffer.data(), frames * 8, &bytes, &end));
        QCOMPARE(bytes, frames * 8);
        QVERIFY(!end);
        QVERIFY2(std::memcmp(buffer.data(), pcm.constData() + start * 8, bytes) == 0,
                 qPrintable(QStringLiteral("read at frame %1 differs from the file").arg(start)));
    }
    // Reading on to the end gives the rest of the file and the end flag.
    qint64 at = secondRead + frames;
    bool end = false;
    while (!end) {
        uint32_t bytes = 0;
        QVERIFY(p.readWaveform(at, buffer.data(), frames * 8, &bytes, &end));
        QVERIFY(std::memcmp(buffer.data(), pcm.constData() + at * 8, bytes) == 0);
        at += bytes / 8;
        QVERIFY(at <= pcm.size() / 8);
    }
    QCOMPARE(at, qint64(pcm.size() / 8));
    p.stopAll();
    uint32_t bytes = 0;
    QVERIFY(!p.readWaveform(0, buffer.data(), frames * 8, &bytes, &end));
}

void TestAudioProcessor::failedTrackChoiceKeepsItsText()
{
    AudioProcessor p;
    QVERIFY(!p.selectAudioTrack(0));
    QVERIFY(!p.buildGraph(false, false, false, false));
    QVERIFY(!p.play());
    QVERIFY(!p.openSource(TestMedia::dir() + QStringLiteral("/no-such-file.wav"), true, false));
    QVERIFY(!p.lastError().isEmpty());
    const QString video = TestMedia::ffmpeg(QStringLiteral("testsrc-64x48-mpeg4-1s.mp4"),
                                            {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-t", "1",
                                             "-c:v", "mpeg4"});
    QVERIFY(!p.openSource(video, true, false));
    QCOMPARE(p.lastError(), QStringLiteral("The selected video file doesn't contain audio tracks."));
    QVERIFY(!p.source());
}

// Start times of a file's first video and first audio stream, in seconds.
static QPair<double, double> startTimes(const QString &path)
{
    QByteArray out;
    TestMedia::run(QStringLiteral("ffprobe"),
                   {"-v", "error", "-show_entries", "stream=codec_type,start_time", "-of", "csv=p=0", path}, &out);
    double video = -1, audio = -1;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() == 2 && f[0] == "video" && video < 0)
            video = f[1].toDouble();
        if (f.size() == 2 && f[0] == "audio" && audio < 0)
            audio = f[1].toDouble();
    }
    return {video, audio};
}

void TestAudioProcessor::transportStreamKeepsTheStreamsInStep()
{
    // MPEG-TS timestamps start above 0 (the muxer's delay): the exported audio must keep
    // its place against the copied video.
    const QString in = TestMedia::ffmpeg(QStringLiteral("h264-mp2-48000-3s.ts"),
                                         {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-f", "lavfi", "-i",
                                          "sine=440:sample_rate=48000", "-t", "3", "-c:v", "libx264", "-pix_fmt",
                                          "yuv420p", "-c:a", "mp2"});
    QVERIFY(!in.isEmpty());
    const auto before = startTimes(in);
    QVERIFY2(before.first > 0.5 && before.second > 0.5, "the fixture should start above 0");
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.ts"));
    AudioProcessor p;
    // A freshly opened source starts at the beginning; no seek to 0, which in an MPEG-TS
    // lands after the first video packet.
    QVERIFY(prepareExport(p, in, out, {}, false));
    QSignalSpy ended(&p, &AudioProcessor::endOfStream);
    QVERIFY(p.play());
    QVERIFY(ended.wait(60000));
    p.stopAll();
    p.removeTarget();
    const auto after = startTimes(out);
    QVERIFY(after.first >= 0 && after.second >= 0);
    // One MP2 frame (1152 samples, 24 ms) is the audio's own granularity.
    const double offsetBefore = before.first - before.second;
    const double offsetAfter = after.first - after.second;
    QVERIFY2(qAbs(offsetAfter - offsetBefore) <= 0.025,
             qPrintable(QStringLiteral("video - audio: %1 s before, %2 s after").arg(offsetBefore).arg(offsetAfter)));
}

QTEST_GUILESS_MAIN(TestAudioProcessor)
#include "tst_audioprocessor.moc"
