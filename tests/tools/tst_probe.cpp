// The mirelune-probe command lines against ffprobe and the ffmpeg command line (the same
// libavformat/libavcodec), on fixtures made at test time.

// ctest: PROPERTIES TIMEOUT 300

#include "common/imagecompare.h"
#include "common/testmedia.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>

namespace {

QString probe()
{
    // The probe binary is looked up under the build tree named by MIRELUNE_BUILD_DIR; if the
    // variable is unset the path is relative to the root and initTestCase fails on it.
    return qEnvironmentVariable("MIRELUNE_BUILD_DIR") + QStringLiteral("/tools/mirelune-probe/mirelune-probe");
}

// Runs the probe; its standard output and error.
int runProbe(const QStringList &args, QByteArray *out, QByteArray *err = nullptr)
{
    QByteArray e;
    const int code = TestMedia::run(probe(), args, out, &e, 120000);
    if (code != 0)
        qWarning().noquote() << "mirelune-probe" << args.join(' ') << "->" << code << e;
    if (err)
        *err = e;
    return code;
}

// Decodes only the audio stream numbered audioIndex among audio streams (0:a:N), as raw samples in
// the given format on standard output. It yields an empty array on any failure, which callers
// reject before comparing.
QByteArray ffmpegDecode(const QString &path, int audioIndex, const QString &format)
{
    QByteArray out;
    const int code = TestMedia::run(QStringLiteral("ffmpeg"),
                                    {"-v", "error", "-i", path, "-map", QStringLiteral("0:a:%1").arg(audioIndex),
                                     "-f", format, "-"}, &out);
    return code == 0 ? out : QByteArray();
}

// The two-cue subtitle file is written only once and then reused; if it cannot be opened, the path
// is still returned and the ffmpeg call that reads it fails instead.
QString srtFile()
{
    const QString path = TestMedia::dir() + QStringLiteral("/two-cues.srt");
    if (!QFile::exists(path)) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("1\n00:00:00,200 --> 00:00:00,900\nfirst\n\n2\n00:00:01,200 --> 00:00:01,800\nsecond\n\n");
    }
    return path;
}

// H.264, AAC 48 kHz mono (eng), AAC 44.1 kHz stereo (fra) and a mov_text subtitle.
QString mp4WithTwoAac()
{
    // Stream order follows the -map order: 0 video, 1 eng AAC mono, 2 fra AAC stereo, 3 deu
    // subtitle. The -t 1.5 bounds the endless lavfi sources, and the non-ASCII title checks that
    // metadata survives as UTF-8.
    return TestMedia::ffmpeg(QStringLiteral("h264-160x96-2aac-movtext.mp4"),
                             {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-f", "lavfi", "-i",
                              "sine=440:sample_rate=48000", "-f", "lavfi", "-i", "sine=660:sample_rate=44100",
                              "-i", srtFile(), "-t", "1.5", "-map", "0", "-map", "1", "-map", "2", "-map", "3",
                              "-c:v", "libx264", "-c:a", "aac", "-ac:a:1", "2", "-c:s", "mov_text",
                              "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fra",
                              "-metadata:s:s:0", "language=deu", "-metadata:s:a:0", "title=Ünïcødé"});
}

QString fontFile()
{
    return qEnvironmentVariable("MIRELUNE_SOURCE_DIR") + QStringLiteral("/resources/fonts/Rubik_400Regular.ttf");
}

