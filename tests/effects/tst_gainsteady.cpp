// ctest: PROPERTIES TIMEOUT 300
#include "common/floataudio.h"
#include "common/holdback.h"
#include "effects/gainsteady.h"
#include "effects/waveformpair.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace {

using Signal = std::vector<std::vector<float>>; // one vector per channel

// Renders the whole signal followed by `tail` silent frames in blocks of 256 frames,
// as the effect node does; returns the raw output, silent lead included.
Signal renderAll(Gainsteady &unit, const Signal &in, int64_t tail)
{
    const size_t channels = in.size();
    const int64_t n = int64_t(in[0].size());
    const int64_t total = n + tail;
    Signal out(channels, std::vector<float>(size_t(total), 0.0f));
    std::vector<std::vector<float>> inPlanes(channels, std::vector<float>(256));
    std::vector<std::vector<float>> outPlanes(channels, std::vector<float>(256));
    std::vector<float *> inputs, outputs;
    for (size_t c = 0; c < channels; ++c) {
        inputs.push_back(inPlanes[c].data());
        outputs.push_back(outPlanes[c].data());
    }
    double time = 0;
    for (int64_t pos = 0; pos < total; pos += 256) {
        const unsigned frames = unsigned(std::min<int64_t>(256, total - pos));
        for (size_t c = 0; c < channels; ++c)
            for (unsigned k = 0; k < frames; ++k)
                inPlanes[c][k] = pos + k < n ? in[c][size_t(pos + k)] : 0.0f;
        unit.render(inputs, outputs, time, frames);
        time += frames;
        for (size_t c = 0; c < channels; ++c)
            std::copy(outPlanes[c].begin(), outPlanes[c].begin() + frames,
                      out[c].begin() + pos);
    }
    return out;
}

// Output aligned with the input: the raw output without its lead, as long as the input.
Signal renderAligned(Gainsteady &unit, const Signal &in, int64_t lead)
{
    Signal raw = renderAll(unit, in, lead);
    for (std::vector<float> &ch : raw)
        ch.erase(ch.begin(), ch.begin() + lead);
    return raw;
}

std::unique_ptr<Gainsteady> makeUnit(int rate, int channels, bool on, float strength,
                                      float target = -12.0f)
{
    auto unit = std::make_unique<Gainsteady>();
    unit->setFormat(FloatAudio::format(rate, channels));
    unit->setParameter(ParamOnOff, on ? 1.0f : 0.0f, nullptr);
    unit->setParameter(ParamStrength, strength, nullptr);
    unit->setParameter(ParamOutputGain, target, nullptr);
    return unit;
}

Signal sine(int rate, int channels, double seconds, double freq, double rmsDb)
{
    const size_t n = size_t(seconds * rate);
    const double a = std::pow(10.0, rmsDb / 20.0) * std::sqrt(2.0);
    Signal x(channels, std::vector<float>(n));
    for (size_t i = 0; i < n; ++i) {
        const float v = float(a * std::sin(2.0 * M_PI * freq * double(i) / rate));
        for (int c = 0; c < channels; ++c)
            x[c][i] = v;
    }
    return x;
}

// A 200 Hz carrier of five equal cosine harmonics (crest 10 dB) whose amplitude jumps
// to a random value between -30 and -6 dB every 100 ms: loud enough after levelling to
// keep the limiter working, and changing fast enough to move its reduction all the time.
Signal jumpyCarrier(int rate, double seconds, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> db(-30.0, -6.0);
    const size_t n = size_t(seconds * rate);
    const size_t step = size_t(rate / 10);
    Signal x(2, std::vector<float>(n));
    double amplitude = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i % step == 0)
            amplitude = std::pow(10.0, db(rng) / 20.0) / 5.0;
        double v = 0;
        for (int h = 1; h <= 5; ++h)
            v += std::cos(2.0 * M_PI * 200.0 * h * double(i) / rate);
        x[0][i] = float(amplitude * v);
        x[1][i] = float(0.7 * amplitude * v);
    }
    return x;
}

