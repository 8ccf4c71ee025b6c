// The timeline's peaks read through a real waveform processor (audio only, input tap,
// paused, as an import builds it) from files made at test time.
// ctest: LIBS effects
// ctest: PROPERTIES TIMEOUT 300

#include "common/audiotestmain.h"
#include "common/testmedia.h"
#include "engine/audioprocessor.h"
#include "engine/waveformdata.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<AudioProcessor> waveformProcessor(const QString &path)
{
    auto p = std::make_unique<AudioProcessor>();
    if (path.isEmpty() || !p->openSource(path, true, false) || !p->selectAudioTrack(p->audioTrackIndex())
        || !p->buildGraph(false, true, false, false) || !p->pause()) {
        qWarning() << "waveform processor for" << path << "failed:" << (p ? p->lastError() : QString());
        return nullptr;
    }
    return p;
}

// Asks like the timeline's paints, every 20 ms, until every peak of the view is there.
bool complete(WaveformData &w, int64_t start, int64_t length, uint32_t bins, std::vector<Peak> &out)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000) {
        w.getPeaks(start, length, bins, out);
        if (w.isComplete(start, length, bins)) {
            w.getPeaks(start, length, bins, out);
            return true;
        }
        QTest::qWait(20);
    }
    return false;
}

// A float WAV of `seconds` at 48 kHz from one aevalsrc expression per channel.
QString floatWav(const QString &name, const QString &exprs, double seconds)
{
    return TestMedia::ffmpeg(name, {"-f", "lavfi", "-i",
                                    QStringLiteral("aevalsrc=exprs='%1':s=48000:d=%2").arg(exprs).arg(seconds),
                                    "-c:a", "pcm_f32le"});
}

// 30 s of a 440 Hz sine at 0.25 in both channels, 16-bit.
QString sine30s()
{
    return TestMedia::ffmpeg(QStringLiteral("sine-48000-2-s16-0.25-30s.wav"),
                             {"-f", "lavfi", "-i", "aevalsrc=exprs='0.25*sin(2*PI*440*t)|0.25*sin(2*PI*440*t)':s=48000:d=30",
                              "-c:a", "pcm_s16le"});
}

// Encoder arguments and container of each codec the tables below run on.
struct Codec
{
    QString name;
    QStringList args;
    QString extension;
};

Codec codec(const QString &name)
{
    if (name == QLatin1String("flac"))
        return {name, {"-c:a", "flac"}, QStringLiteral("flac")};
    if (name == QLatin1String("aac"))
        return {name, {"-c:a", "aac", "-b:a", "192k"}, QStringLiteral("mp4")};
    if (name == QLatin1String("mp3"))
        return {name, {"-c:a", "libmp3lame", "-b:a", "192k"}, QStringLiteral("mp3")};
    if (name == QLatin1String("opus"))
        return {name, {"-c:a", "libopus", "-b:a", "160k"}, QStringLiteral("mkv")};
    return {name, {"-c:a", "pcm_s16le"}, QStringLiteral("wav")};
}

// 80 s of a 440 Hz sine, 0.25 until 40 s and 0.5 from there, stereo 48 kHz.
QString steppedSine(const QString &name)
{
    const Codec c = codec(name);
    const QString tone = QStringLiteral("(0.25+0.25*gte(t\\,40))*sin(2*PI*440*t)");
    return TestMedia::ffmpeg(QStringLiteral("sine-48000-2-step40-80s-%1.%2").arg(c.name, c.extension),
                             QStringList{"-f", "lavfi", "-i",
                                         QStringLiteral("aevalsrc=exprs='%1|%1':s=48000:d=80").arg(tone)}
                                 + c.args);
}

