// The processor's graph and loop on files made at test time, without the sound server:
// exports through a chain of delaying units, export failures, the video configuration
// and the waveform reads. Playback is tested on the null sinks in tst_processorplayback.

// ctest: PROPERTIES TIMEOUT 300

#include "common/audiotestmain.h"
#include "common/exportcheck.h"
#include "common/nonfiniteunit.h"
#include "common/queuedspy.h"
#include "common/testmedia.h"
#include "effects/aubase.h"
#include "effects/delayunit.h"
#include "engine/audioprocessor.h"
#include "engine/filteraudiounit.h"
#include "engine/filtervideosourcefile.h"
#include "engine/videoplayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdio>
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

// Runs the attached export to its end and detaches the writer; false when play fails or
// the end does not come within a minute.
bool exportToEnd(AudioProcessor &p)
{
    QueuedSpy ended(&p, &AudioProcessor::endOfStream);
    if (!p.play()) {
        qWarning().noquote() << p.lastError();
        return false;
    }
    const bool done = ended.wait(60000);
    p.stopAll();
    p.removeTarget();
    return done;
}

// 2 s of stereo 48 kHz float: a 440 Hz sine at 0.5, or with NaN in the left channel and
// infinities of both signs in the right from 0.5 s to 1 s (frames 24000 to 48000).
QString floatSine(bool nonFinite)
{
    const QString sine = QStringLiteral("0.5*sin(2*PI*440*t)");
    const QString exprs = nonFinite
        ? QStringLiteral("if(between(t\\,0.5\\,1)\\,sqrt(-1)\\,%1)|if(between(t\\,0.5\\,1)\\,(2*mod(n\\,2)-1)/0\\,%1)")
              .arg(sine)
        : sine + QLatin1Char('|') + sine;
    return TestMedia::ffmpeg(QStringLiteral("sine-48000-2-f32-2s%1.wav").arg(nonFinite ? "-nonfinite" : ""),
                             {"-f", "lavfi", "-i", QStringLiteral("aevalsrc=exprs='%1':s=48000:d=2").arg(exprs),
                              "-c:a", "pcm_f32le"});
}

} // namespace

class TestAudioProcessor : public QObject
{
    Q_OBJECT

private slots:
    void delayedExportIsSampleExact_data();
    void delayedExportIsSampleExact();
    void writerThatCannotOpenFailsThePlay();
    void stopDuringExportRemovesTheFile_data();
    void stopDuringExportRemovesTheFile();
    void replacingTheLoadedFileChangesNothingItReads();
    void videoConfigurationRunsToTheEnd();
    void writerGetsFiniteSamplesOnly_data();
    void writerGetsFiniteSamplesOnly();
    void waveformReads_data();
    void waveformReads();
    void failedTrackChoiceKeepsItsText();
    void streamsStayInStep_data();
    void streamsStayInStep();
    void exportAfterSeeksKeepsEveryPacket_data();
    void exportAfterSeeksKeepsEveryPacket();
    void durationIsWhatTheExportWrites_data();
    void durationIsWhatTheExportWrites();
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
    // As a preview would leave them: the export, with no player, must end real time.
    for (FilterAudioUnit *node : p.units())
        node->setRealTime(true);
    QueuedSpy ended(&p, &AudioProcessor::endOfStream);
    QueuedSpy failed(&p, &AudioProcessor::error);
    QVERIFY2(p.play(), qPrintable(p.lastError()));
    for (FilterAudioUnit *node : p.units())
        QVERIFY(!node->audioUnit()->isRealTime());
    QVERIFY(ended.wait(60000));
    QCOMPARE(failed.count(), 0);
    QVERIFY(!p.exportFailed());
    // The end of the stream comes with the complete file in place.
    QVERIFY(p.exportSaved() && QFile::exists(out));
    p.stopAll();
    p.removeTarget();
    QVERIFY(p.exportSaved());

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
    QueuedSpy ended(&p, &AudioProcessor::endOfStream);
    QVERIFY(!p.play());
    QVERIFY(!p.lastError().isEmpty());
    QVERIFY(p.exportFailed());
    QCOMPARE(p.state(), int(AudioProcessor::Stopped));
    QTest::qWait(200);
    QCOMPARE(ended.count(), 0);
    QVERIFY(!QFile::exists(out));
}

