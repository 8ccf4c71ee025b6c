// ctest: LIBS effects
// ctest: PROPERTIES TIMEOUT 300
// The neural echo unit as a user's audio meets it: through the mirelune-fx harness, with
// echo models made by the model tool (an identity-like one and an all-zero one).
#include "common/dspstagereference.h"
#include "common/echomeasures.h"
#include "common/testmedia.h"
#include "common/testmodels.h"

#include <QtTest>

#include <cmath>
#include <cstring>

using namespace EchoMeasures;

namespace {

struct FxRun
{
    int code = -1;
    std::vector<float> output;
    QByteArray log;
};

FxRun runFx(int rate, int channels, const QStringList &extra, const QString &models,
            const std::vector<float> &input)
{
    QStringList args{"--unit", "ReverbaneAI", "--rate", QString::number(rate), "--channels",
                     QString::number(channels), "--models", models};
    args += extra;
    const QByteArray in(reinterpret_cast<const char *>(input.data()),
                        int(input.size() * sizeof(float)));
    QByteArray out;
    FxRun r;
    r.code = TestMedia::run(qEnvironmentVariable("MIRELUNE_BUILD_DIR")
                                + "/tools/mirelune-fx/mirelune-fx",
                            args, &out, &r.log, 240000, in);
    r.output.resize(size_t(out.size()) / sizeof(float));
    std::memcpy(r.output.data(), out.constData(), r.output.size() * sizeof(float));
    return r;
}

// The silent lead the harness reports ("L 16517").
size_t reportedLead(const QByteArray &log)
{
    for (const QByteArray &line : log.split('\n'))
        if (line.startsWith("L "))
            return size_t(line.mid(2).toLongLong());
    return 0;
}

std::vector<float> tone(double frequency, int rate, double seconds)
{
    std::vector<float> x(size_t(seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(0.5 * std::sin(6.283185307179586 * frequency * double(i) / rate));
    return x;
}

double rmsDb(const std::vector<float> &x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return 10 * std::log10(sum / double(to - from) + 1e-300);
}

// Every channel of `in` through the DSP stage alone, interleaved again.
std::vector<float> dspStage(const std::vector<float> &in, int rate, int channels)
{
    std::vector<std::vector<float>> planes;
    for (int c = 0; c < channels; ++c)
        planes.push_back(DspStageReference::run(channel(in, channels, c), rate));
    std::vector<float> out(planes[0].size() * size_t(channels));
    for (size_t i = 0; i < planes[0].size(); ++i)
        for (int c = 0; c < channels; ++c)
            out[i * size_t(channels) + size_t(c)] = planes[size_t(c)][i];
    return out;
}

} // namespace

class TestReverbaneAiFx : public QObject
{
    Q_OBJECT

private slots:
    void fullStrengthIsTheDspStage_data();
    void fullStrengthIsTheDspStage();
    void halfStrengthIsTheNetworkInStep_data();
    void halfStrengthIsTheNetworkInStep();
    void highsFollowTheOptions_data();
    void highsFollowTheOptions();
    void offIsTheInputDelayedByTheLead_data();
    void offIsTheInputDelayedByTheLead();
};

void TestReverbaneAiFx::fullStrengthIsTheDspStage_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("models");
    QTest::addRow("44.1 kHz stereo, identity model") << 44100 << 2 << TestModels::identity();
    QTest::addRow("44.1 kHz stereo, all-zero model") << 44100 << 2 << TestModels::zero();
    // The lead must also cover the 2048 samples the DSP stage collects per block: at
    // 8 kHz, with passes that take no time (no network at all), a lead short of it
    // stalls renders on the worker for their 10 s time-out.
    QTest::addRow("8 kHz mono, no network")
        << 8000 << 1 << TestModels::make("models-empty", {"--broken", "empty"});
    // Above 48 kHz the engine leaves the band from 16 kHz up alone.
    QTest::addRow("96 kHz stereo, all-zero model") << 96000 << 2 << TestModels::zero();
}

// At strength 100 every channel is its DSP stage's output whatever the network answers,
// after L silent frames.
void TestReverbaneAiFx::fullStrengthIsTheDspStage()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QString, models);
    QVERIFY(!models.isEmpty());
    const std::vector<float> in = noiseBursts(rate, channels, 4.0);
    const FxRun r = runFx(rate, channels, {"--raw", "--param", "0=1", "--param", "1=100"},
                          models, in);
    QVERIFY2(r.code == 0, r.log.constData());
    QVERIFY2(!r.log.contains("too-slow 1"), r.log.constData());
    QCOMPARE(r.output.size(), in.size());
    const size_t lead = reportedLead(r.log) * size_t(channels);
    // A loaded machine (or a sanitizer) measures slow passes and a long lead: some of the
    // signal must remain.
    QVERIFY2(lead > 0 && lead + size_t(rate / 10 * channels) <= in.size(), r.log.constData());
    for (size_t i = 0; i < lead; ++i)
        QCOMPARE(r.output[i], 0.0f);
    const std::vector<float> expected = dspStage(in, rate, channels);
    QVERIFY(r.output.size() - lead <= expected.size());
    size_t wrong = 0;
    for (size_t i = lead; i < r.output.size(); ++i)
        wrong += r.output[i] != expected[i - lead];
    QCOMPARE(wrong, size_t(0));
}