// 6 s of video whose audio starts 1 s after it: 0.5 s of a 440 Hz burst at 0.9, then
// the tone at 0.25. FLAC goes into MKV as Opus does; MP3 too, AAC into MP4.
QString offsetAudio(const QString &name)
{
    const Codec c = codec(name);
    const QString extension = name == QLatin1String("aac") ? QStringLiteral("mp4") : QStringLiteral("mkv");
    const QString tone = QStringLiteral("(0.9*lt(t\\,0.5)+0.25*gte(t\\,0.5))*sin(2*PI*440*t)");
    return TestMedia::ffmpeg(QStringLiteral("h264-audio-at-1s-burst-6s-%1.%2").arg(c.name, extension),
                             QStringList{"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:d=6", "-itsoffset", "1",
                                         "-f", "lavfi", "-i",
                                         QStringLiteral("aevalsrc=exprs='%1|%1':s=48000:d=5").arg(tone),
                                         "-c:v", "libx264", "-pix_fmt", "yuv420p"}
                                 + c.args);
}

std::vector<float> ffmpegFloats(const QString &path, const QStringList &extra = {})
{
    QByteArray pcm;
    if (TestMedia::run("ffmpeg", QStringList{"-v", "error", "-i", path} + extra + QStringList{"-f", "f32le", "-"},
                       &pcm)
        != 0)
        return {};
    std::vector<float> v(size_t(pcm.size()) / sizeof(float));
    std::memcpy(v.data(), pcm.constData(), v.size() * sizeof(float));
    return v;
}

float largest(const std::vector<float> &v)
{
    float m = 0.0f;
    for (float x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

} // namespace

class TestWaveformData : public QObject
{
    Q_OBJECT

private slots:
    void monoKeepsTheLoudestChannel_data();
    void monoKeepsTheLoudestChannel();
    void sevenChannelsMatchFfmpegsDownmix();
    void readsAndSeeks();
    void aRequestBehindTheReadPointSeeksOnce();
    void audioAfterTheVideoIsSilenceBefore_data();
    void audioAfterTheVideoIsSilenceBefore();
    void aRangeAfterAMidFileSeekReadsOn_data();
    void aRangeAfterAMidFileSeekReadsOn();
    void rangesBeyondTheEnd_data();
    void rangesBeyondTheEnd();
    void destroyedPromptlyOnAStoppedProcessor();
};

void TestWaveformData::monoKeepsTheLoudestChannel_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<float>("expected");
    // A plain average would give 0.25 for the left-only sine.
    QTest::newRow("a left-only sine at 0.5 keeps 0.5")
        << floatWav(QStringLiteral("sine-48000-2-left-0.5-6s.wav"), QStringLiteral("0.5*sin(2*PI*440*t)|0"), 6)
        << 0.5f;
    QTest::newRow("channels in anti-phase stay silent")
        << floatWav(QStringLiteral("sine-48000-2-antiphase-0.5-6s.wav"),
                    QStringLiteral("0.5*sin(2*PI*440*t)|-0.5*sin(2*PI*440*t)"), 6)
        << 0.0f;
}

void TestWaveformData::monoKeepsTheLoudestChannel()
{
    QFETCH(QString, path);
    QFETCH(float, expected);
    auto processor = waveformProcessor(path);
    QVERIFY(processor);
    WaveformData waveform(processor.get());
    const int64_t total = waveform.totalFrames();
    QVERIFY(total >= 6 * 48000);
    std::vector<Peak> peaks;
    // Bins of about 15 ms: whole 440 Hz periods, so each reaches the crest.
    QVERIFY(complete(waveform, 0, total, 400, peaks));
    QCOMPARE(peaks.size(), size_t(400));
    for (size_t i = 0; i < peaks.size(); ++i) {
        const Peak &p = peaks[i];
        QVERIFY2(!std::isnan(p.maxPositive) && !std::isnan(p.maxNegativeMagnitude), qPrintable(QString::number(i)));
        // 0.01: a period of 109 samples meets its crest within 0.0002 of 0.5.
        QVERIFY2(std::fabs(p.maxPositive - expected) <= 0.01f && std::fabs(p.maxNegativeMagnitude - expected) <= 0.01f,
                 qPrintable(QStringLiteral("bin %1: %2 %3").arg(i).arg(p.maxPositive).arg(p.maxNegativeMagnitude)));
    }
}

