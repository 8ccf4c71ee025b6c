// ctest: PROPERTIES TIMEOUT 300
// The export writer on real files made at test time, fed the way the processor feeds it:
// the source node's decoded PCM of the chosen track in the source format and every other
// packet in file order. Results are checked with ffprobe and framemd5.

#include "common/exportcheck.h"
#include "common/testmedia.h"
#include "engine/filtervideosourcefile.h"
#include "engine/filtervideotargetfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <vector>

#include <sys/resource.h>

namespace {

using ExportCheck::packetHashes;
const auto probe = ExportCheck::probeJson;

// Feeds every item of the source into the writer, at most `maxItems` (-1: all). True when
// every push was taken and the writer finished.
bool feed(FilterVideoSourceFile &source, FilterVideoTargetFile &writer, int maxItems = -1)
{
    std::vector<char> buffer(size_t(256 * source.format().bytesPerFrame()) + 8);
    for (int n = 0; maxItems < 0 || n < maxItems; ++n) {
        uint32_t bytes = 0;
        bool isAudio = false, end = false;
        int stream = -1;
        if (!source.pull(buffer.data(), uint32_t(buffer.size()), &bytes, &isAudio, &stream, &end))
            return false;
        if (isAudio || bytes > 0) {
            if (!writer.push(buffer.data(), bytes, isAudio, stream, isAudio && end))
                return false;
        }
        if (end) {
            // The end came after a packet: the processor still ends the audio.
            if (!isAudio && !writer.push(nullptr, 0, true, source.audioTrackIndex(), true))
                return false;
            return writer.hasFinished();
        }
    }
    return false;
}

struct Export
{
    bool started = false;
    bool fed = false;
    QString error;
};

Export exportFile(const QString &in, const QString &out, int maxItems = -1, bool cancel = false)
{
    Export result;
    FilterVideoSourceFile source;
    if (source.open(in, true, false) != 1) {
        result.error = source.lastError();
        return result;
    }
    FilterVideoTargetFile writer;
    writer.setFileName(out);
    writer.setSourceInfo(source.tracks(), source.audioTrackIndex(), source.metadata());
    writer.setFormat(source.format());
    result.started = writer.start();
    if (result.started) {
        source.start();
        result.fed = feed(source, writer, maxItems);
        source.stop();
    }
    if (cancel)
        writer.setCancelled(1);
    writer.stop();
    result.error = writer.lastError();
    return result;
}


QByteArray decodedPcm(const QString &path)
{
    QByteArray out;
    TestMedia::run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-"},
                   &out);
    return out;
}

double number(const QJsonValue &v)
{
    return v.toString().toDouble();
}

QString subtitles()
{
    return TestMedia::make(QStringLiteral("subtitles-two-cues.srt"), QStringLiteral("sh"),
                           {"-c",
                            "printf '1\\n00:00:00,500 --> 00:00:01,500\\nfirst\\n\\n"
                            "2\\n00:00:02,000 --> 00:00:03,000\\nsecond\\n' > \"$0\"",
                            "{out}"});
}

const char *const kTitle = "T\xc3\xabst \xe2\x98\x83 \xce\xa9mega";

// H.264 with B-frames, stereo AAC (eng), mono AAC (fra), mov_text (ger), a title outside
// Latin-1 and a key of our own.
QString mp4Fixture()
{
    const QString srt = subtitles();
    if (srt.isEmpty())
        return {};
    return TestMedia::ffmpeg(
        QStringLiteral("h264-aac2-movtext-tags-5s.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=5", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=5", "-f", "lavfi", "-i",
         "sine=frequency=880:sample_rate=44100:duration=5", "-i", srt, "-map", "0:v", "-map", "1:a",
         "-map", "2:a", "-map", "3:s", "-c:v", "libx264", "-preset", "ultrafast", "-bf", "2",
         "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac:a:0", "2", "-c:s", "mov_text",
         "-metadata", QString::fromUtf8(kTitle).prepend("title="), "-metadata",
         "mirelune_note=kept", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1",
         "language=fra", "-metadata:s:s:0", "language=ger", "-movflags", "use_metadata_tags"});
}

} // namespace

class TestFilterVideoTargetFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mp4CopiesStreamsAndReencodesTheChosenAudio();
    void matroskaKeepsStartTimesAndDuration();
    void pcmWavComesOutIdentical();
    void codecWithoutEncoderFailsAndLeavesNoFile();
    void cancelRemovesOnlyItsOwnFile();
    void writeFailureEndsTheExport();
    void vorbisOfAnotherEncoderDecodesCleanly();
    void stereoOpusKeepsItsDuration();

private:
    QTemporaryDir dir_;
    QString out(const QString &name) const { return dir_.filePath(name); }
};

void TestFilterVideoTargetFile::initTestCase()
{
    QVERIFY(dir_.isValid());
}

void TestFilterVideoTargetFile::mp4CopiesStreamsAndReencodesTheChosenAudio()
{
    const QString src = mp4Fixture();
    QVERIFY(!src.isEmpty());
    const QString dst = out(QStringLiteral("export.mp4"));
    const Export e = exportFile(src, dst);
    QVERIFY2(e.started && e.fed, qPrintable(e.error));

    const QJsonObject a = probe(src);
    const QJsonObject b = probe(dst);
    const QJsonArray sa = a["streams"].toArray();
    const QJsonArray sb = b["streams"].toArray();
    QCOMPARE(sb.size(), sa.size());
    for (int i = 0; i < sa.size(); ++i) {
        const QJsonObject x = sa[i].toObject(), y = sb[i].toObject();
        QCOMPARE(y["codec_type"].toString(), x["codec_type"].toString());
        QCOMPARE(y["codec_name"].toString(), x["codec_name"].toString());
        QCOMPARE(y["tags"].toObject()["language"].toString(), x["tags"].toObject()["language"].toString());
    }
    const QJsonObject audioIn = sa[1].toObject(), audioOut = sb[1].toObject();
    QCOMPARE(audioOut["sample_rate"].toString(), audioIn["sample_rate"].toString());
    QCOMPARE(audioOut["channels"].toInt(), audioIn["channels"].toInt());
    QCOMPARE(audioOut["channel_layout"].toString(), audioIn["channel_layout"].toString());
    // 50 ms: the encoders' priming and padding round the end to a frame (21 ms).
    QVERIFY2(qAbs(number(audioOut["duration"]) - number(audioIn["duration"])) < 0.05,
             qPrintable(audioOut["duration"].toString()));

    // The video and the second audio track are copied packet for packet.
    const QStringList video = packetHashes(src, "0:v:0");
    QVERIFY(video.size() > 100);
    QCOMPARE(packetHashes(dst, "0:v:0"), video);
    const QStringList second = packetHashes(src, "0:a:1");
    QVERIFY(second.size() > 100);
    QCOMPARE(packetHashes(dst, "0:a:1"), second);
    QCOMPARE(packetHashes(dst, "0:s:0"), packetHashes(src, "0:s:0"));

    const QJsonObject tags = b["format"].toObject()["tags"].toObject();
    QCOMPARE(tags["title"].toString().toUtf8(), QByteArray(kTitle));
    // Only "use_metadata_tags" lets a key of our own into an MP4.
    QCOMPARE(tags["mirelune_note"].toString(), QStringLiteral("kept"));
}

