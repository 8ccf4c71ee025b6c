// ctest: LIBS models
#include "effects/networkrunner.h"
#include "common/testmedia.h"
#include "common/testmodels.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <unistd.h>

namespace {

// Captures what a call writes to standard error (fd 2).
template<typename F>
QByteArray captureStderr(F f)
{
    std::fflush(stderr);
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const int saved = dup(2);
    dup2(fds[1], 2);
    close(fds[1]);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    QByteArray out;
    char buf[4096];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, int(got));
    close(fds[0]);
    return out;
}

void fillNoise(NetworkRunner &runner, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-0.9f, 0.9f);
    float *in = runner.input();
    for (int i = 0; i < NetworkRunner::kBlock; ++i)
        in[i] = dist(gen);
}

} // namespace

class TestNetworkRunner : public QObject
{
    Q_OBJECT

private slots:
    void waveformNetworksAnswerKnownGain_data();
    void waveformNetworksAnswerKnownGain();
    void echoNetworkAnswersShorter();
    void brokenModelsPassThrough_data();
    void brokenModelsPassThrough();
    void resourcesHoldShippedModels_data();
    void resourcesHoldShippedModels();
};

void TestNetworkRunner::waveformNetworksAnswerKnownGain_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addRow("wind network (dropout output)") << "gustwane";
    QTest::addRow("pop network (residual output)") << "plosivex";
    QTest::addRow("rustle network (dropout output)") << "clothmute";
}

// The known-answer models compute 0.5 x input through the residual path; every other
// path has zero weights, so the answer is exact over all 16384 samples.
void TestNetworkRunner::waveformNetworksAnswerKnownGain()
{
    QFETCH(QString, folder);
    const QString dir = TestModels::halfGain();
    QVERIFY(!dir.isEmpty());
    QByteArray err;
    std::unique_ptr<NetworkRunner> runner;
    err = captureStderr([&] { runner = std::make_unique<NetworkRunner>(folder, dir); });
    QVERIFY2(runner->hasNetwork(), err.constData());
    QCOMPARE(err, QByteArray());
    QCOMPARE(runner->layerCount(), 58);

    fillNoise(*runner, 5);
    std::vector<float> out(NetworkRunner::kBlock, 7.0f);
    QVERIFY(runner->runNetwork(runner->inputBlob(), out));
    const float *in = runner->input();
    int wrong = 0;
    for (int i = 0; i < NetworkRunner::kBlock; ++i)
        wrong += out[i] != 0.5f * in[i];
    QCOMPARE(wrong, 0);
}

// The echo network answers 16376 samples, 4 fewer at each end: the rest of a
// 16384-sample vector is left alone, and the central 8192 carry 0.5 x input[k + 4].
void TestNetworkRunner::echoNetworkAnswersShorter()
{
    const QString dir = TestModels::halfGain();
    QVERIFY(!dir.isEmpty());
    NetworkRunner runner("reverbane_ai", dir);
    QVERIFY(runner.hasNetwork());
    QCOMPARE(runner.layerCount(), 106);

    fillNoise(runner, 9);
    std::vector<float> out(NetworkRunner::kBlock, 7.0f);
    QVERIFY(runner.runNetwork(runner.inputBlob(), out));
    const float *in = runner.input();
    for (int k = 16376; k < NetworkRunner::kBlock; ++k)
        QCOMPARE(out[k], 7.0f);
    double worst = 0;
    for (int k = 4092; k < 4092 + 8192; ++k)
        worst = std::max(worst, std::abs(double(out[k]) - 0.5 * in[k + 4]));
    // Carried through batch normalisation and a 1 / 1.2 weight in float: a few ulps.
    QVERIFY2(worst < 1e-6, qPrintable(QString::number(worst)));
    QCOMPARE(out[0], 0.0f);
    QCOMPARE(out[16375], 0.0f);
}

void TestNetworkRunner::brokenModelsPassThrough_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("messages");
    const QString failed = "Can't load network by using the following files: \n";
    QTest::addRow("a truncated weights file makes the reader throw")
        << "models-truncated" << QStringList{"--broken", "truncated"}
        << QStringList{"Exception: ", failed};
    QTest::addRow("an empty weights file counts as not loaded")
        << "models-empty" << QStringList{"--broken", "empty"}
        << QStringList{"Can't load gustwane/model.caffemodel\n", failed};
    QTest::addRow("a missing folder reports both files")
        << "" << QStringList{}
        << QStringList{"Can't load gustwane/model.prototxt\n",
                       "Can't load gustwane/model.caffemodel\n", failed};
}