// An MP4 whose track header carries a display matrix turning the picture 90 degrees
// clockwise (ffmpeg 5.1 cannot write one: the matrix is patched into the tkhd box).
QString rotatedMp4()
{
    // The file is made once and cached; its existence alone marks it as complete, which is why it
    // is written through a .part file below.
    const QString name = QStringLiteral("testsrc-160x96-rot90.mp4");
    const QString path = TestMedia::dir() + QLatin1Char('/') + name;
    if (QFile::exists(path))
        return path;
    const QString plain = TestMedia::ffmpeg(QStringLiteral("testsrc-160x96-h264.mp4"),
                                            {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=10", "-t", "1",
                                             "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    QFile in(plain);
    if (plain.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = in.readAll();
    // The first "tkhd" found is taken as the only track header, the video's. The byte after the
    // type is the box version; only version 0 is patched, because its 32-bit times put the matrix
    // at a fixed offset.
    const int at = data.indexOf("tkhd");
    if (at < 0 || data.at(at + 4) != '\0')
        return {};
    // The values use the ISO BMFF matrix layout: a, b, u, c, d, v, x, y, w. Entries are 16.16
    // fixed point, except u, v and w, which are 2.30, so 0x10000 and 0x40000000 both mean 1. The x
    // translation of 96<<16 shifts by the picture height, so the rotated picture stays in view.
    const qint32 matrix[9] = {0, 0x10000, 0, -0x10000, 0, 0, 96 << 16, 0, 0x40000000};
    // For version 0, the matrix starts 40 bytes after the version/flags word. Those 40 bytes are
    // four 32-bit fields, a 32-bit duration, 8 reserved bytes, and layer, alternate group, volume
    // and reserved at 16 bits each. Each entry is stored big-endian.
    for (int i = 0; i < 9; ++i)
        qToBigEndian(matrix[i], data.data() + at + 4 + 40 + 4 * i);
    QFile out(path + QStringLiteral(".part"));
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
        return {};
    out.close();
    // The rename comes only after a full write, so a failed run never leaves a truncated file at
    // the path that the next run would take as finished.
    QFile::rename(out.fileName(), path);
    return path;
}

} // namespace

class TestProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tracksMatchFfprobe_data();
    void tracksMatchFfprobe();
    void decodedAudioMatchesFfmpeg_data();
    void decodedAudioMatchesFfmpeg();
    void seekIsSampleExact_data();
    void seekIsSampleExact();
    void rotatedPictureMatchesFfmpeg();
    void failuresExitWithText_data();
    void failuresExitWithText();
};

void TestProbe::initTestCase()
{
    // The test stops at once if the probe was not built; the message shows the path that was
    // looked for.
    QVERIFY2(QFile::exists(probe()), qPrintable(probe()));
}

void TestProbe::tracksMatchFfprobe_data()
{
    QTest::addColumn<QString>("path");
    // For each track the probe lists, in order, this is the ffprobe stream index that the track
    // must match. Streams without a track, such as attachments or data streams, are absent from
    // it.
    QTest::addColumn<QList<int>>("trackStreams");

    QTest::addRow("MP4 with H.264, two AAC tracks and a mov_text subtitle")
        << mp4WithTwoAac()
        << QList<int>{0, 1, 2, 3};
    const QString mkv = TestMedia::ffmpeg(QStringLiteral("h264-flac-font.tmp.mkv"),
                                          {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=10", "-f", "lavfi",
                                           "-i", "sine=440:sample_rate=48000", "-t", "1", "-c:v", "libx264",
                                           "-c:a", "flac", "-attach", fontFile(), "-metadata:s:t",
                                           "mimetype=application/x-truetype-font"});
    QTest::addRow("MKV with a font attachment, which has no decoder")
        << mkv << QList<int>{0, 1};
    // This intermediate MOV has a timecode (tmcd) data stream. The remux below maps video, data,
    // then audio, so the data stream sits at index 1 and the audio track is stream 2.
    const QString mov0 = TestMedia::ffmpeg(QStringLiteral("h264-aac-tmcd.tmp.mov"),
                                           {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=10", "-f", "lavfi",
                                            "-i", "sine=440:sample_rate=48000", "-t", "1", "-c:v", "libx264",
                                            "-c:a", "aac", "-timecode", "00:00:01:00"});
    QTest::addRow("MOV with a data stream between video and audio")
        << TestMedia::ffmpeg(QStringLiteral("h264-tmcd-aac.mov"),
                             {"-i", mov0, "-map", "0:v", "-map", "0:d", "-map", "0:a", "-c", "copy"})
        << QList<int>{0, 2};
}

void TestProbe::tracksMatchFfprobe()
{
    QFETCH(QString, path);
    QFETCH(QList<int>, trackStreams);
    QVERIFY(!path.isEmpty());

    QByteArray ours;
    // The probe prints one JSON object per track, one per line.
    QCOMPARE(runProbe({"tracks", path}, &ours), 0);
    QByteArray theirs;
    QCOMPARE(TestMedia::run(QStringLiteral("ffprobe"),
                            {"-v", "error", "-show_streams", "-of", "json", path}, &theirs), 0);
    const QJsonArray streams = QJsonDocument::fromJson(theirs).object().value("streams").toArray();

    const QList<QByteArray> lines = ours.trimmed().split('\n');
    QCOMPARE(lines.size(), trackStreams.size());
    // Guards the mapping. If the probe reports as many tracks as ffprobe has streams, the last
    // track must be the last stream; otherwise ffprobe must show more streams than tracks.
    QVERIFY(streams.size() > lines.size() || trackStreams.last() == streams.size() - 1);
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonObject t = QJsonDocument::fromJson(lines[i]).object();
        QCOMPARE(t.value("track").toInt(), i);
        QCOMPARE(t.value("streamIndex").toInt(), trackStreams[i]);
        const QJsonObject s = streams.at(trackStreams[i]).toObject();
        const QString kind = t.value("kind").toString();
        QCOMPARE(kind, s.value("codec_type").toString());
        QCOMPARE(t.value("codec").toString(), s.value("codec_name").toString());
        const QJsonObject tags = s.value("tags").toObject();
        // The whole tag object is compared, so extra or missing keys fail. A stream without tags
        // compares two empty objects.
        QCOMPARE(t.value("metadata").toObject(), tags);
        if (kind == QLatin1String("audio")) {
            // ffprobe's JSON gives sample_rate as a string, hence toString().toInt().
            QCOMPARE(t.value("rate").toInt(), s.value("sample_rate").toString().toInt());
            QCOMPARE(t.value("channels").toInt(), s.value("channels").toInt());
            QCOMPARE(t.value("sampleFormat").toString(), s.value("sample_fmt").toString());
            QCOMPARE(t.value("language").toString(), tags.value("language").toString());
        } else if (kind == QLatin1String("video")) {
            QCOMPARE(t.value("width").toInt(), s.value("width").toInt());
            QCOMPARE(t.value("height").toInt(), s.value("height").toInt());
            QString dar = s.value("display_aspect_ratio").toString();
            // The aspect is compared as ffprobe's ratio string, for example "5:3" for 160x96
            // square pixels.
            QCOMPARE(t.value("aspect").toString(), dar);
            // avg_frame_rate is a fraction such as "25/1", split here into numerator and
            // denominator.
            const QStringList rate = s.value("avg_frame_rate").toString().split('/');
            // The frame rate comes from the frame count over the duration (single
            // precision); 1 % covers the rounding of either side.
            QVERIFY(qAbs(t.value("frameRate").toDouble() - rate[0].toDouble() / rate[1].toDouble())
                    < 0.01 * t.value("frameRate").toDouble());
        } else if (kind == QLatin1String("subtitle")) {
            QCOMPARE(t.value("language").toString(), tags.value("language").toString());
        }
    }
}