void TestWaveformData::sevenChannelsMatchFfmpegsDownmix()
{
    // Every channel carries the same swelling tone at its own gain, so any downmix is the
    // tone times a constant and rescaling to the loudest channel gives 0.9 x the tone.
    QStringList exprs;
    for (double g : {0.9, 0.5, 0.3, 0.2, 0.4, 0.6, 0.7})
        exprs << QStringLiteral("%1*(0.1+0.9*t/5)*sin(2*PI*330*t)").arg(g);
    const QString path = TestMedia::ffmpeg(QStringLiteral("swell-48000-7-f32-5s.wav"),
                                           {"-f", "lavfi", "-i",
                                            QStringLiteral("aevalsrc=exprs='%1':s=48000:d=5:c=6.1").arg(exprs.join('|')),
                                            "-c:a", "pcm_f32le"});
    auto processor = waveformProcessor(path);
    QVERIFY(processor);
    QCOMPARE(processor->format().channelCount(), 7);
    WaveformData waveform(processor.get());
    std::vector<Peak> peaks;
    const uint32_t bins = 250;
    QVERIFY(complete(waveform, 0, waveform.totalFrames(), bins, peaks));
    QCOMPARE(peaks.size(), size_t(bins));

    const std::vector<float> all = ffmpegFloats(path);
    const std::vector<float> mono = ffmpegFloats(path, {"-ac", "1"});
    QVERIFY(!mono.empty() && all.size() == mono.size() * 7);
    const float scale = largest(all) / largest(mono);
    const int64_t block = waveform.totalFrames() / bins;
    for (uint32_t i = 0; i < bins; ++i) {
        std::vector<float> part(mono.begin() + i * block, mono.begin() + std::min<int64_t>((i + 1) * block, mono.size()));
        for (float &x : part)
            x *= scale;
        const Peak want = blockPeak(part.data(), int64_t(part.size()));
        // 0.01: the tolerance; float rounding in the two downmixes is far below it.
        QVERIFY2(std::fabs(peaks[i].maxPositive - want.maxPositive) <= 0.01f
                     && std::fabs(peaks[i].maxNegativeMagnitude - want.maxNegativeMagnitude) <= 0.01f,
                 qPrintable(QStringLiteral("bin %1: %2/%3, ffmpeg %4/%5").arg(i).arg(peaks[i].maxPositive)
                                .arg(peaks[i].maxNegativeMagnitude).arg(want.maxPositive).arg(want.maxNegativeMagnitude)));
    }
    QVERIFY(peaks[bins - 1].maxPositive > 0.8f);
}

void TestWaveformData::readsAndSeeks()
{
    const QString path = sine30s();
    auto processor = waveformProcessor(path);
    QVERIFY(processor);
    WaveformData waveform(processor.get());
    const int64_t total = waveform.totalFrames();
    std::vector<Peak> peaks;

    QVERIFY(complete(waveform, 0, total, 1000, peaks));
    QCOMPARE(processor->sourceSeeks(), int64_t(0));
    const int64_t reads = processor->waveformReads();
    QVERIFY(reads > 0);
    QVERIFY(std::fabs(peaks[500].maxPositive - 0.25f) < 0.01f);

    // Other zooms and a view in the middle: the decoded samples serve them all.
    QVERIFY(complete(waveform, 0, total, 333, peaks));
    QVERIFY(complete(waveform, 48000 * 10, 48000 * 5, 1500, peaks));
    QCOMPARE(processor->waveformReads(), reads);
    QCOMPARE(processor->sourceSeeks(), int64_t(0));
    QVERIFY(std::fabs(peaks[700].maxPositive - 0.25f) < 0.01f);
}

