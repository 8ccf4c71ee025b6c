// ctest: LIBS Qt5::Multimedia
// ctest: PROPERTIES TIMEOUT 300
#include "common/floataudio.h"
#include "common/testmedia.h"

#include <QtTest>


namespace {

// Same harness path as the other tool tests; an unset MIRELUNE_BUILD_DIR leaves only "/tools/...".
QString harness()
{
    return qEnvironmentVariable("MIRELUNE_BUILD_DIR") + QStringLiteral("/tools/mirelune-fx/mirelune-fx");
}

} // namespace

class TestMireluneFx : public QObject
{
    Q_OBJECT

private slots:
    void nodeHidesTheLatency_data();
    void nodeHidesTheLatency();
    void rawRunKeepsTheDelay();
    void everyUnitNameRuns_data();
    void everyUnitNameRuns();
    void standardOutputCarriesOnlyAudio();
    void badCommandLinesAreRefused_data();
    void badCommandLinesAreRefused();
};

void TestMireluneFx::nodeHidesTheLatency_data()
{
    QTest::addColumn<QStringList>("unitArgs");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("latencyLine");
    // Each row gives the unit arguments, the input length in frames and the latency line expected
    // on standard error; PassThrough must report L 0.
    QTest::newRow("pass-through") << QStringList{"--unit", "PassThrough"} << 48000 << "L 0";
    QTest::newRow("300-frame delay")
        << QStringList{"--unit", "Delay", "--delay-frames", "300"} << 10000 << "L 300";
    // The input (1000 frames) is shorter than the 24000-frame latency, and the output must still
    // be exactly the input.
    QTest::newRow("half-second delay, shorter input")
        << QStringList{"--unit", "Delay", "--delay-frames", "24000"} << 1000 << "L 24000";
}

void TestMireluneFx::nodeHidesTheLatency()
{
    QFETCH(QStringList, unitArgs);
    QFETCH(int, frames);
    QFETCH(QString, latencyLine);
    const QByteArray input = FloatAudio::noise(frames, 2, 1);
    QByteArray out, err;
    const int code = TestMedia::run(harness(), unitArgs + QStringList{"--rate", "48000", "--channels", "2"},
                                    &out, &err, 60000, input);
    QVERIFY2(code == 0, err.constData());
    // Without --raw the node drops the unit's lead, so the output equals the input byte for byte.
    QVERIFY(out == input);
    QVERIFY2(QString::fromUtf8(err).split('\n').contains(latencyLine), err.constData());
}

void TestMireluneFx::rawRunKeepsTheDelay()
{
    // A mono run, so one frame is 4 bytes: 300 frames give 1200 bytes of zeros.
    const int frames = 1000, delay = 300;
    const QByteArray input = FloatAudio::noise(frames, 1, 1);
    QByteArray out, err;
    const int code = TestMedia::run(
        harness(),
        {"--unit", "Delay", "--delay-frames", QString::number(delay), "--rate", "48000",
         "--channels", "1", "--raw"},
        &out, &err, 60000, input);
    QVERIFY2(code == 0, err.constData());
    QCOMPARE(out.size(), input.size());
    QVERIFY(out.left(delay * 4) == QByteArray(delay * 4, '\0'));
    // The rest is the input shifted by 300 frames, and its last 300 frames are cut off.
    QVERIFY(out.mid(delay * 4) == input.left((frames - delay) * 4));
}

void TestMireluneFx::everyUnitNameRuns_data()
{
    QTest::addColumn<QString>("name");
    // Every unit name the harness accepts; each row only checks exit code 0 and that the output is
    // as long as the input.
    for (const char *name : {"Gustwane", "Plosivex", "Clothmute", "ReverbaneAI", "Hushwell",
                             "Reverbane", "Gainsteady"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestMireluneFx::everyUnitNameRuns()
{
    QFETCH(QString, name);
    // 4800 stereo frames are 0.1 s at 48 kHz.
    const QByteArray input = FloatAudio::noise(4800, 2, 1);
    QByteArray out, err;
    const int code = TestMedia::run(harness(),
                                    {"--unit", name, "--rate", "48000", "--channels", "2"},
                                    &out, &err, 120000, input);
    QVERIFY2(code == 0, err.constData());
    QCOMPARE(out.size(), input.size());
}

// The neural echo unit prints "Unknown property" for a number it does not know: in the
// harness that text goes to standard error, and standard output holds exactly the audio.
void TestMireluneFx::standardOutputCarriesOnlyAudio()
{
    const int frames = 4800;
    const QByteArray input = FloatAudio::noise(frames, 2, 1);
    QByteArray out, err;
    const int code = TestMedia::run(harness(),
                                    {"--unit", "ReverbaneAI", "--rate", "48000", "--channels",
                                     "2", "--property", "64005=1"},
                                    &out, &err, 120000, input);
    QVERIFY2(code == 0, err.constData());
    // 4800 frames × 2 channels × 4 bytes = 38400 bytes: no extra text was written into the audio.
    QCOMPARE(out.size(), frames * 2 * 4);
    QVERIFY2(err.contains("Unknown property 64005\n"), err.constData());
    QVERIFY(!out.contains("Unknown"));
}

void TestMireluneFx::badCommandLinesAreRefused_data()
{
    QTest::addColumn<QStringList>("args");
    // Each row breaks exactly one rule of the command line; all other arguments are valid.
    QTest::newRow("unknown unit") << QStringList{"--unit", "Nope", "--rate", "48000", "--channels", "2"};
    QTest::newRow("no rate") << QStringList{"--unit", "Gustwane", "--channels", "2"};
    QTest::newRow("zero channels") << QStringList{"--unit", "Gustwane", "--rate", "48000", "--channels", "0"};
    QTest::newRow("parameter without a value")
        << QStringList{"--unit", "Gustwane", "--rate", "48000", "--channels", "2", "--param", "1"};
    QTest::newRow("timed parameter without its frame")
        << QStringList{"--unit", "Gustwane", "--rate", "48000", "--channels", "2", "--param-at", "0=1"};
    QTest::newRow("negative pass time")
        << QStringList{"--unit", "Gustwane", "--rate", "48000", "--channels", "2", "--pass-seconds", "-1"};
    QTest::newRow("unknown option")
        << QStringList{"--unit", "Gustwane", "--rate", "48000", "--channels", "2", "--fast"};
}

void TestMireluneFx::badCommandLinesAreRefused()
{
    QFETCH(QStringList, args);
    QByteArray out, err;
    // Bad command lines exit with code 2 and are given no input; the harness must write nothing to
    // standard output and some message to standard error.
    QCOMPARE(TestMedia::run(harness(), args, &out, &err, 60000, QByteArray()), 2);
    QVERIFY(out.isEmpty());
    QVERIFY(!err.isEmpty());
}

QTEST_GUILESS_MAIN(TestMireluneFx)
#include "tst_mirelunefx.moc"
