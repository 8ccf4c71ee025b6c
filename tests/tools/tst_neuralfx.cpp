// ctest: PROPERTIES TIMEOUT 300
// The wind, pop and rustle units as a user's audio meets them: through the effect node's
// latency hiding in the mirelune-fx harness, with models made by the model tool.
#include "common/testmedia.h"
#include "common/testmodels.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <random>

namespace {

struct FxRun
{
    int code = -1;
    std::vector<float> output;
    QByteArray log;
};

FxRun runFx(const QString &unit, int rate, int channels, const QStringList &params,
            const QString &models, const std::vector<float> &input, bool raw = false,
            const QStringList &extra = {})
{
    QStringList args{"--unit", unit, "--rate", QString::number(rate), "--channels",
                     QString::number(channels)};
    for (const QString &p : params)
        args << "--param" << p;
    if (raw)
        args << "--raw";
    if (!models.isEmpty())
        args << "--models" << models;
    args << extra;
    const QByteArray in(reinterpret_cast<const char *>(input.data()),
                        int(input.size() * sizeof(float)));
    QByteArray out;
    FxRun r;
    r.code = TestMedia::run(qEnvironmentVariable("MIRELUNE_BUILD_DIR")
                                + "/tools/mirelune-fx/mirelune-fx",
                            args, &out, &r.log, 300000, in);
    r.output.resize(size_t(out.size()) / sizeof(float));
    std::memcpy(r.output.data(), out.constData(), r.output.size() * sizeof(float));
    return r;
}

// Mono pink noise at 44.1 kHz made by sox, as float32 samples.
std::vector<float> pinkNoise(double seconds)
{
    const QString path = TestMedia::make(
        QString("pink-44100-1-%1s.f32").arg(seconds), "sox",
        {"-n", "-r", "44100", "-c", "1", "-b", "32", "-e", "floating-point", "{out}", "synth",
         QString::number(seconds), "pinknoise", "gain", "-12"});
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    std::vector<float> x(size_t(bytes.size()) / sizeof(float));
    std::memcpy(x.data(), bytes.constData(), x.size() * sizeof(float));
    return x;
}

std::vector<float> noise(size_t samples, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-0.4f, 0.4f);
    std::vector<float> x(samples);
    for (float &v : x)
        v = dist(gen);
    return x;
}

// A number the harness reports on standard error, e.g. "L 16517" or "latency 0.37 s".
double reported(const QByteArray &log, const QByteArray &key)
{
    for (const QByteArray &line : log.split('\n'))
        if (line.startsWith(key + ' '))
            return line.mid(key.size() + 1).split(' ').value(0).toDouble();
    return -1;
}

double rms(const std::vector<float> &x, size_t from = 0, size_t step = 1)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < x.size(); i += step, ++n)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(std::max<size_t>(n, 1)));
}

} // namespace

class TestNeuralFx : public QObject
{
    Q_OBJECT

private slots:
    void strengthLaws_data();
    void strengthLaws();
    void strengthZeroIsExact_data();
    void strengthZeroIsExact();
    void rawOutputLeadsWithSilence();
    void stereoChannelsStayApart();
    void brokenModelsPassThrough_data();
    void brokenModelsPassThrough();
};

void TestNeuralFx::strengthLaws_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("strength");
    QTest::addColumn<double>("ratio");
    // The model answers 0.5 x input, so the output level shows the mix of each law.
    QTest::addRow("wind at 80 %% mixes 80 %% of the network") << "Gustwane" << 80 << 0.600;
    QTest::addRow("wind at 100 %% is the network alone") << "Gustwane" << 100 << 0.500;
    QTest::addRow("pops at 40 %% mix half (strength / 0.8)") << "Plosivex" << 40 << 0.750;
    QTest::addRow("pops at the default 80 %% are almost the first pass") << "Plosivex" << 80 << 0.500;
    QTest::addRow("pops at 100 %% are the second pass alone") << "Plosivex" << 100 << 0.250;
    QTest::addRow("rustle at 40 %% mixes 40 %%") << "Clothmute" << 40 << 0.800;
    QTest::addRow("rustle at the default 80 %% is almost the first pass") << "Clothmute" << 80 << 0.500;
    QTest::addRow("rustle at 100 %% is the second pass alone") << "Clothmute" << 100 << 0.250;
}

void TestNeuralFx::strengthLaws()
{
    QFETCH(QString, unit);
    QFETCH(int, strength);
    QFETCH(double, ratio);
    const std::vector<float> input = pinkNoise(1.5);
    QVERIFY(!input.empty());
    const FxRun r = runFx(unit, 44100, 1, {"0=1", QString("1=%1").arg(strength)},
                          TestModels::halfGain(), input);
    QVERIFY2(r.code == 0, r.log.constData());
    QCOMPARE(r.output.size(), input.size());
    const double db = 20 * std::log10(rms(r.output) / rms(input) / ratio);
    // The network is exact and 44.1 kHz needs no resampling: only the float rounding of
    // the mix remains.
    QVERIFY2(std::abs(db) < 0.01, qPrintable(QString("%1 dB off").arg(db)));
}

