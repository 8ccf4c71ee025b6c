// ctest: LIBS Qt5::Multimedia
#include "common/floataudio.h"
#include "common/testmedia.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Sample rate passed to the harness for every run; toneAmplitude also uses it for the phase of
// each sample, and the ffmpeg fixture is made at the same 44100.
constexpr int Rate = 44100;
// Frames of silence the bare unit puts before its output; rawOutputIsTheDelayedInput expects the
// harness to report this as "L 2048" and checks that the output has exactly this much silence at
// its start.
constexpr int Lead = 2048;
// Byte length of one trace record; the trace file must be exactly this times the expected number
// of records.
constexpr qint64 TraceRecordBytes = 16428;

// An unset MIRELUNE_BUILD_DIR gives an empty prefix, so the path then starts at the root and the
// run fails.
QString harness()
{
    return qEnvironmentVariable("MIRELUNE_BUILD_DIR") + QStringLiteral("/tools/mirelune-fx/mirelune-fx");
}

// Builds the arguments shared by every Hushwell run (unit, Rate, channel count); the test's own
// options in `more` come after them.
QStringList hushwell(int channels, const QStringList &more)
{
    return QStringList{"--unit", "Hushwell", "--rate", QString::number(Rate), "--channels",
                       QString::number(channels)}
           + more;
}

// Gives an empty array when the file can't be opened, so a missing file shows up as a size
// mismatch in the following QCOMPARE rather than as an error here.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the bytes as interleaved 32-bit floats with no length check; callers must keep every index
// below size() / 4.
const float *samples(const QByteArray &b) { return reinterpret_cast<const float *>(b.constData()); }

double rms(const QByteArray &b, int from, int to)
{
    const float *s = samples(b);
    double sum = 0;
    for (int i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / (to - from));
}

// Correlates [from, to) with a cosine and a sine at freq, taking the phase from the absolute index
// i. A tone of amplitude A gives sums of about A·N/2, so 2·hypot / N recovers A; the 0.25 tone
// reads about 0.25.
double toneAmplitude(const QByteArray &b, int from, int to, double freq)
{
    const float *s = samples(b);
    double re = 0, im = 0;
    for (int i = from; i < to; ++i) {
        re += s[i] * std::cos(2 * M_PI * freq * i / Rate);
        im += s[i] * std::sin(2 * M_PI * freq * i / Rate);
    }
    return 2 * std::hypot(re, im) / (to - from);
}

} // namespace

class TestHushwellFx : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rawOutputIsTheDelayedInput_data();
    void rawOutputIsTheDelayedInput();
    void sampledNoiseIsReducedAndTheToneKept();
    void savedModelLoadsBackIdentically();
    void corruptModelFileIsRefused();
    void traceOnlyWhenAskedFor_data();
    void traceOnlyWhenAskedFor();

private:
    // Used as HOME by every test except the trace rows, and it also holds the model files; the
    // folder is removed when the test object is destroyed.
    QTemporaryDir dir_;
};

void TestHushwellFx::initTestCase()
{
    QVERIFY(dir_.isValid());
    // The harness inherits the environment: its home is this folder, the trace off.
    qputenv("HOME", dir_.path().toUtf8());
    qunsetenv("MIRELUNE_NOISE_TRACE");
}

void TestHushwellFx::rawOutputIsTheDelayedInput_data()
{
    QTest::addColumn<QStringList>("options");
    // The "off" row is the one without "--param 0=1"; every row must give the same delayed copy.
    QTest::newRow("on, no noise sample taken") << QStringList{"--param", "0=1"};
    QTest::newRow("sampled at 0, strength 0, bands 100, 0 dB")
        << QStringList{"--param", "0=1", "--param", "1=0", "--sample-at", "0"};
    QTest::newRow("off, sampled at 0.1 s") << QStringList{"--sample-at", "0.1"};
}