void TestAudioProcessor::stopDuringExportRemovesTheFile_data()
{
    QTest::addColumn<bool>("older");
    QTest::addRow("a new file") << false;
    QTest::addRow("over an older file, which stays as it was") << true;
}

void TestAudioProcessor::stopDuringExportRemovesTheFile()
{
    QFETCH(bool, older);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    const QByteArray before("an older file at the target\n");
    if (older) {
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(before) == before.size());
    }
    auto target = [&] {
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    AudioProcessor p;
    QVERIFY(prepareExport(p, longFloatWav(), out, {-1}));
    QueuedSpy ended(&p, &AudioProcessor::endOfStream);
    QVERIFY(p.play());
    QTRY_VERIFY_WITH_TIMEOUT(p.currentPosition() > 0, 10000);
    // Until it is complete the export is only its temporary file beside the target.
    const QString temporary =
        dir.filePath(QStringLiteral(".out.wav.mirelune-%1.part").arg(QCoreApplication::applicationPid()));
    QVERIFY(QFile::exists(temporary));
    QCOMPARE(QFile::exists(out), older);
    QVERIFY(p.currentPosition() < p.duration());
    p.stop();
    QVERIFY(!QFile::exists(temporary));
    QCOMPARE(QFile::exists(out), older);
    if (older)
        QCOMPARE(target(), before);
    QCOMPARE(ended.count(), 0);
    QCOMPARE(p.state(), int(AudioProcessor::Stopped));
    p.removeTarget();
    QVERIFY(!p.exportSaved());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), older ? QStringList{"out.wav"} : QStringList());
}

void TestAudioProcessor::replacingTheLoadedFileChangesNothingItReads()
{
    // An export over the loaded file ends with that export moved over it while it stays
    // loaded: the graph goes on reading the file it opened.
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("source.wav"));
    const QString other = dir.filePath(QStringLiteral("source_0.wav"));
    QVERIFY(QFile::copy(noiseWav(), src) && QFile::copy(longFloatWav(), other));
    AudioProcessor p;
    QVERIFY(p.openSource(src, true, false) && p.buildGraph(false, false, false, false));
    QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(src).constData()) == 0);
    // The path names another file now, which an export may replace.
    QVERIFY(!p.isSourceFile(src));
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    p.seek(0.0);
    QVERIFY(p.setTarget(out));
    QVERIFY(exportToEnd(p));
    QVERIFY(p.exportSaved());
    QCOMPARE(ExportCheck::md5(decoded(out)), ExportCheck::md5(decoded(noiseWav())));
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
    QueuedSpy ended(&p, &AudioProcessor::endOfStream);
    QVERIFY(p.play());
    QVERIFY(ended.wait(60000));
    QVERIFY(pictures.load() >= 1);
    p.stop();
}

void TestAudioProcessor::writerGetsFiniteSamplesOnly_data()
{
    QTest::addColumn<bool>("fileNonFinite");
    QTest::addColumn<bool>("unitNonFinite");
    QTest::addColumn<double>("gainDb");
    QTest::addRow("a float file's NaN and infinities, no unit on") << true << false << 0.0;
    QTest::addRow("a float file's NaN and infinities at -6 dB") << true << false << -6.0;
    QTest::addRow("a unit that outputs NaN and infinities") << false << true << 0.0;
    QTest::addRow("a unit that outputs NaN and infinities, at +3 dB") << false << true << 3.0;
}