void TestReverbaneAiFx::halfStrengthIsTheNetworkInStep_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("limitDb");
    // No resampling: only the identity model's float rounding separates the two.
    QTest::addRow("32 kHz stereo") << 32000 << 2 << -120.0;
    // The network's side lacks what the noise holds above 16 kHz, about 14 dB below it.
    QTest::addRow("48 kHz mono") << 48000 << 1 << -10.0;
}

// At strength 50 the output is the network's answer alone, for every channel that of the
// mono mix. The echo network answers 8 samples fewer than it is given, centred: placed in
// step with its input, the identity model gives back the DSP stage's mix with no lag.
void TestReverbaneAiFx::halfStrengthIsTheNetworkInStep()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, limitDb);
    const std::vector<float> in = noiseBursts(rate, channels, 3.0);
    const FxRun r = runFx(rate, channels, {"--param", "0=1", "--param", "1=50"},
                          TestModels::identity(), in);
    QVERIFY2(r.code == 0, r.log.constData());
    QCOMPARE(r.output.size(), in.size());
    const std::vector<float> stage = dspStage(in, rate, channels);
    std::vector<float> mix(stage.size() / size_t(channels), 0.0f);
    for (size_t i = 0; i < mix.size(); ++i)
        for (int c = 0; c < channels; ++c)
            mix[i] += stage[i * size_t(channels) + size_t(c)] / float(channels);
    const size_t from = size_t(rate), to = size_t(2.5 * rate);
    for (int c = 0; c < channels; ++c) {
        const std::vector<float> got = channel(r.output, channels, c);
        QCOMPARE(bestLag(mix, got, 0, from, to, 16), 0);
        const double db = residualDb(mix, got, 0, from, to);
        qInfo("residual %.1f dB", db);
        QVERIFY2(db < limitDb, qPrintable(QString("residual %1 dB").arg(db)));
    }
}

void TestReverbaneAiFx::highsFollowTheOptions_data()
{
    QTest::addColumn<int>("mixType2");
    QTest::addColumn<int>("enableHighs");
    QTest::addColumn<double>("expectedDb");
    // At the default strength 80 the mix weight of the reference is 2 x 0.8 - 1 = 0.6.
    QTest::addRow("mix type 2 weighs the channel itself") << 1 << 1 << 20 * std::log10(0.6);
    QTest::addRow("without mix type 2 the highs are restored") << 0 << 1 << 0.0;
    QTest::addRow("without mix type 2 or highs they are gone") << 0 << 0 << -300.0;
}

// An 18 kHz tone lies above what the network at 32 kHz can carry.
void TestReverbaneAiFx::highsFollowTheOptions()
{
    QFETCH(int, mixType2);
    QFETCH(int, enableHighs);
    QFETCH(double, expectedDb);
    const int rate = 44100;
    const std::vector<float> in = tone(18000, rate, 2.5);
    const FxRun r = runFx(rate, 1,
                          {"--param", "0=1", "--property", QString("65005=%1").arg(mixType2),
                           "--property", QString("65004=%1").arg(enableHighs)},
                          TestModels::identity(), in);
    QVERIFY2(r.code == 0, r.log.constData());
    QCOMPARE(r.output.size(), in.size());
    // After the engine's attack: a steady tone passes the DSP stage unchanged.
    const size_t from = size_t(rate), to = 2 * size_t(rate);
    const double db = rmsDb(r.output, from, to) - rmsDb(in, from, to);
    if (expectedDb < -200) {
        // The resampler's stop band and float rounding leave next to nothing.
        QVERIFY2(db < -100.0, qPrintable(QString("%1 dB").arg(db)));
    } else {
        // The restored highs are the channel minus its low-passed mono: exact up to
        // rounding.
        QVERIFY2(std::abs(db - expectedDb) < 0.05, qPrintable(QString("%1 dB").arg(db)));
    }
}

void TestReverbaneAiFx::offIsTheInputDelayedByTheLead_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addRow("44.1 kHz stereo") << 44100 << 2;
    QTest::addRow("8 kHz mono") << 8000 << 1;
    QTest::addRow("48 kHz mono") << 48000 << 1;
}

// Switched off, the DSP stage passes its dry blocks at the engine's delay and the worker
// passes its windows: the output is the input, sample for sample, after L silent frames.
void TestReverbaneAiFx::offIsTheInputDelayedByTheLead()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    const std::vector<float> in = noiseBursts(rate, channels, 4.0);
    const FxRun r = runFx(rate, channels, {"--raw"}, TestModels::identity(), in);
    QVERIFY2(r.code == 0, r.log.constData());
    QCOMPARE(r.output.size(), in.size());
    const size_t lead = reportedLead(r.log) * size_t(channels);
    // A loaded machine (or a sanitizer) measures slow passes and a long lead: some of the
    // signal must remain.
    QVERIFY2(lead > 0 && lead + size_t(rate / 10 * channels) <= in.size(), r.log.constData());
    for (size_t i = 0; i < lead; ++i)
        QCOMPARE(r.output[i], 0.0f);
    size_t wrong = 0;
    for (size_t i = lead; i < r.output.size(); ++i)
        wrong += r.output[i] != in[i - lead];
    QCOMPARE(wrong, size_t(0));
}

QTEST_GUILESS_MAIN(TestReverbaneAiFx)
#include "tst_reverbaneaifx.moc"
