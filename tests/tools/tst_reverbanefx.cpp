// ctest: PROPERTIES TIMEOUT 300
#include "common/echomeasures.h"
#include "common/reverbspeech.h"
#include "common/testmedia.h"

#include <QtTest>

#include <cmath>

using namespace EchoMeasures;

namespace {

constexpr int kLatency = 10240;

QString harness()
{
    return qEnvironmentVariable("MIRELUNE_BUILD_DIR") + QStringLiteral("/tools/mirelune-fx/mirelune-fx");
}

// Runs the echo unit in the harness over interleaved `input`; empty when the run failed
// (the reason goes to the test log). `err` receives the harness's report.
std::vector<float> runFx(int rate, int channels, const QStringList &extra,
                         const std::vector<float> &input, QByteArray *err = nullptr)
{
    QByteArray out, log;
    const QStringList args = QStringList{"--unit", "Reverbane", "--rate", QString::number(rate),
                                         "--channels", QString::number(channels)} + extra;
    const QByteArray in(reinterpret_cast<const char *>(input.data()),
                        int(input.size() * sizeof(float)));
    const int code = TestMedia::run(harness(), args, &out, &log, 240000, in);
    if (err)
        *err = log;
    if (code != 0) {
        qWarning().noquote() << "mirelune-fx" << args.join(' ') << "failed:" << log;
        return {};
    }
    const float *p = reinterpret_cast<const float *>(out.constData());
    return std::vector<float>(p, p + out.size() / int(sizeof(float)));
}

} // namespace

class TestReverbaneFx : public QObject
{
    Q_OBJECT

private slots:
    void rawOffIsSilenceThenInput_data();
    void rawOffIsSilenceThenInput();
    void strengthZeroIsTheInput();
    void switchingOffKeepsTime();
    void reverberantSpeech();
};

void TestReverbaneFx::rawOffIsSilenceThenInput_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("48 kHz stereo") << 48000 << 2;
    QTest::newRow("32 kHz mono") << 32000 << 1;
    QTest::newRow("96 kHz stereo") << 96000 << 2;
}

void TestReverbaneFx::rawOffIsSilenceThenInput()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    const std::vector<float> in = noiseBursts(rate, channels, 3.0);
    QByteArray err;
    const std::vector<float> out = runFx(rate, channels, {"--raw"}, in, &err);
    // A ring message on standard output would have lengthened the stream.
    QCOMPARE(out.size(), in.size());
    QVERIFY2(err.contains("L 10240\n"), err.constData());
    const size_t lead = size_t(kLatency) * channels;
    for (size_t i = 0; i < lead; ++i)
        QCOMPARE(out[i], 0.0f);
    for (size_t i = lead; i < out.size(); ++i)
        QCOMPARE(out[i], in[i - lead]);
}

void TestReverbaneFx::strengthZeroIsTheInput()
{
    // Through the effect node, which hides the latency: the output lines up with the input.
    const int rate = 44100;
    const std::vector<float> in = noiseBursts(rate, 2, 3.0);
    const std::vector<float> out = runFx(rate, 2, {"--param", "0=1", "--param", "1=0"}, in);
    QCOMPARE(out.size(), in.size());
    for (int c = 0; c < 2; ++c) {
        const std::vector<float> a = channel(in, 2, c), b = channel(out, 2, c);
        // All expander gains are 1; the bands add up to the input up to float rounding.
        const double db = residualDb(a, b, 0, 0, a.size());
        QVERIFY2(db < -80.0, qPrintable(QString::number(db)));
    }
}

void TestReverbaneFx::switchingOffKeepsTime()
{
    const int rate = 44100;
    const std::vector<float> in = noiseBursts(rate, 1, 8.0);
    const std::vector<float> out = runFx(
        rate, 1, {"--raw", "--param", "0=1", "--param-at", QString("%1:0=0").arg(5 * rate)}, in);
    QCOMPARE(out.size(), in.size());
    // Processed before the switch and dry after it, both in line with the input.
    QCOMPARE(bestLag(in, out, kLatency, 3 * rate, 4 * rate, 300), 0);
    QCOMPARE(bestLag(in, out, kLatency, 6 * rate, 7 * rate, 300), 0);
    QVERIFY(residualDb(in, out, kLatency, 3 * rate, 4 * rate) > -40.0);
    QVERIFY(residualDb(in, out, kLatency, 6 * rate, 7 * rate) < -200.0);
}

void TestReverbaneFx::reverberantSpeech()
{
    std::vector<float> direct, in;
    QVERIFY(ReverbSpeech::make(&direct, &in));
    // Strength 80 (the default) through the effect node: no delay to allow for.
    const std::vector<float> out = runFx(44100, 1, {"--param", "0=1"}, in);
    QCOMPARE(out.size(), in.size());
    // Measured: about -13 dB in the gaps and -0.2 dB at the onsets.
    const ReverbSpeech::Effect effect = ReverbSpeech::measure(direct, in, out, 0);
    QVERIFY2(effect.gaps >= 5, qPrintable(QString::number(effect.gaps)));
    QVERIFY2(effect.gapDb <= -6.0, qPrintable(QString::number(effect.gapDb)));
    QVERIFY2(std::abs(effect.onsetDb) < 1.0, qPrintable(QString::number(effect.onsetDb)));
}

QTEST_GUILESS_MAIN(TestReverbaneFx)
#include "tst_reverbanefx.moc"