// A float export would carry them into the file; the output gain leaves them as 0 and
// everything else as it was (times the gain, clamped to full scale).
void TestAudioProcessor::writerGetsFiniteSamplesOnly()
{
    QFETCH(bool, fileNonFinite);
    QFETCH(bool, unitNonFinite);
    QFETCH(double, gainDb);
    const QString in = floatSine(fileNonFinite);
    const QVector<float> source = ExportCheck::decodedFloats(in);
    QCOMPARE(source.size(), 2 * 96000);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    AudioProcessor p;
    // The preview graph without its player: the built-in units stay off.
    QVERIFY(p.openSource(in, true, false) && p.buildGraph(false, false, false, true));
    const int64_t first = 30000, count = 10000;
    if (unitNonFinite)
        p.addUnit(switchedOn(new NonFiniteUnit(first, count), p.format()));
    p.setOutputGain(gainDb);
    p.seek(0.0);
    QVERIFY(p.setTarget(out));
    QVERIFY(exportToEnd(p));

    const QVector<float> result = ExportCheck::decodedFloats(out);
    QCOMPARE(result.size(), source.size());
    const double g = std::pow(10.0, gainDb / 20.0);
    int zeroed = 0;
    for (int i = 0; i < result.size(); ++i) {
        const int64_t frame = i / 2;
        const bool bad = !std::isfinite(source[i]) || (unitNonFinite && frame >= first && frame < first + count);
        const float want = bad ? 0.0f : float(std::clamp(double(source[i]) * g, -1.0, 1.0));
        zeroed += bad;
        QVERIFY2(result[i] == want, qPrintable(QStringLiteral("sample %1: %2, not %3").arg(i).arg(result[i]).arg(want)));
    }
    QCOMPARE(zeroed, unitNonFinite ? int(2 * count) : 2 * 24001);
}

void TestAudioProcessor::waveformReads_data()
{
    QTest::addColumn<qint64>("firstRead");
    QTest::addColumn<qint64>("secondRead");
    // Graph seeks of the whole run: a jump forward that fits in the tap is read through,
    // however far the graph has decoded yet.
    QTest::addColumn<int>("seeks");
    // Reads of 8192 frames; the second starts where the first ended unless it jumps.
    QTest::addRow("sequential reads from the start") << qint64(0) << qint64(8192) << 0;
    QTest::addRow("a read a second ahead, inside the tap") << qint64(0) << qint64(8192 + 44100) << 0;
    QTest::addRow("a read nineteen seconds ahead") << qint64(0) << qint64(8192 + 19 * 44100) << 0;
    QTest::addRow("a read beyond the tap's twenty seconds") << qint64(0) << qint64(25 * 44100) << 1;
    QTest::addRow("a read behind the last one") << qint64(10 * 44100) << qint64(44100 + 17) << 1;
    QTest::addRow("a first read in the middle") << qint64(123457) << qint64(123457 + 8192) << 0;
}

