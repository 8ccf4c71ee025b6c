// ctest: PROPERTIES TIMEOUT 300
#include "common/floataudio.h"
#include "common/testmedia.h"

#include <QtTest>

#include <cmath>
#include <cstring>

// The leveller as the effect node runs it, through the unit harness on the command line.
namespace {

const int kRate = 44100;
const int kLead = 264600; // 1.5 windows of 4 s

QString harness()
{
    return qEnvironmentVariable("MIRELUNE_BUILD_DIR") + QStringLiteral("/tools/mirelune-fx/mirelune-fx");
}

QByteArray level(const QByteArray &input, int channels, const QStringList &extra, QByteArray *err)
{
    QStringList args{"--unit", "Gainsteady", "--rate", QString::number(kRate), "--channels",
                     QString::number(channels)};
    QByteArray out;
    const int code = TestMedia::run(harness(), args + extra, &out, err, 240000, input);
    return code == 0 ? out : QByteArray();
}

// 12 s of a 1 kHz tone at `rmsDb` dBFS RMS on both channels, raw float, made by ffmpeg
// (two expressions: an upmix from mono would lower the level by 3 dB).
QByteArray tone(double rmsDb)
{
    const double amplitude = std::pow(10.0, rmsDb / 20.0) * std::sqrt(2.0);
    const QString wave = QString("%1*sin(2*PI*1000*t)").arg(amplitude, 0, 'g', 9);
    const QString name = QString("sine-1000-%1-stereo-f32-%2dB.raw").arg(kRate).arg(rmsDb);
    const QString path = TestMedia::ffmpeg(
        name, {"-f", "lavfi", "-i", QString("aevalsrc=%1|%1:s=%2:d=12").arg(wave).arg(kRate),
               "-f", "f32le"});
    QFile f(path);
    return !path.isEmpty() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double rmsDb(const QByteArray &interleaved, int channels, int channel, int from, int to)
{
    const float *x = reinterpret_cast<const float *>(interleaved.constData());
    double sum = 0;
    for (int i = from; i < to; ++i)
        sum += double(x[i * channels + channel]) * x[i * channels + channel];
    return 10.0 * std::log10(sum / (to - from) + 1e-30);
}

} // namespace

class TestGainsteadyFx : public QObject
{
    Q_OBJECT

private slots:
    void rawOutputIsDelayedDry_data();
    void rawOutputIsDelayedDry();
    void nodeHidesTheDelay();
    void tonesReachTheTarget_data();
    void tonesReachTheTarget();
};

void TestGainsteadyFx::rawOutputIsDelayedDry_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::addRow("off") << QStringList{};
    QTest::addRow("on at strength 0") << QStringList{"--param", "0=1", "--param", "1=0"};
}

void TestGainsteadyFx::rawOutputIsDelayedDry()
{
    QFETCH(QStringList, params);
    const int frames = 8 * kRate;
    const QByteArray input = FloatAudio::noise(frames, 2, 5);
    QByteArray err;
    const QByteArray out = level(input, 2, params + QStringList{"--raw"}, &err);
    QVERIFY2(out.size() == input.size(), err.constData());
    const int leadBytes = kLead * 2 * int(sizeof(float));
    QVERIFY(out.left(leadBytes) == QByteArray(leadBytes, '\0'));
    QVERIFY(out.mid(leadBytes) == input.left(input.size() - leadBytes));
}

void TestGainsteadyFx::nodeHidesTheDelay()
{
    // Off through the effect node: the head drop and the silent tail give back the input.
    const QByteArray input = FloatAudio::noise(3 * kRate, 2, 6);
    QByteArray err;
    const QByteArray out = level(input, 2, {}, &err);
    QVERIFY2(out == input, err.constData());
}

void TestGainsteadyFx::tonesReachTheTarget_data()
{
    QTest::addColumn<double>("inputDb");
    QTest::addColumn<QString>("target");
    QTest::addColumn<double>("expectedDb");
    QTest::addRow("-35 dBFS") << -35.0 << "-12" << -20.0;
    QTest::addRow("-6 dBFS") << -6.0 << "-12" << -20.0;
    QTest::addRow("-25 dBFS, target -6") << -25.0 << "-6" << -14.0;
}

void TestGainsteadyFx::tonesReachTheTarget()
{
    QFETCH(double, inputDb);
    QFETCH(QString, target);
    QFETCH(double, expectedDb);
    const QByteArray input = tone(inputDb);
    QVERIFY(!input.isEmpty());
    QByteArray err;
    const QByteArray out = level(input, 2, {"--param", "0=1", "--param", "3=" + target}, &err);
    QVERIFY2(out.size() == input.size(), err.constData());
    // +-1 dB: the last windows also see the silence after the tone (see the unit test).
    for (int c = 0; c < 2; ++c) {
        const double db = rmsDb(out, 2, c, 6 * kRate, 12 * kRate);
        QVERIFY2(std::fabs(db - expectedDb) <= 1.0,
                 qPrintable(QString("%1 dBFS, expected %2").arg(db).arg(expectedDb)));
    }
}

QTEST_GUILESS_MAIN(TestGainsteadyFx)
#include "tst_gainsteadyfx.moc"