void TestWaveformData::aRequestBehindTheReadPointSeeksOnce()
{
    const QString path = sine30s();
    auto processor = waveformProcessor(path);
    QVERIFY(processor);
    WaveformData waveform(processor.get());
    std::vector<Peak> peaks;
    // The second half first, to the end of the file: a shorter view would leave the rest
    // to whichever chunk the worker took before the next request replaced the queue.
    QVERIFY(complete(waveform, 48000 * 20, waveform.totalFrames() - 48000 * 20, 500, peaks));
    const int64_t seeks = processor->sourceSeeks();
    QVERIFY(seeks <= 1);
    // Then the start: one seek back, and the rest runs on into what is decoded.
    QVERIFY(complete(waveform, 0, 48000 * 5, 500, peaks));
    QVERIFY(complete(waveform, 0, waveform.totalFrames(), 1000, peaks));
    QCOMPARE(processor->sourceSeeks(), seeks + 1);
    for (size_t i = 0; i + 1 < peaks.size(); ++i)
        QVERIFY2(std::fabs(peaks[i].maxPositive - 0.25f) < 0.01f, qPrintable(QString::number(i)));
}

void TestWaveformData::audioAfterTheVideoIsSilenceBefore_data()
{
    QTest::addColumn<QString>("path");
    // Peaks within this of the tone's: lossy codecs shape a pure tone's crest a little.
    QTest::addColumn<float>("tolerance");
    QTest::addRow("FLAC in MKV") << offsetAudio(QStringLiteral("flac")) << 0.01f;
    QTest::addRow("AAC in MP4") << offsetAudio(QStringLiteral("aac")) << 0.03f;
    QTest::addRow("MP3 in MKV") << offsetAudio(QStringLiteral("mp3")) << 0.03f;
    QTest::addRow("Opus in MKV") << offsetAudio(QStringLiteral("opus")) << 0.03f;
}

// The whole file's peaks, read from the start in order: the second before the audio is
// silent (not the opening burst), the burst and the tone sit where they are in the file,
// and nothing seeks.
void TestWaveformData::audioAfterTheVideoIsSilenceBefore()
{
    QFETCH(QString, path);
    QFETCH(float, tolerance);
    auto processor = waveformProcessor(path);
    QVERIFY(processor);
    WaveformData waveform(processor.get());
    QVERIFY(std::abs(waveform.totalFrames() - 6 * 48000) < 480);
    std::vector<Peak> peaks;
    // Bins of 10 ms: 100 before the audio, 50 of the burst, then the tone.
    const uint32_t bins = uint32_t(waveform.totalFrames() / 480);
    QVERIFY(complete(waveform, 0, bins * 480, bins, peaks));
    QCOMPARE(processor->sourceSeeks(), int64_t(0));
    auto describe = [&](uint32_t i) {
        return qPrintable(QStringLiteral("bin %1: %2 %3").arg(i).arg(peaks[i].maxPositive).arg(peaks[i].maxNegativeMagnitude));
    };
    // Lossy codecs start a few milliseconds early with their decoder's priming.
    for (uint32_t i = 0; i < 97; ++i)
        QVERIFY2(peaks[i].maxPositive == 0.0f && peaks[i].maxNegativeMagnitude == 0.0f, describe(i));
    for (uint32_t i = 102; i < 148; ++i)
        QVERIFY2(std::fabs(peaks[i].maxPositive - 0.9f) <= tolerance, describe(i));
    for (uint32_t i = 153; i + 2 < bins; ++i)
        QVERIFY2(std::fabs(peaks[i].maxPositive - 0.25f) <= tolerance, describe(i));
}

void TestWaveformData::aRangeAfterAMidFileSeekReadsOn_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<float>("tolerance");
    QTest::addRow("WAV") << steppedSine(QStringLiteral("wav")) << 0.01f;
    QTest::addRow("FLAC") << steppedSine(QStringLiteral("flac")) << 0.01f;
    QTest::addRow("AAC in MP4") << steppedSine(QStringLiteral("aac")) << 0.03f;
    QTest::addRow("MP3") << steppedSine(QStringLiteral("mp3")) << 0.03f;
    QTest::addRow("Opus in MKV") << steppedSine(QStringLiteral("opus")) << 0.03f;
}