// A track of -1 means the probe is run without --track. audioIndex picks the same stream for
// ffmpeg by its position among the audio streams.
void TestProbe::decodedAudioMatchesFfmpeg_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("audioIndex");
    QTest::addColumn<QString>("rawFormat");

    // Odd lengths, so that the last frame is short.
    const QString sine = QStringLiteral("sine=440:sample_rate=%1");
    QTest::addRow("PCM WAV u8")
        << TestMedia::ffmpeg(QStringLiteral("sine-22050-1-u8.wav"),
                             {"-f", "lavfi", "-i", sine.arg(22050), "-t", "1.2345", "-c:a", "pcm_u8"})
        << -1 << 0 << "u8";
    QTest::addRow("PCM WAV s16 stereo")
        << TestMedia::ffmpeg(QStringLiteral("sine-44100-2-s16.wav"),
                             {"-f", "lavfi", "-i", sine.arg(44100), "-ac", "2", "-t", "1.2345", "-c:a", "pcm_s16le"})
        << -1 << 0 << "s16le";
    // The s24 PCM decoder delivers 32-bit samples, so the reference is raw s32le. The pan filter
    // makes every channel differ, which shows any channel reordering.
    QTest::addRow("PCM WAV s24 6 channels 96 kHz")
        << TestMedia::ffmpeg(QStringLiteral("sine-96000-6-s24.wav"),
                             {"-f", "lavfi", "-i", sine.arg(96000), "-af",
                              "pan=5.1|c0=c0|c1=0.5*c0|c2=0.3*c0|c3=-0.2*c0|c4=0.1*c0|c5=-0.7*c0",
                              "-t", "1.2345", "-c:a", "pcm_s24le"})
        << -1 << 0 << "s32le";
    QTest::addRow("PCM WAV f32")
        << TestMedia::ffmpeg(QStringLiteral("sine-48000-2-f32.wav"),
                             {"-f", "lavfi", "-i", sine.arg(48000), "-ac", "2", "-t", "1.2345", "-c:a", "pcm_f32le"})
        << -1 << 0 << "f32le";
    QTest::addRow("FLAC")
        << TestMedia::ffmpeg(QStringLiteral("sine-48000-2-s16.flac"),
                             {"-f", "lavfi", "-i", sine.arg(48000), "-ac", "2", "-t", "1.2345"})
        << -1 << 0 << "s16le";
    // AAC decodes to float samples, so the reference is f32le.
    QTest::addRow("AAC in M4A")
        << TestMedia::ffmpeg(QStringLiteral("sine-44100-2-aac.m4a"),
                             {"-f", "lavfi", "-i", sine.arg(44100), "-ac", "2", "-t", "1.2345", "-c:a", "aac"})
        << -1 << 0 << "f32le";
    // Probe track 2 is stream 2, the fra AAC, which is the second audio stream (index 1) for
    // ffmpeg.
    QTest::addRow("second AAC track of an MP4")
        << mp4WithTwoAac() << 2 << 1 << "f32le";
}