double rmsDb(const std::vector<float> &x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return 10.0 * std::log10(sum / double(to - from) + 1e-30);
}

// Makes the limiter slow: every step takes longer than the audio it delivers.
class SlowGainsteady : public Gainsteady
{
public:
    ~SlowGainsteady() override { stopThreads(); }

protected:
    void limiterStep(int samples) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(60)); // 2048 frames: 46 ms
        Gainsteady::limiterStep(samples);
    }
};

// Stalls the limiter at the first step that delivers output (the first four hold only
// the limiter's own delay) until a render has given up waiting for it (nothing else can
// raise the busy flag while no output exists), or for `stallMs` when that is set.
class StallingGainsteady : public Gainsteady
{
public:
    explicit StallingGainsteady(int stallMs = 100000) : stallMs_(stallMs) {}
    ~StallingGainsteady() override { stopThreads(); }

protected:
    void limiterStep(int samples) override
    {
        if (++steps_ == 5)
            holdBack(this, stallMs_);
        Gainsteady::limiterStep(samples);
    }

private:
    const int stallMs_;
    int steps_ = 0;
};

} // namespace

class TestGainsteady : public QObject
{
    Q_OBJECT

private slots:
    void properties();
    void waveformsLineUpAcrossTheLead();
    void latency_data();
    void latency();
    void dryPathIsDelayedExactly_data();
    void dryPathIsDelayedExactly();
    void resetKeepsTheDelay();
    void steadyTonesReachTheTarget_data();
    void steadyTonesReachTheTarget();
    void limiterGainHasNoSteps();
    void oddFrameRateHasNoClicks();
    void strengthMixesLinearly();
    void outOfRangeParametersStayFinite();
    void busyFlagFollowsSlowReads();
    void lateReadKeepsTheDelay();
    void stallWithoutPlayerLosesNothing();
};

void TestGainsteady::properties()
{
    Gainsteady unit;
    QCOMPARE(unit.name(), QString("Gainsteady"));
    QCOMPARE(unit.getParameter(ParamOnOff), 0.0f);
    QCOMPARE(unit.getParameter(ParamStrength), 80.0f);
    QCOMPARE(unit.getParameter(ParamOutputGain), -12.0f);
    unit.setFormat(FloatAudio::format(48000, 2));

    int size = 0;
    bool writable = true;
    QCOMPARE(unit.getPropertyInfo(PropertyFamilyA.waveformCapacity, 0, 0, size, writable), 0);
    QCOMPARE(size, 4);
    QVERIFY(!writable);
    int capacity = 0;
    unit.getProperty(PropertyFamilyA.waveformCapacity, 0, 0, &capacity);
    QCOMPARE(capacity, 10 * 48000);

    // Listed but never answered.
    size = 0;
    writable = true;
    unit.getPropertyInfo(64009, 0, 0, size, writable);
    QCOMPARE(size, 4);
    QVERIFY(!writable);
    int untouched = 12345;
    unit.getProperty(64009, 0, 0, &untouched);
    QCOMPARE(untouched, 12345);

    uint8_t flag = 9;
    unit.getProperty(PropTooSlow, 0, 0, &flag);
    QCOMPARE(int(flag), 0);
    flag = 9;
    unit.getProperty(PropSpareFlag, 0, 0, &flag);
    QCOMPARE(int(flag), 0);
    WaveformPair *pair = reinterpret_cast<WaveformPair *>(1);
    unit.getProperty(PropertyFamilyA.waveforms, 0, 0, &pair);
    QVERIFY(pair == nullptr);
}

void TestGainsteady::waveformsLineUpAcrossTheLead()
{
    // Off, the output is the dry input 1.5 W late; the before/after display must show
    // the same moment on both sides, so the two mono mixes are equal sample for sample.
    const int rate = 16000;
    auto unit = makeUnit(rate, 2, false, 80.0f);
    renderAll(*unit, jumpyCarrier(rate, 9.0, 9), 0);
    WaveformPair *pair = nullptr;
    unit->getProperty(PropertyFamilyA.waveforms, 0, 0, &pair);
    QVERIFY(pair);
    std::unique_ptr<WaveformPair> owned(pair);
    QCOMPARE(owned->output.size(), (9 * rate - 6 * rate) * int(sizeof(float)));
    QCOMPARE(owned->input.size(), owned->output.size());
    QVERIFY(owned->input == owned->output);
}