void TestFilterVideoTargetFile::matroskaKeepsStartTimesAndDuration()
{
    const QString src = TestMedia::ffmpeg(
        QStringLiteral("h264-aac-5s.mkv"),
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=5", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=5", "-c:v", "libx264", "-preset",
         "ultrafast", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2"});
    QVERIFY(!src.isEmpty());
    const QString dst = out(QStringLiteral("export.mkv"));
    const Export e = exportFile(src, dst);
    QVERIFY2(e.started && e.fed, qPrintable(e.error));

    const QJsonObject a = probe(src), b = probe(dst);
    const QJsonArray sa = a["streams"].toArray(), sb = b["streams"].toArray();
    QCOMPARE(sb.size(), sa.size());
    // 50 ms: the re-encoded audio's priming may move its first packet by one AAC frame.
    for (int i = 0; i < sa.size(); ++i) {
        const double x = number(sa[i].toObject()["start_time"]), y = number(sb[i].toObject()["start_time"]);
        QVERIFY2(qAbs(x - y) < 0.05, qPrintable(QStringLiteral("stream %1: %2 vs %3").arg(i).arg(x).arg(y)));
    }
    const double da = number(a["format"].toObject()["duration"]);
    const double db = number(b["format"].toObject()["duration"]);
    QVERIFY2(qAbs(da - db) < 0.05, qPrintable(QStringLiteral("%1 vs %2").arg(da).arg(db)));
    QCOMPARE(packetHashes(dst, "0:v:0"), packetHashes(src, "0:v:0"));
}

void TestFilterVideoTargetFile::pcmWavComesOutIdentical()
{
    // 3.3 s: not a whole number of encoder frames, so the last frame is short.
    const QString src = TestMedia::ffmpeg(
        QStringLiteral("noise-48000-2-s16-3300ms.wav"),
        {"-f", "lavfi", "-i", "anoisesrc=duration=3.3:sample_rate=48000:amplitude=0.5", "-ac", "2",
         "-c:a", "pcm_s16le"});
    QVERIFY(!src.isEmpty());
    const QString dst = out(QStringLiteral("export.wav"));
    const Export e = exportFile(src, dst);
    QVERIFY2(e.started && e.fed, qPrintable(e.error));
    const QByteArray a = decodedPcm(src), b = decodedPcm(dst);
    QCOMPARE(a.size(), 158400 * 4);
    QCOMPARE(b.size(), a.size());
    QVERIFY(a == b);
}

void TestFilterVideoTargetFile::codecWithoutEncoderFailsAndLeavesNoFile()
{
    // FFmpeg decodes TrueSpeech but cannot encode it: a hand-made WAV of 100 silent frames.
    const QString src = dir_.filePath(QStringLiteral("truespeech.wav"));
    QByteArray fmt;
    auto le16 = [](QByteArray &b, int v) { b.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto le32 = [&](QByteArray &b, int v) { le16(b, v & 0xffff); le16(b, (v >> 16) & 0xffff); };
    le16(fmt, 0x22);   // WAVE_FORMAT_DSPGROUP_TRUESPEECH
    le16(fmt, 1);      // channels
    le32(fmt, 8000);   // rate
    le32(fmt, 1067);   // bytes per second
    le16(fmt, 32);     // block align
    le16(fmt, 1);      // bits per sample
    le16(fmt, 32);     // extra bytes
    le16(fmt, 1);
    le16(fmt, 0xf0);
    fmt.append(QByteArray(28, '\0'));
    const QByteArray data(32 * 100, '\0');
    QByteArray wav("RIFF");
    le32(wav, 4 + 8 + fmt.size() + 8 + data.size());
    wav.append("WAVEfmt ");
    le32(wav, fmt.size());
    wav.append(fmt).append("data");
    le32(wav, data.size());
    wav.append(data);
    QFile f(src);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(wav);
    f.close();

    const QString dst = out(QStringLiteral("truespeech-export.wav"));
    const Export e = exportFile(src, dst);
    QVERIFY(!e.started);
    QCOMPARE(e.error, QStringLiteral("Cannot transcode audio stream, the encoder is not supported."));
    QVERIFY(!QFile::exists(dst));
}

void TestFilterVideoTargetFile::cancelRemovesOnlyItsOwnFile()
{
    const QString src = mp4Fixture();
    QVERIFY(!src.isEmpty());
    const QString dst = out(QStringLiteral("cancelled.mp4"));
    const Export e = exportFile(src, dst, 200, true);
    QVERIFY2(e.started, qPrintable(e.error));
    QVERIFY(!QFile::exists(dst));

    // A writer cancelled before it opened anything leaves the file at its path alone.
    const QString existing = out(QStringLiteral("existing.mp4"));
    QVERIFY(QFile::copy(src, existing));
    FilterVideoTargetFile writer;
    writer.setFileName(existing);
    writer.setCancelled(1);
    writer.stop();
    QVERIFY(QFile::exists(existing));
}

void TestFilterVideoTargetFile::writeFailureEndsTheExport()
{
    const QString src = TestMedia::ffmpeg(
        QStringLiteral("noise-48000-2-s16-30s.wav"),
        {"-f", "lavfi", "-i", "anoisesrc=duration=30:sample_rate=48000", "-ac", "2", "-c:a", "pcm_s16le"});
    QVERIFY(!src.isEmpty());
    const QString dst = out(QStringLiteral("full-disk.wav"));

    // Files of this process may not grow past 1 MiB: a full disk for the export alone.
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1 << 20;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    const Export e = exportFile(src, dst);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(e.started);
    QVERIFY(!e.fed);
    QVERIFY2(e.error.startsWith(QStringLiteral("Error muxing packet")), qPrintable(e.error));
    // Nothing of the broken file is left, neither at the target nor under its temporary name.
    QVERIFY(!QFile::exists(dst));
    QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral(".full-disk.wav.*")}, QDir::Files | QDir::Hidden),
             QStringList());
}

