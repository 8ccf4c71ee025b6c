// ctest: PROPERTIES TIMEOUT 300
// A minute of rendering while another thread changes parameters and reads the meters,
// as the editors do; run under ThreadSanitizer by ./test.sh --sanitize thread.
#include "common/floataudio.h"
#include "common/testmodels.h"
#include "effects/gustwane.h"
#include "effects/modeldirectory.h"
#include "effects/waveformpair.h"

#include <QtTest>

#include <atomic>
#include <thread>

class TestNeuralSoak : public QObject
{
    Q_OBJECT

private slots:
    void parametersChangeWhileRendering();
};

// Without a network each block passes through, so at 44.1 kHz every strength gives the
// input back exactly: the output must stay the input, L frames late, for the whole minute.
void TestNeuralSoak::parametersChangeWhileRendering()
{
    const QString dir = TestModels::make("models-empty", {"--broken", "empty"});
    QVERIFY(!dir.isEmpty());
    ModelDirectory::set(dir);
    Gustwane unit;
    ModelDirectory::set({});
    const int rate = 44100, channels = 2, block = 256;
    unit.setFormat(FloatAudio::format(rate, channels));
    unit.setParameter(ParamOnOff, 1.0f, nullptr);
    const int64_t lead = unit.latencyFrames();

    std::atomic<bool> done{false};
    std::thread editor([&] {
        int i = 0;
        while (!done) {
            unit.setParameter(ParamStrength, float(i % 101), nullptr);
            unit.setParameter(ParamOnOff, i % 7 == 0 ? 0.0f : 1.0f, nullptr);
            double level = 0, peak = -57.0;
            unit.getProperty(PropertyFamilyA.level, 0, 0, &level);
            unit.setProperty(PropertyFamilyA.peakLevel, 0, 0, &peak, sizeof peak);
            int step = (i % 3) * 512;
            unit.setProperty(PropertyFamilyA.waveformStep, 0, 0, &step, sizeof step);
            WaveformPair *pair = nullptr;
            unit.getProperty(PropertyFamilyA.waveforms, 0, 0, &pair);
            delete pair;
            uint8_t slow = 0;
            unit.getProperty(PropTooSlow, 0, 0, &slow);
            ++i;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    // A deterministic, distinct signal per channel and frame.
    auto sample = [](int64_t frame, int c) {
        return float(((frame * 7919 + c * 104729) % 20011) / 20011.0 - 0.5);
    };
    const int64_t total = int64_t(60) * rate + lead;
    std::vector<std::vector<float>> in(channels, std::vector<float>(block));
    std::vector<std::vector<float>> out(channels, std::vector<float>(block));
    std::vector<float *> inPtr{in[0].data(), in[1].data()}, outPtr{out[0].data(), out[1].data()};
    int64_t wrong = 0;
    double time = 0;
    for (int64_t pos = 0; pos < total; pos += block) {
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < block; ++k)
                in[c][k] = sample(pos + k, c);
        unit.render(inPtr, outPtr, time, block);
        time += block;
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < block; ++k) {
                const int64_t source = pos + k - lead;
                wrong += out[c][k] != (source < 0 ? 0.0f : sample(source, c));
            }
    }
    done = true;
    editor.join();
    QCOMPARE(wrong, int64_t(0));
}

QTEST_GUILESS_MAIN(TestNeuralSoak)
#include "tst_neuralsoak.moc"