void TestGainsteady::latency_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("seconds");
    QTest::addRow("44.1 kHz") << 44100 << 6.0;
    QTest::addRow("11.025 kHz") << 11025 << 6.0;
    QTest::addRow("16384 Hz has 5 s windows") << 16384 << 7.5;
}

void TestGainsteady::latency()
{
    QFETCH(int, rate);
    QFETCH(double, seconds);
    Gainsteady unit;
    unit.setFormat(FloatAudio::format(rate, 2));
    QCOMPARE(unit.latency(), seconds);
    QCOMPARE(unit.totalDelay(), seconds);
}

void TestGainsteady::dryPathIsDelayedExactly_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<float>("strength");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("resetFirst");
    QTest::addRow("off at 44.1 kHz") << false << 80.0f << 44100 << false;
    QTest::addRow("on at strength 0") << true << 0.0f << 44100 << false;
    QTest::addRow("off at 16384 Hz") << false << 80.0f << 16384 << false;
    QTest::addRow("off after a reset starts a new lead") << false << 80.0f << 44100 << true;
}

void TestGainsteady::dryPathIsDelayedExactly()
{
    QFETCH(bool, on);
    QFETCH(float, strength);
    QFETCH(int, rate);
    QFETCH(bool, resetFirst);
    auto unit = makeUnit(rate, 2, on, strength);
    const int64_t lead = int64_t(unit->latency() * rate + 0.5);
    const Signal in = jumpyCarrier(rate, 9.0, 3);
    if (resetFirst) {
        renderAll(*unit, jumpyCarrier(rate, 7.0, 4), 0);
        unit->reset();
    }
    const Signal out = renderAll(*unit, in, lead);
    for (size_t c = 0; c < in.size(); ++c) {
        for (int64_t i = 0; i < lead; ++i)
            if (out[c][i] != 0.0f)
                QFAIL(qPrintable(QString("lead sample %1 is not silent").arg(i)));
        for (size_t i = 0; i < in[c].size(); ++i)
            if (out[c][lead + i] != in[c][i])
                QFAIL(qPrintable(QString("channel %1 sample %2 differs").arg(c).arg(i)));
    }
}

void TestGainsteady::resetKeepsTheDelay()
{
    // A tone that never needs limiting comes out the same from a fresh unit and from one
    // that was reset after other audio: the limiter's delay line still holds that audio,
    // and those samples must be dropped again rather than shift the new stream.
    const int rate = 44100;
    const Signal tone = sine(rate, 1, 10.0, 1000.0, -25.0);
    auto fresh = makeUnit(rate, 1, true, 80.0f);
    auto reused = makeUnit(rate, 1, true, 80.0f);
    renderAll(*reused, sine(rate, 1, 8.0, 330.0, -25.0), 0);
    reused->reset();
    const Signal a = renderAll(*fresh, tone, 0);
    const Signal b = renderAll(*reused, tone, 0);
    QVERIFY(a == b);
}

void TestGainsteady::steadyTonesReachTheTarget_data()
{
    QTest::addColumn<double>("inputDb");
    QTest::addColumn<float>("target");
    QTest::addColumn<double>("expectedDb");
    // Frames are levelled to -10 dB, the overlapped Hamming halves add 0.64 dB and the
    // output gain is target + 1.6 dB: -12 gives about -20 dBFS RMS.
    QTest::addRow("-35 dBFS") << -35.0 << -12.0f << -20.0;
    QTest::addRow("-25 dBFS") << -25.0 << -12.0f << -20.0;
    QTest::addRow("-15 dBFS") << -15.0 << -12.0f << -20.0;
    QTest::addRow("-6 dBFS") << -6.0 << -12.0f << -20.0;
    QTest::addRow("target -6 raises the result") << -25.0 << -6.0f << -14.0;
    // No loud frame: the levelling keeps gain 1, only the fixed gains apply.
    QTest::addRow("a -45 dBFS tone is left alone")
        << -45.0 << -12.0f << -45.0 + 20.0 * std::log10(2 * 0.53836) - 10.4;
}