void TestNetworkRunner::brokenModelsPassThrough()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, options);
    QFETCH(QStringList, messages);
    const QString dir = fixture.isEmpty() ? TestMedia::dir() + "/no-such-models"
                                          : TestModels::make(fixture, options);
    QVERIFY(!dir.isEmpty());
    std::unique_ptr<NetworkRunner> runner;
    const QByteArray err = captureStderr([&] {
        runner = std::make_unique<NetworkRunner>("gustwane", dir);
    });
    for (const QString &m : messages)
        QVERIFY2(err.contains(m.toUtf8()), err.constData());
    QVERIFY(!runner->hasNetwork());
    QCOMPARE(runner->layerCount(), 0);

    fillNoise(*runner, 2);
    std::vector<float> out(NetworkRunner::kBlock, 7.0f);
    QByteArray passErr = captureStderr([&] { QVERIFY(!runner->runNetwork(runner->inputBlob(), out)); });
    QCOMPARE(passErr, QByteArray());
    QVERIFY(std::equal(out.begin(), out.end(), runner->input()));
    // No network: the timed passes are copies.
    QVERIFY(runner->timePasses(out) < 0.05);
}

void TestNetworkRunner::resourcesHoldShippedModels_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("layers");
    QTest::addColumn<bool>("trained");
    QTest::addRow("wind network carries trained weights") << "gustwane" << 58 << true;
    QTest::addRow("pop network carries trained weights") << "plosivex" << 58 << true;
    QTest::addRow("rustle network carries trained weights") << "clothmute" << 58 << true;
    QTest::addRow("echo network is the identity until trained") << "reverbane_ai" << 106 << false;
}

// The resources hold the trained networks where resources/models has their weights, and
// identity models otherwise, so that an untrained effect passes audio through.
void TestNetworkRunner::resourcesHoldShippedModels()
{
    QFETCH(QString, folder);
    QFETCH(int, layers);
    QFETCH(bool, trained);
    NetworkRunner runner(folder);
    QVERIFY(runner.hasNetwork());
    QCOMPARE(runner.layerCount(), layers);
    const bool echo = folder == "reverbane_ai";
    // The answers that the network proper computes, and the input sample each belongs to.
    const int first = echo ? 4092 : 2048, last = echo ? 4092 + 8192 : 2048 + 12288;
    const int shift = echo ? 4 : 0;
    std::vector<float> out(NetworkRunner::kBlock, 7.0f);
    auto worstDifference = [&](int from, int to) {
        const float *in = runner.input();
        double worst = 0;
        for (int k = from; k < to; ++k)
            worst = std::max(worst, std::abs(double(out[k]) - in[k + shift]));
        return worst;
    };

    fillNoise(runner, 4);
    if (folder == "plosivex" && trained) {
        // Steady noise is no pop: what the pop network acts on is a low burst that
        // starts under quieter sound.
        float *in = runner.input();
        for (int k = 0; k < NetworkRunner::kBlock; ++k) {
            const double t = (k - 8000) / 44100.0;
            const double burst = t < 0 ? 0.0
                                       : 0.8 * std::sin(2 * M_PI * 60.0 * t)
                                             * std::min(1.0, t / 0.002) * std::exp(-t / 0.02);
            in[k] = float(0.05 * in[k] + burst);
        }
    }
    QVERIFY(runner.runNetwork(runner.inputBlob(), out));
    if (!trained) {
        // The waveform networks are exact over the whole block; the echo network passes
        // the input through its batch normalisations, within rounding.
        const double worst = echo ? worstDifference(first, last)
                                  : worstDifference(0, NetworkRunner::kBlock);
        QVERIFY2(worst <= (echo ? 1e-6 : 0.0), qPrintable(QString::number(worst)));
        return;
    }
    // Loud noise (a burst for the pop network) is what the trained networks act on: the
    // answer is no longer the input.
    const double changed = worstDifference(first, last);
    QVERIFY2(changed > 0.01, qPrintable(QString::number(changed)));

    // Two steady tones are clean input: kept at an SI-SDR of at least 20 dB, the
    // networks' own bar for clean material.
    float *in = runner.input();
    for (int k = 0; k < NetworkRunner::kBlock; ++k)
        in[k] = float(0.3 * std::sin(2 * M_PI * 440.0 * k / 44100.0)
                      + 0.2 * std::sin(2 * M_PI * 1500.0 * k / 44100.0));
    QVERIFY(runner.runNetwork(runner.inputBlob(), out));
    double dot = 0, ref = 0;
    for (int k = first; k < last; ++k) {
        dot += double(out[k]) * in[k + shift];
        ref += double(in[k + shift]) * in[k + shift];
    }
    double signal = 0, error = 0;
    for (int k = first; k < last; ++k) {
        const double target = dot / ref * in[k + shift];
        signal += target * target;
        error += (out[k] - target) * (out[k] - target);
    }
    const double sisdr = 10 * std::log10(signal / error);
    QVERIFY2(sisdr >= 20.0, qPrintable(QString::number(sisdr)));

    // No biases: digital silence gives digital silence.
    std::fill(in, in + NetworkRunner::kBlock, 0.0f);
    QVERIFY(runner.runNetwork(runner.inputBlob(), out));
    double peak = 0;
    for (int k = first; k < last; ++k)
        peak = std::max(peak, std::abs(double(out[k])));
    QCOMPARE(peak, 0.0);
}

QTEST_GUILESS_MAIN(TestNetworkRunner)
#include "tst_networkrunner.moc"
