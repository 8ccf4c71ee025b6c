// ctest: PROPERTIES TIMEOUT 900
// A minute of the neural echo unit rendering while another thread changes its options and
// band amounts and reads its meters, as its editor does; run under AddressSanitizer
// (every window copies the network's 16376-sample answer) and ThreadSanitizer by
// ./test.sh --sanitize address|thread.
#include "common/dspstagereference.h"
#include "common/echomeasures.h"
#include "common/floataudio.h"
#include "common/testmodels.h"
#include "effects/modeldirectory.h"
#include "effects/reverbaneai.h"
#include "effects/waveformpair.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <thread>

class TestReverbaneAiSoak : public QObject
{
    Q_OBJECT

private slots:
    void optionsChangeWhileRendering();
};

// At strength 100 the output is the DSP stage's whatever the network answers and whatever
// the band amounts, with mix type 2 or with the highs restored, so it must stay that, L
// frames late, for the whole minute while every network path runs.
void TestReverbaneAiSoak::optionsChangeWhileRendering()
{
    const QString dir = TestModels::identity();
    QVERIFY(!dir.isEmpty());
    ModelDirectory::set(dir);
    ReverbaneAI unit;
    ModelDirectory::set({});
    QVERIFY(unit.hasNetwork());
    const int rate = 44100, channels = 2, block = 256;
    unit.setFormat(FloatAudio::format(rate, channels));
    unit.setParameter(ParamOnOff, 1.0f, nullptr);
    unit.setParameter(ParamStrength, 100.0f, nullptr);
    const int64_t lead = unit.latencyFrames();

    const std::vector<float> source = EchoMeasures::noiseBursts(rate, channels, 60.0);
    std::vector<std::vector<float>> in, expected;
    for (int c = 0; c < channels; ++c) {
        in.push_back(EchoMeasures::channel(source, channels, c));
        expected.push_back(DspStageReference::run(in.back(), rate));
    }
    const int64_t total = int64_t(expected[0].size());

    std::atomic<bool> done{false};
    std::thread editor([&] {
        int i = 0;
        while (!done) {
            // Both options on, then mix type 2 off, then back; never both off, which
            // would leave the highs out.
            const uint8_t yes = 1, no = 0;
            if (i % 3 == 0) {
                unit.setProperty(PropHighMixType2, 0, 0, &yes, 1);
                unit.setProperty(PropEnableHighs, 0, 0, &no, 1);
            } else if (i % 3 == 1) {
                unit.setProperty(PropEnableHighs, 0, 0, &yes, 1);
            } else {
                unit.setProperty(PropHighMixType2, 0, 0, &no, 1);
            }
            unit.setParameter(ParamLow + i % 3, float((i * 37) % 101), nullptr);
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
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    std::vector<std::vector<float>> out(channels, std::vector<float>(block));
    std::vector<float *> inPtr(channels), outPtr{out[0].data(), out[1].data()};
    int64_t wrong = 0;
    double time = 0;
    for (int64_t pos = 0; pos + block <= total; pos += block) {
        for (int c = 0; c < channels; ++c)
            inPtr[c] = in[c].data() + pos;
        unit.render(inPtr, outPtr, time, block);
        time += block;
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < block; ++k) {
                const int64_t at = pos + k - lead;
                // Without mix type 2 the channel comes back as p + (x - p), p being the
                // low-passed mono: two roundings of samples below 2.
                wrong += !(std::fabs(out[c][k] - (at < 0 ? 0.0f : expected[c][at])) <= 1e-6f);
            }
    }
    done = true;
    editor.join();
    QCOMPARE(wrong, int64_t(0));
}

QTEST_GUILESS_MAIN(TestReverbaneAiSoak)
#include "tst_reverbaneaisoak.moc"