void TestHushwellFx::rawOutputIsTheDelayedInput()
{
    QFETCH(QStringList, options);
    // Far more frames than Lead, so both the silent lead and the shifted input are compared.
    const int frames = 20000;
    const QByteArray input = FloatAudio::noise(frames, 2, 3);
    QByteArray out, err;
    const int code = TestMedia::run(harness(), hushwell(2, options + QStringList{"--raw"}), &out,
                                    &err, 60000, input);
    QVERIFY2(code == 0, err.constData());
    // The harness reports the unit's latency on standard error as a line "L <frames>".
    QVERIFY2(QString::fromUtf8(err).split('\n').contains("L 2048"), err.constData());
    QCOMPARE(out.size(), input.size());
    // 2048 frames × 2 channels × 4 bytes per float = 16384 bytes.
    const int leadBytes = Lead * 2 * 4;
    QVERIFY(out.left(leadBytes) == QByteArray(leadBytes, '\0'));
    // The output is the input shifted by the lead and cut to the input's length, so the input's
    // last leadBytes never appear.
    QVERIFY(out.mid(leadBytes) == input.left(input.size() - leadBytes));
}

void TestHushwellFx::sampledNoiseIsReducedAndTheToneKept()
{
    // White noise at -40 dBFS rms, a 1 kHz tone at -12 dBFS added from 4 s.
    const QString fixture = TestMedia::ffmpeg(
        "noise40-tone1k-from4s-44100-1.f32",
        {"-filter_complex",
         "anoisesrc=d=6.5:c=white:a=0.01:r=44100:seed=5[n];"
         "sine=f=1000:r=44100:d=6.5,volume=0.25,adelay=4s[t];"
         "[n][t]amix=inputs=2:normalize=0",
         "-t", "6.5", "-f", "f32le"});
    // An empty path means the fixture could not be made.
    QVERIFY(!fixture.isEmpty());
    const QByteArray input = readFile(fixture);
    QByteArray out, err;
    const int code = TestMedia::run(
        harness(), hushwell(1, {"--param", "0=1", "--param", "1=100", "--sample-at", "0"}), &out,
        &err, 120000, input);
    QVERIFY2(code == 0, err.constData());
    QCOMPARE(out.size(), input.size()); // the effect node hides the latency

    // Seconds 1 to 3 hold only noise, because the tone starts at 4 s; a result of 9 dB means the
    // output rms is at most about 0.355 of the input rms.
    const double reductionDb = 20 * std::log10(rms(input, Rate, 3 * Rate) / rms(out, Rate, 3 * Rate));
    qInfo("noise reduction %.2f dB", reductionDb);
    QVERIFY2(reductionDb >= 9.0, qPrintable(QString::number(reductionDb)));

    // The window runs from half a second after the tone starts at 4 s to 6 s, before the input
    // ends at 6.5 s.
    const int from = 4 * Rate + Rate / 2, to = 6 * Rate;
    const double dropDb =
        20 * std::log10(toneAmplitude(input, from, to, 1000) / toneAmplitude(out, from, to, 1000));
    qInfo("tone drop %.2f dB", dropDb);
    // Unity-gain bins come out at 8 x 0.53836 x 0.125 x 0.5 / 0.34546 = 0.779 (-2.17 dB);
    // the tolerance covers the tone's side bins, whose gains are slightly below 1.
    QVERIFY2(std::fabs(dropDb - 2.2) <= 0.4, qPrintable(QString::number(dropDb)));
}