void TestGainsteady::steadyTonesReachTheTarget()
{
    QFETCH(double, inputDb);
    QFETCH(float, target);
    QFETCH(double, expectedDb);
    const int rate = 44100;
    auto unit = makeUnit(rate, 2, true, 80.0f, target);
    const Signal out = renderAligned(*unit, sine(rate, 2, 12.0, 1000.0, inputDb), 6 * rate);
    // +-1 dB: the windows at the end see the silence after the tone, which lowers
    // their targets a little.
    for (const std::vector<float> &ch : out) {
        const double db = rmsDb(ch, 6 * rate, 12 * rate);
        QVERIFY2(std::fabs(db - expectedDb) <= 1.0,
                 qPrintable(QString("%1 dBFS, expected %2").arg(db).arg(expectedDb)));
    }
}

void TestGainsteady::limiterGainHasNoSteps()
{
    // The gain out / in, read once per carrier period at its peak, moves smoothly: the
    // levelling gain ramps linearly across 50 ms frames and the limiter's reduction
    // follows 0.1 s moving averages. So across a block boundary it changes no more than
    // from one period to the next on either side, give or take 1 %; stale limiter state
    // at a boundary would step it by tens of percent.
    const int rate = 44100;
    auto unit = makeUnit(rate, 2, true, 80.0f);
    const Signal in = jumpyCarrier(rate, 20.0, 5);
    const Signal out = renderAligned(*unit, in, 6 * rate);

    const double period = rate / 200.0;
    std::vector<double> gains;
    for (double t = 2 * rate; t < 19 * rate; t += period) {
        const size_t i = size_t(std::lround(t));
        gains.push_back(out[0][i] / double(in[0][i]));
    }
    // Block boundaries: every 2048 samples of the output, and of the limiter's own
    // stream, which runs its delay L = 8820 ahead. Away from them, the overlap-add's
    // window edges (every 2 s, where the Hamming ends weigh 0.08) bend the gain a little
    // by design; the boundaries that fall near those are left out.
    const int half = 2 * rate;
    const int frame = rate / 20;
    auto nearWindowEdge = [&](int64_t b) {
        const int64_t m = (b + half / 2) / half * half;
        return std::llabs(b - m) < 3 * int64_t(period) || std::llabs(b - (m - frame)) < 3 * int64_t(period)
            || std::llabs(b - (m + half - frame)) < 3 * int64_t(period);
    };
    double largestStep = 0;
    int64_t where = 0;
    int checked = 0;
    for (int64_t b = 2048; b < 19 * rate; b += 2048) {
        for (int64_t boundary : {b, b - 8820}) {
            const double k = std::ceil((boundary - 2.0 * rate) / period) - 1; // last peak before
            if (k < 2 || k + 2 >= double(gains.size()) || nearWindowEdge(boundary))
                continue;
            // The change across the boundary against the larger of its neighbours'.
            const size_t i = size_t(k);
            auto change = [&](size_t j) { return std::fabs(gains[j + 1] / gains[j] - 1.0); };
            const double step = change(i) - std::max(change(i - 1), change(i + 1));
            ++checked;
            if (step > largestStep) {
                largestStep = step;
                where = boundary;
            }
        }
    }
    QVERIFY(checked > 500);
    float outPeak = 0;
    for (size_t i = 2 * rate; i < size_t(19 * rate); ++i)
        outPeak = std::max(outPeak, std::fabs(out[0][i]));
    // The limiter is at work: peaks reach the limit (1 / 1.2) times the output gain.
    const double limit = std::pow(10.0, -10.4 / 20) / 1.2;
    QVERIFY2(outPeak > 0.95 * limit, qPrintable(QString::number(outPeak / limit)));
    QVERIFY2(outPeak < 1.01 * limit, qPrintable(QString::number(outPeak / limit)));
    QVERIFY2(largestStep < 0.01, qPrintable(QString("step %1 at sample %2").arg(largestStep).arg(where)));
}