void TestAudioProcessor::waveformReads()
{
    QFETCH(qint64, firstRead);
    QFETCH(qint64, secondRead);
    QFETCH(int, seeks);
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
    QCOMPARE(p.sourceSeeks(), int64_t(seeks));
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

// Video of 3 s and a 48 kHz tone whose timestamps start `audioDelay` seconds after it.
static QString videoWithAudio(const QString &ext, const QString &audioCodec, double audioDelay)
{
    const QString name = QStringLiteral("h264-%1-48000-3s-audio-after-%2s.%3").arg(audioCodec).arg(audioDelay).arg(ext);
    QStringList args{"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25"};
    if (audioDelay > 0)
        args << "-itsoffset" << QString::number(audioDelay);
    args << QStringList{"-f", "lavfi", "-i", "sine=440:sample_rate=48000", "-t", "3", "-map", "0", "-map", "1",
                        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", audioCodec};
    return TestMedia::ffmpeg(name, args);
}

void TestAudioProcessor::streamsStayInStep_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<bool>("seekToStart");
    // How much later than the video the fixture's audio starts.
    QTest::addColumn<double>("audioAfterVideo");
    // One frame of the audio codec is its own granularity: AAC 1024, MP2 1152 samples.
    QTest::addColumn<double>("tolerance");
    const QString ts = TestMedia::ffmpeg(QStringLiteral("h264-mp2-48000-3s.ts"),
                                         {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-f", "lavfi", "-i",
                                          "sine=440:sample_rate=48000", "-t", "3", "-c:v", "libx264", "-pix_fmt",
                                          "yuv420p", "-c:a", "mp2"});
    // MPEG-TS timestamps start above 0 (the muxer's delay).
    QTest::addRow("an MPEG-TS starting above 0, freshly opened") << ts << false << 0.0 << 1152 / 48000.0;
    QTest::addRow("an MPEG-TS starting above 0, after a seek to 0") << ts << true << 0.0 << 1152 / 48000.0;
    QTest::addRow("an MP4 whose AAC starts with the video")
        << videoWithAudio(QStringLiteral("mp4"), QStringLiteral("aac"), 0.0) << true << 0.0 << 1024 / 48000.0;
    QTest::addRow("an MP4 whose AAC starts 0.5 s after the video")
        << videoWithAudio(QStringLiteral("mp4"), QStringLiteral("aac"), 0.5) << true << 0.5 << 1024 / 48000.0;
    QTest::addRow("an MKV whose AAC starts 0.5 s after the video")
        << videoWithAudio(QStringLiteral("mkv"), QStringLiteral("aac"), 0.5) << true << 0.5 << 1024 / 48000.0;
    QTest::addRow("an MPEG-TS whose MP2 starts 0.5 s after the video")
        << videoWithAudio(QStringLiteral("ts"), QStringLiteral("mp2"), 0.5) << true << 0.5 << 1152 / 48000.0;
}

// Where the sound starts against the picture, in seconds: the first sample above 0.05 of
// the first audio stream, placed by its timestamps (ffmpeg keeps them with -copyts and
// fills silence from 0), less the video's start time. The tone of the fixtures starts
// at 0.125 at once; encoders soften the start by a few milliseconds.
static double soundAfterPicture(const QString &path)
{
    QByteArray pcm;
    TestMedia::run(QStringLiteral("ffmpeg"),
                   {"-v", "error", "-copyts", "-i", path, "-map", "0:a:0", "-af", "aresample=async=1:first_pts=0",
                    "-ac", "1", "-ar", "48000", "-f", "f32le", "-"},
                   &pcm);
    const auto *x = reinterpret_cast<const float *>(pcm.constData());
    const qsizetype n = pcm.size() / qsizetype(sizeof(float));
    qsizetype i = 0;
    while (i < n && qAbs(x[i]) <= 0.05f)
        ++i;
    return i < n ? double(i) / 48000 - startTimes(path).first : -1e9;
}

void TestAudioProcessor::streamsStayInStep()
{
    // The exported sound must keep its place against the copied picture.
    QFETCH(QString, in);
    QFETCH(bool, seekToStart);
    QFETCH(double, audioAfterVideo);
    QFETCH(double, tolerance);
    QVERIFY(!in.isEmpty());
    const double before = soundAfterPicture(in);
    QVERIFY2(qAbs(before - audioAfterVideo) < 0.05, qPrintable(QString::number(before)));
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.") + QFileInfo(in).suffix());
    AudioProcessor p;
    QVERIFY(prepareExport(p, in, out, {}, seekToStart));
    QVERIFY(exportToEnd(p));
    const double after = soundAfterPicture(out);
    QVERIFY2(qAbs(after - before) <= tolerance,
             qPrintable(QStringLiteral("sound after picture: %1 s before, %2 s after").arg(before).arg(after)));
}

// The video packets of a file as ffprobe reads them, one "pts,flags" line each.
static QList<QByteArray> videoPackets(const QString &path)
{
    QByteArray out;
    TestMedia::run(QStringLiteral("ffprobe"),
                   {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts,flags", "-of", "csv=p=0",
                    path},
                   &out);
    QList<QByteArray> packets;
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            packets << line.trimmed();
    return packets;
}

void TestAudioProcessor::exportAfterSeeksKeepsEveryPacket_data()
{
    QTest::addColumn<QString>("in");
    QTest::addRow("an MPEG-TS starting above 0")
        << TestMedia::ffmpeg(QStringLiteral("h264-mp2-48000-3s.ts"),
                             {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-f", "lavfi", "-i",
                              "sine=440:sample_rate=48000", "-t", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                              "-c:a", "mp2"});
    QTest::addRow("an MPEG-TS whose audio starts after the video")
        << videoWithAudio(QStringLiteral("ts"), QStringLiteral("mp2"), 0.5);
    QTest::addRow("an MP4") << videoWithAudio(QStringLiteral("mp4"), QStringLiteral("aac"), 0.0);
}

void TestAudioProcessor::exportAfterSeeksKeepsEveryPacket()
{
    // The application exports from wherever the preview was left: stop, seek to 0, export.
    // That must give what an export of a freshly opened file gives.
    QFETCH(QString, in);
    QVERIFY(!in.isEmpty());
    QTemporaryDir dir;
    const QString suffix = QStringLiteral(".") + QFileInfo(in).suffix();
    QList<QList<QByteArray>> results;
    for (bool seekedAround : {false, true}) {
        const QString out = dir.filePath(QStringLiteral("out-%1%2").arg(int(seekedAround)).arg(suffix));
        AudioProcessor p;
        QVERIFY(p.openSource(in, true, false) && p.buildGraph(false, false, false, false));
        if (seekedAround) {
            // Preview: the graph runs, then jumps to the middle and reads on from there.
            QVERIFY(p.pause());
            p.seek(1.5);
            QTRY_VERIFY_WITH_TIMEOUT(p.currentPosition() > 48000 * 3 / 2, 10000);
            p.stop();
            p.seek(0.0);
        }
        QVERIFY(p.setTarget(out));
        QVERIFY(exportToEnd(p));
        results << videoPackets(out);
    }
    const QList<QByteArray> fresh = results[0];
    const QList<QByteArray> seeked = results[1];
    QVERIFY(fresh.size() > 10);
    // The first packet is the keyframe that carries the stream's headers.
    QVERIFY2(fresh.first().contains(",K"), fresh.first().constData());
    QCOMPARE(seeked.size(), fresh.size());
    QCOMPARE(seeked.first(), fresh.first());
}

// A mono sine of exactly `frames` frames.
static QString sineOfFrames(int rate, int frames)
{
    // Rate and channels before "-n" make the null input's format, so sox counts the
    // frames at that rate.
    return TestMedia::make(QStringLiteral("sine-%1-1-s16-%2-frames.wav").arg(rate).arg(frames), QStringLiteral("sox"),
                           {"-r", QString::number(rate), "-c", "1", "-n", "-b", "16", "{out}", "synth",
                            QStringLiteral("%1s").arg(frames), "sine", "440", "vol", "0.5"});
}

void TestAudioProcessor::durationIsWhatTheExportWrites_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<int>("channels");
    // How far the claim may be from the written audio: none for PCM; an AAC stream ends
    // in a whole encoder frame of 1024 samples, which the container's length cuts short.
    QTest::addColumn<int>("tolerance");
    QTest::addRow("a WAV of 44101 frames at 44.1 kHz") << sineOfFrames(44100, 44101) << 1 << 0;
    QTest::addRow("a WAV of 96017 frames at 48 kHz") << sineOfFrames(48000, 96017) << 1 << 0;
    QTest::addRow("a WAV of 20 s at 48 kHz") << sineOfFrames(48000, 960000) << 1 << 0;
    QTest::addRow("an MP4 with AAC at 48 kHz") << videoWithAudio(QStringLiteral("mp4"), QStringLiteral("aac"), 0.0)
                                               << 1 << 1024;
}

void TestAudioProcessor::durationIsWhatTheExportWrites()
{
    QFETCH(QString, in);
    QFETCH(int, channels);
    QFETCH(int, tolerance);
    QVERIFY(!in.isEmpty());
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.") + QFileInfo(in).suffix());
    AudioProcessor p;
    QVERIFY(prepareExport(p, in, out, {}));
    const int64_t claimed = p.duration();
    QVERIFY(exportToEnd(p));
    // f64le: 8 bytes per sample.
    const qint64 written = decoded(out).size() / 8 / channels;
    QVERIFY(written > 0);
    QVERIFY2(qAbs(claimed - written) <= tolerance,
             qPrintable(QStringLiteral("duration %1, written %2 frames").arg(claimed).arg(written)));
}

AUDIO_TEST_GUILESS_MAIN(TestAudioProcessor)
#include "tst_audioprocessor.moc"