void TestProbe::decodedAudioMatchesFfmpeg()
{
    QFETCH(QString, path);
    QFETCH(int, track);
    QFETCH(int, audioIndex);
    QFETCH(QString, rawFormat);
    QVERIFY(!path.isEmpty());
    QStringList args{"decode", path};
    if (track >= 0)
        args << "--track" << QString::number(track);
    QByteArray ours;
    QCOMPARE(runProbe(args, &ours), 0);
    const QByteArray theirs = ffmpegDecode(path, audioIndex, rawFormat);
    QVERIFY(!theirs.isEmpty());
    // The sizes are compared first, so a length mismatch is reported with both sizes instead of a
    // bare byte inequality.
    QCOMPARE(ours.size(), theirs.size());
    QVERIFY(ours == theirs);
}

void TestProbe::seekIsSampleExact_data()
{
    // 10.5 s at 48 kHz makes the last half second after the 10 s seek hold frames 480000 to
    // 503999.
    QTest::addColumn<QString>("path");
    // Left channel: frame index mod 32768, right: frame index / 32768 (both exact in s16).
    const QString ramp = TestMedia::ffmpeg(
        QStringLiteral("ramp-48000-2-s16-10.5s.wav"),
        {"-f", "lavfi", "-i", "aevalsrc=exprs='mod(n,32768)/32768|floor(n/32768)/32768':s=48000:d=10.5",
         "-c:a", "pcm_s16le"});
    QTest::addRow("ramp WAV") << ramp;
    QTest::addRow("the same ramp as FLAC")
        << TestMedia::ffmpeg(QStringLiteral("ramp-48000-2-s16-10.5s.flac"), {"-i", ramp});
}