void TestFilterVideoTargetFile::vorbisOfAnotherEncoderDecodesCleanly()
{
    // FFmpeg's own Vorbis encoder writes other setup headers than libvorbis, which
    // re-encodes the export.
    const QString src = TestMedia::ffmpeg(
        QStringLiteral("sine-44100-2-vorbis-native-4s.ogg"),
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-ac", "2",
         "-c:a", "vorbis", "-strict", "experimental"});
    QVERIFY(!src.isEmpty());
    const QString dst = out(QStringLiteral("export.ogg"));
    const Export e = exportFile(src, dst);
    QVERIFY2(e.started && e.fed, qPrintable(e.error));
    QByteArray stdOut, stdErr;
    QCOMPARE(TestMedia::run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", dst, "-f", "null", "-"},
                            &stdOut, &stdErr),
             0);
    QCOMPARE(QString::fromUtf8(stdErr), QString());
    QVERIFY(qAbs(number(probe(dst)["format"].toObject()["duration"]) - 4.0) < 0.05);
}

void TestFilterVideoTargetFile::stereoOpusKeepsItsDuration()
{
    const QString src = TestMedia::ffmpeg(
        QStringLiteral("sine-48000-2-opus-4s.mkv"),
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4", "-ac", "2",
         "-c:a", "libopus"});
    QVERIFY(!src.isEmpty());
    const QString dst = out(QStringLiteral("export-opus.mkv"));
    const Export e = exportFile(src, dst);
    QVERIFY2(e.started && e.fed, qPrintable(e.error));
    const double da = number(probe(src)["format"].toObject()["duration"]);
    const double db = number(probe(dst)["format"].toObject()["duration"]);
    // 30 ms: one 20 ms Opus frame of rounding at the end, plus Matroska's millisecond ticks.
    QVERIFY2(qAbs(da - db) < 0.03, qPrintable(QStringLiteral("%1 vs %2").arg(da).arg(db)));
    QCOMPARE(probe(dst)["streams"].toArray()[0].toObject()["channels"].toInt(), 2);
}

QTEST_GUILESS_MAIN(TestFilterVideoTargetFile)
#include "tst_filtervideotargetfile.moc"