void TestGainsteady::oddFrameRateHasNoClicks()
{
    // At 22.05 kHz the 50 ms frame holds an odd number of samples. A 440 Hz sine must
    // come out as a sine: its largest second difference stays near that of a clean sine
    // of the same peak (4 sin^2(w / 2) x peak); a stale or dropped sample would be a
    // spike many times larger.
    const int rate = 22050;
    auto unit = makeUnit(rate, 1, true, 80.0f);
    const Signal out = renderAligned(*unit, sine(rate, 1, 14.0, 440.0, -20.0), 6 * rate);
    const std::vector<float> &y = out[0];
    const double w = 2.0 * M_PI * 440.0 / rate;
    double worst = 0;
    for (size_t i = size_t(rate) + 1; i + 1 < size_t(13 * rate); ++i) {
        double local = 0;
        for (size_t k = i - 1; k <= i + 1; ++k)
            local = std::max(local, double(std::fabs(y[k])));
        const double clean = 4.0 * std::pow(std::sin(w / 2), 2) * local;
        const double second = std::fabs(double(y[i + 1]) - 2.0 * y[i] + y[i - 1]);
        if (local > 0.05)
            worst = std::max(worst, second / clean);
    }
    QVERIFY2(worst < 1.5, qPrintable(QString("second difference %1 x a clean sine's").arg(worst)));
}

void TestGainsteady::strengthMixesLinearly()
{
    // Up to strength 80 the processed path is the same and only the mix changes:
    // out(40) = 0.5 x dry + 0.5 x out(80).
    const int rate = 44100;
    const Signal in = jumpyCarrier(rate, 10.0, 7);
    auto half = makeUnit(rate, 2, true, 40.0f);
    auto full = makeUnit(rate, 2, true, 80.0f);
    const Signal a = renderAligned(*half, in, 6 * rate);
    const Signal b = renderAligned(*full, in, 6 * rate);
    for (size_t c = 0; c < in.size(); ++c) {
        double residual = 0, signal = 0;
        for (size_t i = 0; i < in[c].size(); ++i) {
            const double expected = 0.5 * in[c][i] + 0.5 * b[c][i];
            residual += std::pow(a[c][i] - expected, 2);
            signal += expected * expected;
        }
        const double db = 10.0 * std::log10(residual / signal + 1e-30);
        QVERIFY2(db < -80.0, qPrintable(QString("residual %1 dB").arg(db)));
    }
}

void TestGainsteady::outOfRangeParametersStayFinite()
{
    // A parameter map filled from elsewhere (a preset, a caller that skips the range)
    // may hold anything; render treats it as the nearest allowed value.
    class Unchecked : public Gainsteady
    {
    public:
        ~Unchecked() override { stopThreads(); }
        void force(int index, float value)
        {
            setParameterRange(index, -1e9f, 1e9f);
            setParameter(index, value, nullptr);
        }
    };
    const int rate = 44100;
    Unchecked wild;
    wild.setFormat(FloatAudio::format(rate, 1));
    wild.force(ParamOnOff, 1.0f);
    wild.force(ParamStrength, 1000.0f);
    wild.force(ParamOutputGain, 500.0f);
    auto sane = makeUnit(rate, 1, true, 100.0f, 0.0f);
    const Signal in = sine(rate, 1, 8.0, 1000.0, -30.0);
    const Signal a = renderAligned(wild, in, 6 * rate);
    const Signal b = renderAligned(*sane, in, 6 * rate);
    for (size_t i = 0; i < in[0].size(); ++i)
        if (!std::isfinite(a[0][i]) || a[0][i] != b[0][i])
            QFAIL(qPrintable(QString("sample %1: %2 against %3").arg(i).arg(a[0][i]).arg(b[0][i])));
}

