// `mirelune-probe export` with effects switched on, failing writes and bad arguments:
// the application's export graph (preview configuration, playback off, a writer). The
// graph has a player, so the test world's sound server must run; it never plays.

// ctest: PROPERTIES TIMEOUT 300

#include "common/exportcheck.h"
#include "common/testmedia.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace ExportCheck;

} // namespace

class TestProbeExportEffects : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void effectsKeepTheLength();
    void networksLoadForUnitsSwitchedOn_data();
    void networksLoadForUnitsSwitchedOn();
    void writeFailureExitsWithItsText();
    void badArgumentsFail_data();
    void badArgumentsFail();
};

void TestProbeExportEffects::initTestCase()
{
    QVERIFY2(QFile::exists(probe()), qPrintable(probe()));
}

void TestProbeExportEffects::effectsKeepTheLength()
{
    // Every effect node hides its unit's latency, so the chain keeps the source's length
    // whatever is switched on.
    const QString in = TestMedia::ffmpeg(QStringLiteral("noise-48000-2-s16-1.7s.wav"),
                                         {"-f", "lavfi", "-i", "anoisesrc=r=48000:a=0.6:seed=3", "-ac", "2", "-t",
                                          "1.7", "-c:a", "pcm_s16le"});
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    QCOMPARE(runExport({in, out, "--on", "Gustwane=50", "--on", "Hushwell", "--on", "Reverbane", "--on",
                         "Gainsteady", "--gain", "-6"}),
             0);
    QCOMPARE(decoded(out).size(), decoded(in).size());
}

void TestProbeExportEffects::networksLoadForUnitsSwitchedOn_data()
{
    QTest::addColumn<QStringList>("on");
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<bool>("untouched");
    QTest::addRow("every unit off loads no network") << QStringList{} << QStringList{} << true;
    QTest::addRow("the DSP units load no network")
        << QStringList{"--on", "Hushwell", "--on", "Gainsteady"} << QStringList{} << false;
    QTest::addRow("the wind unit loads its own network alone")
        << QStringList{"--on", "Gustwane"} << QStringList{"gustwane"} << true;
    QTest::addRow("the pop and rustle units load theirs")
        << QStringList{"--on", "Plosivex", "--on", "Clothmute"}
        << QStringList{"plosivex", "clothmute"} << true;
    QTest::addRow("the neural echo unit loads its own")
        << QStringList{"--on", "ReverbaneAI"} << QStringList{"reverbane_ai"} << false;
}

// Every export builds all seven units; a network is loaded (here: tried, from a folder
// without models, which says so on standard error) only for a unit that is switched on.
// A waveform unit without its network passes the audio through.
void TestProbeExportEffects::networksLoadForUnitsSwitchedOn()
{
    QFETCH(QStringList, on);
    QFETCH(QStringList, loaded);
    QFETCH(bool, untouched);
    // At the networks' own rate no resampling touches the passed-through audio.
    const QString in = TestMedia::ffmpeg(QStringLiteral("noise-44100-2-s16-1.7s.wav"),
                                         {"-f", "lavfi", "-i", "anoisesrc=r=44100:a=0.6:seed=3", "-ac", "2", "-t",
                                          "1.7", "-c:a", "pcm_s16le"});
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    QByteArray err;
    QCOMPARE(runExport(QStringList{in, out, "--models", dir.filePath("no-models")} + on, &err), 0);
    for (const QString folder : {"gustwane", "plosivex", "clothmute", "reverbane_ai"}) {
        const QByteArray message = QStringLiteral("Can't load %1/model.prototxt\n").arg(folder).toUtf8();
        QVERIFY2(err.count(message) == (loaded.contains(folder) ? 1 : 0), err.constData());
    }
    const QByteArray samples = decoded(out);
    QCOMPARE(samples.size(), decoded(in).size());
    if (untouched)
        QCOMPARE(samples, decoded(in));
}

void TestProbeExportEffects::writeFailureExitsWithItsText()
{
    // 20 s of 48 kHz stereo s16 (3.8 MB) into a file limited to 1 MiB: the writer's
    // writes fail with EFBIG (SIGXFSZ ignored) and the export must fail, not end.
    const QString in = TestMedia::ffmpeg(QStringLiteral("sine-48000-2-s16-20s.wav"),
                                         {"-f", "lavfi", "-i", "sine=440:sample_rate=48000", "-ac", "2", "-t", "20",
                                          "-c:a", "pcm_s16le"});
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    QByteArray err;
    const int code = TestMedia::run(QStringLiteral("bash"),
                                    {"-c", "trap '' XFSZ; ulimit -f 1024; exec \"$0\" export \"$1\" \"$2\"", probe(),
                                     in, out},
                                    nullptr, &err, 240000);
    QCOMPARE(code, 1);
    QVERIFY2(err.contains("Transcoding failed."), err.constData());
}

void TestProbeExportEffects::badArgumentsFail_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("text");
    const QString wav = TestMedia::ffmpeg(QStringLiteral("noise-22050-1-u8-1.3s.wav"),
                                          {"-f", "lavfi", "-i", "anoisesrc=r=22050:a=0.6:seed=4", "-t", "1.3",
                                           "-c:a", "pcm_u8"});
    QTest::addRow("a unit name that does not exist")
        << QStringList{wav, "/tmp/never.wav", "--on", "Windy"} << QByteArray("No unit named Windy.");
    QTest::addRow("a track that is no audio track")
        << QStringList{wav, "/tmp/never.wav", "--track", "3"} << QByteArray("Internal error, context is not initialized");
    QTest::addRow("a file without audio")
        << QStringList{TestMedia::ffmpeg(QStringLiteral("testsrc-64x48-mpeg4-1s.mp4"),
                                         {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-t", "1", "-c:v",
                                          "mpeg4"}),
                       "/tmp/never.wav"}
        << QByteArray("The selected video file doesn't contain audio tracks.");
}

void TestProbeExportEffects::badArgumentsFail()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, text);
    QByteArray err;
    QCOMPARE(runExport(args, &err), 1);
    QVERIFY2(err.contains(text), err.constData());
}

QTEST_GUILESS_MAIN(TestProbeExportEffects)
#include "tst_probeexporteffects.moc"
