// `mirelune-probe export`: the application's export graph (preview configuration,
// playback off, a writer) on files made at test time, checked with ffprobe and ffmpeg's
// own decoding. The graph has a player, which never plays and needs no sound server.

// ctest: PROPERTIES TIMEOUT 300

#include "common/childprocess.h"
#include "common/exportcheck.h"
#include "common/testmedia.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace ExportCheck;


// Packets per stream, in stream order.
QList<int> packetCounts(const QString &path)
{
    QByteArray out;
    TestMedia::run(QStringLiteral("ffprobe"),
                   {"-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets", "-print_format",
                    "json", path},
                   &out);
    QList<int> counts;
    for (const QJsonValue &s : QJsonDocument::fromJson(out).object().value("streams").toArray())
        counts << s.toObject().value("nb_read_packets").toString().toInt();
    return counts;
}

QString srtAfterOneSecond()
{
    const QString path = TestMedia::dir() + QStringLiteral("/cues-after-1s.srt");
    if (!QFile::exists(path)) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("1\n00:00:00,300 --> 00:00:00,800\nduring\n\n2\n00:00:01,500 --> 00:00:02,000\nafter\n\n"
                    "3\n00:00:02,400 --> 00:00:02,900\nlast\n\n");
    }
    return path;
}

} // namespace

class TestProbeExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void passThroughIsExact_data();
    void passThroughIsExact();
    void packetsAfterTheAudioAreKept();
    void exportNeedsNoSoundServer();
};

void TestProbeExport::initTestCase()
{
    QVERIFY2(QFile::exists(probe()), qPrintable(probe()));
}

void TestProbeExport::passThroughIsExact_data()
{
    QTest::addColumn<QString>("path");
    // Lengths that are no whole number of 256-frame blocks or encoder frames.
    QTest::addRow("S16 stereo 48 kHz WAV")
        << TestMedia::ffmpeg(QStringLiteral("noise-48000-2-s16-1.7s.wav"),
                             {"-f", "lavfi", "-i", "anoisesrc=r=48000:a=0.6:seed=3", "-ac", "2", "-t", "1.7",
                              "-c:a", "pcm_s16le"});
    QTest::addRow("U8 mono 22.05 kHz WAV")
        << TestMedia::ffmpeg(QStringLiteral("noise-22050-1-u8-1.3s.wav"),
                             {"-f", "lavfi", "-i", "anoisesrc=r=22050:a=0.6:seed=4", "-t", "1.3", "-c:a", "pcm_u8"});
    QTest::addRow("S24 six channels 96 kHz WAV")
        << TestMedia::ffmpeg(QStringLiteral("sines-96000-6-s24-1.1s.wav"),
                             {"-f", "lavfi", "-i",
                              "aevalsrc=exprs=0.5*sin(200*2*PI*t)|0.5*sin(300*2*PI*t)|0.5*sin(400*2*PI*t)|"
                              "0.5*sin(500*2*PI*t)|0.3*random(1)|0.3*random(2):s=96000:c=5.1",
                              "-t", "1.1", "-c:a", "pcm_s24le"});
    QTest::addRow("F32 stereo 44.1 kHz WAV")
        << TestMedia::ffmpeg(QStringLiteral("noise-44100-2-f32-1.9s.wav"),
                             {"-f", "lavfi", "-i", "aevalsrc=exprs=0.9*random(5)-0.45|0.7*sin(550*2*PI*t):s=44100",
                              "-t", "1.9", "-c:a", "pcm_f32le"});
}

void TestProbeExport::passThroughIsExact()
{
    QFETCH(QString, path);
    QVERIFY(!path.isEmpty());
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    QCOMPARE(runExport({path, out}), 0);
    const QByteArray a = decoded(path);
    const QByteArray b = decoded(out);
    QVERIFY(!a.isEmpty());
    QCOMPARE(b.size(), a.size());
    QCOMPARE(md5(b), md5(a));
}

void TestProbeExport::packetsAfterTheAudioAreKept()
{
    // Three seconds of video and subtitles around one second of FLAC audio: the last
    // second of packets comes after the audio has ended.
    const QString in = TestMedia::ffmpeg(
        QStringLiteral("h264-flac-1s-srt-3s.mkv"),
        {"-t", "3", "-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-t", "1", "-f", "lavfi", "-i",
         "anoisesrc=r=44100:a=0.5:seed=9", "-i", srtAfterOneSecond(), "-map", "0", "-map", "1", "-map", "2",
         "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "flac", "-c:s", "srt"});
    QVERIFY(!in.isEmpty());
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.mkv"));
    QCOMPARE(runExport({in, out}), 0);
    const QList<int> before = packetCounts(in);
    QCOMPARE(before.size(), 3);
    QCOMPARE(packetCounts(out), before);
    const QByteArray a = decoded(in);
    QVERIFY(!a.isEmpty());
    QCOMPARE(md5(decoded(out)), md5(a));
}

void TestProbeExport::exportNeedsNoSoundServer()
{
    // No sound server reachable: the preview graph is still built, its playback says so,
    // and an export of a video file is as it is with a device.
    const QString in = TestMedia::ffmpeg(
        QStringLiteral("h264-aac-44100-2-1.5s.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-f", "lavfi", "-i",
         "anoisesrc=r=44100:a=0.5:seed=12", "-ac", "2", "-t", "1.5", "-c:v", "libx264", "-pix_fmt", "yuv420p",
         "-c:a", "aac"});
    QVERIFY(!in.isEmpty());
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.mp4"));
    auto runProbe = [](const QStringList &args, QByteArray *err) {
        ChildProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/mirelune-pulse"));
        p.setProcessEnvironment(env);
        p.start(probe(), args);
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QByteArray err;
    QCOMPARE(runProbe({"export", in, out}, &err), 0);
    const QStringList video = packetHashes(in, QStringLiteral("0:v:0"));
    QVERIFY(!video.isEmpty());
    QCOMPARE(packetHashes(out, QStringLiteral("0:v:0")), video);
    const QByteArray a = decoded(in);
    const QByteArray b = decoded(out);
    QVERIFY(!a.isEmpty());
    // Re-encoded AAC: the same length within one encoder frame.
    QVERIFY2(qAbs(b.size() - a.size()) <= 1024 * 2 * 8, qPrintable(QStringLiteral("%1 %2").arg(a.size()).arg(b.size())));

    QCOMPARE(runProbe({"play", in, "--seconds", "1"}, &err), 1);
    QVERIFY2(err.contains("Cannot open audio device"), err.constData());
}

QTEST_GUILESS_MAIN(TestProbeExport)
#include "tst_probeexport.moc"