void TestProbe::seekIsSampleExact()
{
    QFETCH(QString, path);
    QVERIFY(!path.isEmpty());
    QByteArray out, err;
    QCOMPARE(runProbe({"decode", path, "--seek", "10"}, &out, &err), 0);
    // Standard error must report the decoded layout, so the raw bytes below can be read as
    // interleaved s16 stereo.
    QVERIFY2(err.contains("48000 Hz, 2 channels, signed 16-bit"), err.constData());
    // Half a second is 24000 frames of 4 bytes (2 channels × 2 bytes), so 96000 bytes.
    QCOMPARE(out.size(), 48000 / 2 * 4);
    const auto *s = reinterpret_cast<const qint16 *>(out.constData());
    for (int i = 0; i < out.size() / 4; ++i) {
        // This rebuilds the frame index from the two channels. For example, the first frame holds
        // 21248 left and 14 right: 21248 + 32768 × 14 = 480000.
        const int frame = s[2 * i] + 32768 * s[2 * i + 1];
        if (frame != 480000 + i)
            QFAIL(qPrintable(QStringLiteral("frame %1 holds %2").arg(i).arg(frame)));
    }
}

void TestProbe::rotatedPictureMatchesFfmpeg()
{
    const QString path = rotatedMp4();
    QVERIFY(!path.isEmpty());
    QByteArray tracks;
    QCOMPARE(runProbe({"tracks", path}, &tracks), 0);
    // The probe must report the display matrix as a 90-degree rotation in its track listing.
    QVERIFY2(tracks.contains("\"rotate\":\"90\""), tracks.constData());

    const QString ours = TestMedia::dir() + QStringLiteral("/rot90-probe.png");
    const QString ref = TestMedia::dir() + QStringLiteral("/rot90-ffmpeg.png");
    // A stale PNG from an earlier run is removed first, so a probe that writes nothing cannot pass
    // on an old image.
    QFile::remove(ours);
    QByteArray out;
    QCOMPARE(runProbe({"frame", path, "0", ours}, &out), 0);
    // ffmpeg applies the display matrix by default when decoding, so its first frame is the
    // rotated reference.
    QCOMPARE(TestMedia::run(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", path, "-frames:v", "1", ref}), 0);
    const QImage a(ours), b(ref);
    // The 160x96 source turned by 90 degrees must come out 96 wide and 160 high.
    QCOMPARE(a.size(), QSize(96, 160));
    QCOMPARE(b.size(), a.size());
    // A PSNR above 30 dB allows for differences in scaling and colour conversion between the two
    // decoders while still catching a wrong rotation or mirroring.
    QVERIFY2(ImageCompare::psnr(a, b) > 30.0, qPrintable(QString::number(ImageCompare::psnr(a, b))));
}

void TestProbe::failuresExitWithText_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("text");
    // The file is never created, so every command that opens it must fail.
    const QString missing = TestMedia::dir() + QStringLiteral("/no-such-file.wav");
    QTest::addRow("decode of a missing file") << QStringList{"decode", missing}
                                              << "The specified filename is invalid.";
    QTest::addRow("tracks of a missing file") << QStringList{"tracks", missing}
                                              << QStringLiteral("Could not open input file ") + missing;
    QTest::addRow("play of a missing file") << QStringList{"play", missing}
                                            << "The specified filename is invalid.";
    // An unknown command must print usage text, even though a valid file argument follows.
    QTest::addRow("unknown command") << QStringList{"mix", missing} << "usage:";
}

void TestProbe::failuresExitWithText()
{
    QFETCH(QStringList, args);
    QFETCH(QString, text);
    QByteArray out, err;
    // Failures must exit with exactly 1, not just any non-zero code, and must put their text on
    // standard error.
    QCOMPARE(TestMedia::run(probe(), args, &out, &err), 1);
    QVERIFY2(err.contains(text.toUtf8()), err.constData());
}

// The main function runs without a GUI application; QImage still loads PNG files for the rotation
// test.
QTEST_GUILESS_MAIN(TestProbe)
#include "tst_probe.moc"