// A view of 54 s from 25 s on: one seek there (beyond what the tap holds), then every
// read goes on from the last, whatever frame the codec's packets start at; the step at
// 40 s is where it is in the file.
void TestWaveformData::aRangeAfterAMidFileSeekReadsOn()
{
    QFETCH(QString, path);
    QFETCH(float, tolerance);
    auto processor = waveformProcessor(path);
    QVERIFY(processor);
    WaveformData waveform(processor.get());
    QVERIFY(waveform.totalFrames() >= 80 * 48000);
    std::vector<Peak> peaks;
    const uint32_t bins = 540;
    QVERIFY(complete(waveform, 25 * 48000, 54 * 48000, bins, peaks));
    QCOMPARE(processor->sourceSeeks(), int64_t(1));
    QCOMPARE(peaks.size(), size_t(bins));
    // Bins of 100 ms; the step lies between bins 149 and 150.
    for (uint32_t i = 0; i < bins; ++i) {
        if (i == 149 || i == 150)
            continue;
        const float want = i < 150 ? 0.25f : 0.5f;
        QVERIFY2(std::fabs(peaks[i].maxPositive - want) <= tolerance
                     && std::fabs(peaks[i].maxNegativeMagnitude - want) <= tolerance,
                 qPrintable(QStringLiteral("bin %1: %2 %3").arg(i).arg(peaks[i].maxPositive).arg(peaks[i].maxNegativeMagnitude)));
    }
}

void TestWaveformData::rangesBeyondTheEnd_data()
{
    QTest::addColumn<double>("startBlocksBeforeEnd");
    QTest::addColumn<int>("expected");
    QTest::newRow("2.5 blocks before the end gives 2 peaks") << 2.5 << 2;
    QTest::newRow("half a block before the end gives none") << 0.5 << 0;
    QTest::newRow("starting at the end gives none") << 0.0 << 0;
    QTest::newRow("starting beyond the end gives none") << -3.0 << 0;
}

void TestWaveformData::rangesBeyondTheEnd()
{
    QFETCH(double, startBlocksBeforeEnd);
    QFETCH(int, expected);
    const QString path = floatWav(QStringLiteral("sine-48000-2-left-0.5-6s.wav"), {}, 6);
    auto processor = waveformProcessor(path);
    QVERIFY(processor);
    WaveformData waveform(processor.get());
    const int64_t total = waveform.totalFrames();
    const int64_t block = 4800;
    const int64_t start = total - int64_t(startBlocksBeforeEnd * block);
    std::vector<Peak> peaks(7, Peak{9.0f, 9.0f});
    QVERIFY(complete(waveform, start, 10 * block, 10, peaks));
    QCOMPARE(int(peaks.size()), expected);
    for (const Peak &p : peaks)
        QVERIFY(std::fabs(p.maxPositive - 0.5f) < 0.01f);
}

void TestWaveformData::destroyedPromptlyOnAStoppedProcessor()
{
    const QString path = sine30s();
    auto processor = waveformProcessor(path);
    QVERIFY(processor);
    auto waveform = std::make_unique<WaveformData>(processor.get());
    std::vector<Peak> peaks;
    waveform->getPeaks(0, waveform->totalFrames(), 1000, peaks);
    QTest::qWait(50);
    // As an import tears the old file down: the processor stops under the reading worker.
    processor->stopAll();
    waveform->getPeaks(0, waveform->totalFrames(), 800, peaks);
    QTest::qWait(100);
    QElapsedTimer t;
    t.start();
    waveform.reset();
    // A liveness bound, not a speed target: a worker stuck in a read would never return.
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
}

AUDIO_TEST_GUILESS_MAIN(TestWaveformData)
#include "tst_waveformdata.moc"