void TestNeuralFx::strengthZeroIsExact_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    // Each run measures its own latency, so the rounding to frames differs per run.
    QTest::addRow("wind, mono 22.05 kHz") << "Gustwane" << 22050 << 1;
    QTest::addRow("pops, stereo 44.1 kHz") << "Plosivex" << 44100 << 2;
    QTest::addRow("rustle, mono 48 kHz") << "Clothmute" << 48000 << 1;
    QTest::addRow("wind, stereo 48 kHz") << "Gustwane" << 48000 << 2;
}

// Switched on at strength 0 a unit outputs its input sample for sample, as long as it
// came in: the effect node drops exactly the unit's silent lead.
void TestNeuralFx::strengthZeroIsExact()
{
    QFETCH(QString, unit);
    QFETCH(int, rate);
    QFETCH(int, channels);
    const std::vector<float> input = noise(size_t(rate) * size_t(channels), 7);
    const FxRun r = runFx(unit, rate, channels, {"0=1", "1=0"}, TestModels::halfGain(), input);
    QVERIFY2(r.code == 0, r.log.constData());
    QCOMPARE(r.output.size(), input.size());
    size_t wrong = 0;
    for (size_t i = 0; i < input.size(); ++i)
        wrong += r.output[i] != input[i];
    QCOMPARE(wrong, size_t(0));
}

// The bare unit: the first L frames are silent and frame L is input frame 0. The pass
// time is given, not timed, so that L is the same on a loaded machine: 1.1 x 50 ms of
// headroom over one network block of 16384 / 44100 s.
void TestNeuralFx::rawOutputLeadsWithSilence()
{
    const std::vector<float> input = noise(48000, 3);
    const FxRun r = runFx("Clothmute", 48000, 1, {"0=1", "1=0"}, TestModels::halfGain(), input,
                          true, {"--pass-seconds", "0.05"});
    QVERIFY2(r.code == 0, r.log.constData());
    const qint64 lead = qint64(reported(r.log, "L"));
    QCOMPARE(lead, qint64(std::ceil((1.1 * 0.05 + 16384.0 / 44100) * 48000)));
    QCOMPARE(r.output.size(), input.size());
    for (qint64 k = 0; k < lead; ++k)
        QCOMPARE(r.output[size_t(k)], 0.0f);
    QCOMPARE(r.output[size_t(lead)], input[0]);
    QVERIFY(std::equal(r.output.begin() + lead, r.output.end(), input.begin()));
}

// Each channel is processed from its own input. The tone has exactly 64 periods per
// network block, so signed channel differences would sum to about 0 and let the silent
// right channel be processed as a copy of the left.
void TestNeuralFx::stereoChannelsStayApart()
{
    const int rate = 44100, frames = 2 * rate;
    std::vector<float> input(size_t(2 * frames), 0.0f);
    for (int i = 0; i < frames; ++i)
        input[size_t(2 * i)] = float(0.5 * std::sin(6.283185307179586 * i / 256.0));
    const FxRun r = runFx("Gustwane", rate, 2, {"0=1", "1=100"}, TestModels::halfGain(), input);
    QVERIFY2(r.code == 0, r.log.constData());
    QCOMPARE(r.output.size(), input.size());
    float rightPeak = 0;
    for (int i = 0; i < frames; ++i)
        rightPeak = std::max(rightPeak, std::fabs(r.output[size_t(2 * i + 1)]));
    QVERIFY2(rightPeak < std::pow(10.0, -120.0 / 20), qPrintable(QString::number(rightPeak)));
    QVERIFY(std::abs(rms(r.output, 0, 2) / rms(input, 0, 2) - 0.5) < 1e-3);
}

void TestNeuralFx::brokenModelsPassThrough_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("broken");
    QTest::addColumn<QString>("message");
    QTest::addRow("truncated weights") << "models-truncated" << "truncated" << "Exception: ";
    QTest::addRow("empty weights") << "models-empty" << "empty"
                                   << "Can't load gustwane/model.caffemodel\n";
}

// A unit whose network did not load says so, passes its input through and still
// reports a latency of about one network block.
void TestNeuralFx::brokenModelsPassThrough()
{
    QFETCH(QString, fixture);
    QFETCH(QString, broken);
    QFETCH(QString, message);
    const QString dir = TestModels::make(fixture, {"--broken", broken});
    const std::vector<float> input = noise(44100, 5);
    const FxRun r = runFx("Gustwane", 44100, 1, {"0=1", "1=100"}, dir, input);
    QVERIFY2(r.code == 0, r.log.constData());
    QVERIFY2(r.log.contains(message.toUtf8()), r.log.constData());
    QVERIFY2(r.log.contains("Can't load network by using the following files: \n"),
             r.log.constData());
    QCOMPARE(r.output.size(), input.size());
    QVERIFY(r.output == input);
    // Five passes that fail at once: one network block, 16384 / 44100 s.
    const double latency = reported(r.log, "latency");
    QVERIFY2(latency >= 0.3715 && latency < 0.45, r.log.constData());
}

QTEST_GUILESS_MAIN(TestNeuralFx)
#include "tst_neuralfx.moc"