void TestGainsteady::busyFlagFollowsSlowReads()
{
    const int rate = 44100;
    SlowGainsteady unit;
    unit.setFormat(FloatAudio::format(rate, 1));
    unit.setParameter(ParamStrength, 80.0f, nullptr);
    std::atomic<int> changes{0};
    connect(&unit, &AUBase::propertyChanged, this,
            [&](AudioUnitPropertyID id) {
                if (id == PropTooSlow)
                    ++changes;
            },
            Qt::DirectConnection);
    auto busy = [&] {
        uint8_t value = 2;
        unit.getProperty(PropTooSlow, 0, 0, &value);
        return value;
    };

    // Off: the slow reads leave the flag down.
    const Signal in = sine(rate, 1, 7.0, 1000.0, -20.0);
    renderAll(unit, in, 0);
    QCOMPARE(int(busy()), 0);
    QCOMPARE(changes.load(), 0);

    // On: the flag rises, once.
    unit.setParameter(ParamOnOff, 1.0f, nullptr);
    renderAll(unit, sine(rate, 1, 1.0, 1000.0, -20.0), 0);
    const auto lastRender = std::chrono::steady_clock::now();
    QCOMPARE(int(busy()), 1);
    QCOMPARE(changes.load(), 1);

    // It stays up for 1 s after the last slow read, which was during the last render,
    // and then the meter thread (every 100 ms) lowers it.
    std::this_thread::sleep_until(lastRender + std::chrono::milliseconds(500));
    const uint8_t stillUp = busy();
    if (std::chrono::steady_clock::now() - lastRender < std::chrono::milliseconds(900))
        QCOMPARE(int(stillUp), 1);
    QTRY_COMPARE_WITH_TIMEOUT(int(busy()), 0, 5000);
    QCOMPARE(changes.load(), 2);
}

void TestGainsteady::lateReadKeepsTheDelay()
{
    // In real time a read that gives up after 3 s yields one silent block; the samples it
    // missed are dropped when they arrive, so everything after lines up with an
    // undisturbed unit (a tone that needs no limiting comes out bit for bit the same).
    const int rate = 44100;
    const Signal in = sine(rate, 2, 8.0, 1000.0, -25.0);
    auto steady = makeUnit(rate, 2, true, 80.0f);
    StallingGainsteady stalled;
    stalled.setFormat(FloatAudio::format(rate, 2));
    stalled.setParameter(ParamOnOff, 1.0f, nullptr);
    stalled.setRealTime(true);
    const Signal a = renderAll(*steady, in, 0);
    const Signal b = renderAll(stalled, in, 0);
    // Channel 0 gives up in the block where the lead ends; by the time channel 1
    // reads, the limiter runs again.
    const size_t lead = size_t(6 * rate);
    const size_t end = (lead / 256 + 1) * 256;
    for (size_t i = lead; i < end; ++i)
        QCOMPARE(b[0][i], 0.0f);
    QVERIFY(a[0][end - 1] != 0.0f);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            if (a[c][i] != b[c][i] && !(c == 0 && i >= lead && i < end))
                QFAIL(qPrintable(QString("channel %1 frame %2 differs").arg(c).arg(i)));
}

void TestGainsteady::stallWithoutPlayerLosesNothing()
{
    // Without a player in the loop (an export) the render waits out a limiter stall
    // longer than the real-time 3 s: the output is the undisturbed unit's, bit for bit.
    const int rate = 44100;
    const Signal in = sine(rate, 2, 8.0, 1000.0, -25.0);
    auto steady = makeUnit(rate, 2, true, 80.0f);
    StallingGainsteady stalled(4500);
    stalled.setFormat(FloatAudio::format(rate, 2));
    stalled.setParameter(ParamOnOff, 1.0f, nullptr);
    const Signal a = renderAll(*steady, in, 0);
    const Signal b = renderAll(stalled, in, 0);
    // The first block after the lead, the one that gives up in real time, has sound.
    const auto first = a[0].begin() + 6 * rate;
    QVERIFY(std::any_of(first, first + 256, [](float v) { return v != 0.0f; }));
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            if (a[c][i] != b[c][i])
                QFAIL(qPrintable(QString("channel %1 frame %2 differs").arg(c).arg(i)));
}

QTEST_GUILESS_MAIN(TestGainsteady)
#include "tst_gainsteady.moc"