void TestHushwellFx::savedModelLoadsBackIdentically()
{
    const QString first = dir_.filePath("learned.model");
    const QString second = dir_.filePath("reloaded.model");
    // One second of stereo noise (Rate frames) is enough to learn from when sampled at time 0.
    const QByteArray noise = FloatAudio::noise(Rate, 2, 9);
    QByteArray out, err;
    int code = TestMedia::run(
        harness(), hushwell(2, {"--param", "0=1", "--sample-at", "0", "--save-model", first}),
        &out, &err, 60000, noise);
    QVERIFY2(code == 0, err.constData());
    const QByteArray learned = readFile(first);
    // A saved model is exactly 8212 bytes; corruptModelFileIsRefused writes one byte fewer.
    QCOMPARE(learned.size(), 8212);
    QVERIFY(learned.left(4) != QByteArray(4, '\0')); // it has learned frames

    // Passing audio through (no sample taken) leaves a loaded model as it was.
    code = TestMedia::run(harness(),
                          hushwell(2, {"--param", "0=1", "--load-model", first, "--save-model",
                                       second}),
                          &out, &err, 60000, FloatAudio::noise(Rate / 2, 2, 10));
    QVERIFY2(code == 0, err.constData());
    // The second run takes no sample, so the model it saves after loading must match the first
    // run's model byte for byte.
    QCOMPARE(readFile(second), learned);
}

void TestHushwellFx::corruptModelFileIsRefused()
{
    const QString path = dir_.filePath("short.model");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 8211 zero bytes, one byte short of a saved model.
    f.write(QByteArray(8211, '\0'));
    f.close();
    QByteArray out, err;
    const int code = TestMedia::run(harness(), hushwell(1, {"--load-model", path}), &out, &err,
                                    60000, FloatAudio::noise(4096, 1, 1));
    // A refused model ends the run with exit code 1; bad command lines give 2 in tst_mirelunefx.
    QCOMPARE(code, 1);
    QVERIFY2(err.contains("rejected"), err.constData());
    // The unit's own message too goes to standard error: standard output is for audio.
    QVERIFY2(err.contains("The model data is corrupted\n"), err.constData());
    QVERIFY(out.isEmpty());
}

void TestHushwellFx::traceOnlyWhenAskedFor_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<int>("records");
    // One second of stereo: after the primed copy of the first frame a frame is analysed at
    // every hop whose 2048 samples have arrived, 8 + 165 = 173 per channel.
    QTest::newRow("not set: no trace") << QByteArray() << 0;
    QTest::newRow("set to 0: no trace") << QByteArray("0") << 0;
    // Two channels × 173 records each.
    QTest::newRow("set to 1: one record per frame and channel") << QByteArray("1") << 2 * 173;
}

void TestHushwellFx::traceOnlyWhenAskedFor()
{
    QFETCH(QByteArray, variable);
    QFETCH(int, records);
    // Each row has its own HOME, so no row can see a Hushwell.log left by an earlier row.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    // The "not set" row has a null array, so the variable stays unset, as initTestCase and the
    // lines after the run leave it.
    if (!variable.isNull())
        qputenv("MIRELUNE_NOISE_TRACE", variable);
    QByteArray out, err;
    const int code = TestMedia::run(
        harness(), hushwell(2, {"--param", "0=1", "--sample-at", "0", "--raw"}), &out, &err,
        60000, FloatAudio::noise(Rate, 2, 4));
    // Restored before any check, because a failing QVERIFY returns at once and would leave HOME
    // and the trace variable changed for the tests that follow.
    qputenv("HOME", dir_.path().toUtf8());
    qunsetenv("MIRELUNE_NOISE_TRACE");
    QVERIFY2(code == 0, err.constData());

    const QString path = QDir(home.path()).filePath("Hushwell.log");
    if (records == 0) {
        QVERIFY(!QFile::exists(path));
        return;
    }
    const QByteArray trace = readFile(path);
    QCOMPARE(qint64(trace.size()), TraceRecordBytes * records);
    // The first eight bytes must be this fixed header.
    QCOMPARE(trace.left(8), QByteArray::fromHex("ddccbbaa0c000200"));
    // Raw audio of the user's: readable by its owner only.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // No read or write bits for group or others.
    QCOMPARE(int(QFile::permissions(path) & others), 0);
    QVERIFY(QFile::permissions(path) & QFileDevice::WriteOwner);
}

QTEST_GUILESS_MAIN(TestHushwellFx)
#include "tst_hushwellfx.moc"
