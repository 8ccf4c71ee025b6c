#include "effects/levelsegments.h"

#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(std::vector<float>)

namespace {

const int kRate = 44100;

// A window of 1 kHz sine at `rmsDb` dBFS RMS; at 44.1 kHz a 2205-sample frame holds
// exactly 50 periods, so every frame measures the same level.
std::vector<float> sineWindow(int samples, double rmsDb, int rate = kRate, int from = 0)
{
    std::vector<float> x(samples, 0.0f);
    const double amplitude = std::pow(10.0, rmsDb / 20.0) * std::sqrt(2.0);
    for (int i = from; i < samples; ++i)
        x[i] = float(amplitude * std::sin(2.0 * M_PI * 1000.0 * i / rate));
    return x;
}

// Two levels: the first `split` samples at dbA, the rest at dbB.
std::vector<float> twoLevels(int samples, int split, double dbA, double dbB)
{
    std::vector<float> a = sineWindow(samples, dbA);
    const std::vector<float> b = sineWindow(samples, dbB);
    std::copy(b.begin() + split, b.end(), a.begin() + split);
    return a;
}

std::vector<float> magnitude(const std::vector<float> &x)
{
    std::vector<float> m(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        m[i] = std::fabs(x[i]);
    return m;
}

int windowLength(int rate)
{
    return levelWindowSeconds(rate) * rate;
}

// The curve's first three values and its last six reach over the window's edges
// (missing taps at the start, the appended zero and the uncovered last frame at the
// end); interior values see eight frame gains.
bool interior(int i, int len)
{
    return i >= 3 && i <= len - 7;
}

} // namespace

class TestLevelSegments : public QObject
{
    Q_OBJECT

private slots:
    void windowSeconds_data();
    void windowSeconds();
    void framesAndFirstSegment();
    void constantWindowReachesTarget_data();
    void constantWindowReachesTarget();
    void quietWindowsKeepUnitGain_data();
    void quietWindowsKeepUnitGain();
    void jumpStartsSegment_data();
    void jumpStartsSegment();
    void gainsAreCapped();
    void levellingMultipliesEveryChannel();
};

void TestLevelSegments::windowSeconds_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("seconds");
    QTest::addRow("8 kHz") << 8000 << 4;
    QTest::addRow("11.025 kHz") << 11025 << 4;
    QTest::addRow("44.1 kHz") << 44100 << 4;
    QTest::addRow("48 kHz") << 48000 << 4;
    QTest::addRow("192 kHz") << 192000 << 4;
    QTest::addRow("16384 Hz fits 5 s exactly") << 16384 << 5;
    QTest::addRow("32768 Hz fits 5 s exactly") << 32768 << 5;
}

void TestLevelSegments::windowSeconds()
{
    QFETCH(int, rate);
    QFETCH(int, seconds);
    QCOMPARE(levelWindowSeconds(rate), seconds);
}

void TestLevelSegments::framesAndFirstSegment()
{
    const LevelSettings settings(kRate);
    QCOMPARE(settings.frameLength, 2205);
    const int w = windowLength(kRate);
    QCOMPARE(w, 176400);

    // The last frameLength samples form no frame.
    const std::vector<FrameStats> stats = measureFrames(settings, magnitude(sineWindow(w, -25)));
    QCOMPARE(int(stats.size()), 79);
    QCOMPARE(stats.back().gatedCount, 79);

    // The opening span is taken whole: a fall at frame 10 is not looked at, and the
    // next frame after the span, 22 dB under the span's gated level, starts anew.
    const std::vector<float> early = twoLevels(w, 10 * 2205, -5, -30);
    const std::vector<LevelSegment> segments =
        findSegments(settings, measureFrames(settings, magnitude(early)));
    QVERIFY(segments.size() >= 2);
    QCOMPARE(segments[0], LevelSegment(0, 20));
    QCOMPARE(segments[1].first, 21);
}

void TestLevelSegments::constantWindowReachesTarget_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("levelDb");
    QTest::addRow("-25 dB at 44.1 kHz") << 44100 << -25.0;
    QTest::addRow("-15 dB at 44.1 kHz") << 44100 << -15.0;
    QTest::addRow("-6 dB is turned down") << 44100 << -6.0;
    QTest::addRow("-25 dB at 48 kHz") << 48000 << -25.0;
    QTest::addRow("-25 dB in a 5 s window at 16384 Hz") << 16384 << -25.0;
}

void TestLevelSegments::constantWindowReachesTarget()
{
    QFETCH(int, rate);
    QFETCH(double, levelDb);
    const LevelSettings settings(rate);
    const int w = windowLength(rate);
    const std::vector<float> curve = frameGains(settings, magnitude(sineWindow(w, levelDb, rate)));
    const int len = int(curve.size()) - 1;
    QCOMPARE(len, (w - 1) / settings.frameLength);

    // An all-loud segment puts its loudest frame at -10 dB.
    const double expected = std::pow(10.0, (-10.0 - levelDb) / 20.0);
    // Frames at other rates hold a non-whole number of periods (level ripple well
    // under 0.01 dB); the taps sum to 1 within single precision.
    const double tolerance = rate == 44100 ? 1e-4 : 2e-3;
    for (int i = 0; i <= len; ++i) {
        if (interior(i, len))
            QVERIFY2(std::fabs(curve[i] / expected - 1.0) < tolerance,
                     qPrintable(QString("gain %1 at %2, expected %3").arg(curve[i]).arg(i).arg(expected)));
        QVERIFY(curve[i] <= settings.maxGain);
    }
    // The last value ramps towards the appended zero.
    QVERIFY(curve[len] < curve[len - 1]);
    QVERIFY(curve[len] < 0.5f * float(expected));
}

void TestLevelSegments::quietWindowsKeepUnitGain_data()
{
    const int w = windowLength(kRate);
    QTest::addColumn<std::vector<float>>("signal");
    QTest::addRow("a -45 dB window has no loud frame") << sineWindow(w, -45);
    QTest::addRow("digital silence") << std::vector<float>(w, 0.0f);
    // Frames 40 and 41 at -20 dB, the rest at -60 dB: two loud frames are too few.
    std::vector<float> two = sineWindow(w, -60);
    const std::vector<float> loud = sineWindow(w, -20);
    std::copy(loud.begin() + 40 * 2205, loud.begin() + 42 * 2205, two.begin() + 40 * 2205);
    QTest::addRow("two loud frames among quiet ones") << two;
    // Three loud frames in a segment of 79: more than 95 % of it is quiet.
    std::vector<float> three = sineWindow(w, -60);
    std::copy(loud.begin() + 10 * 2205, loud.begin() + 13 * 2205, three.begin() + 10 * 2205);
    QTest::addRow("three loud frames in a long quiet segment") << three;
}

void TestLevelSegments::quietWindowsKeepUnitGain()
{
    QFETCH(std::vector<float>, signal);
    const LevelSettings settings(kRate);
    const std::vector<float> curve = frameGains(settings, magnitude(signal));
    const int len = int(curve.size()) - 1;
    QCOMPARE(len, 79);
    // 10^(db / 20) against the measured rms differs only by float rounding.
    for (int i = 0; i <= len; ++i)
        if (interior(i, len))
            QVERIFY2(std::fabs(curve[i] - 1.0f) < 1e-5f,
                     qPrintable(QString("gain %1 at frame %2").arg(curve[i]).arg(i)));
}

void TestLevelSegments::jumpStartsSegment_data()
{
    const int w = windowLength(kRate);
    const int half = w / 2; // 40 frames of 2205
    QTest::addColumn<std::vector<float>>("signal");
    QTest::addColumn<int>("expectedStart"); // -1: one segment grows over the window
    QTest::addColumn<double>("quietGain");
    QTest::addColumn<double>("loudGain");
    QTest::addRow("a rise of 25 dB over a gated level")
        << twoLevels(w, half, -30, -5) << 40 << 10.0
        << std::pow(10.0, -5.0 / 20);
    QTest::addRow("a loud start after frames that are all under the gate")
        << twoLevels(w, half, -60, -20) << 40 << 1.0 << std::pow(10.0, 10.0 / 20);
    QTest::addRow("a rise of 5 dB stays in the segment")
        << twoLevels(w, half, -20, -15) << -1 << std::pow(10.0, 5.0 / 20)
        << std::pow(10.0, 5.0 / 20);
}

void TestLevelSegments::jumpStartsSegment()
{
    QFETCH(std::vector<float>, signal);
    QFETCH(int, expectedStart);
    QFETCH(double, quietGain);
    QFETCH(double, loudGain);
    const LevelSettings settings(kRate);
    const std::vector<float> peak = magnitude(signal);
    const std::vector<LevelSegment> segments = findSegments(settings, measureFrames(settings, peak));
    QVERIFY(!segments.empty());
    QCOMPARE(segments.front().first, 0);
    for (size_t i = 1; i < segments.size(); ++i)
        QCOMPARE(segments[i].first, segments[i - 1].second + 1);
    if (expectedStart < 0) {
        QCOMPARE(int(segments.size()), 1);
    } else {
        QVERIFY(segments.size() >= 2);
        QCOMPARE(segments[1].first, expectedStart);
    }

    // Away from the jump and the window's edges each side gets its own gain; the
    // look-ahead minimum and the 8 taps blur about four frames around the jump.
    const std::vector<float> curve = frameGains(settings, peak);
    QVERIFY(std::fabs(curve[20] / quietGain - 1.0) < 1e-3);
    QVERIFY(std::fabs(curve[60] / loudGain - 1.0) < 1e-3);
}

void TestLevelSegments::gainsAreCapped()
{
    // A loud-enough -39 dB window asks for 29 dB (28x) to reach -10 dB.
    const LevelSettings settings(kRate);
    const std::vector<float> curve =
        frameGains(settings, magnitude(sineWindow(windowLength(kRate), -39)));
    const int len = int(curve.size()) - 1;
    for (int i = 0; i <= len; ++i) {
        QVERIFY(curve[i] <= settings.maxGain * 1.000001f);
        if (interior(i, len))
            QVERIFY(std::fabs(curve[i] - settings.maxGain) < 1e-3f);
    }
}

void TestLevelSegments::levellingMultipliesEveryChannel()
{
    // Two channels, the second at half the first: both get the same gain, taken from
    // the louder one, interpolated within each frame; the tail after the last frame
    // keeps gain 1.
    const LevelSettings settings(kRate);
    const int w = windowLength(kRate);
    const int n = settings.frameLength;
    const std::vector<float> left = sineWindow(w, -25);
    std::vector<float> right(left);
    for (float &v : right)
        v *= 0.5f;
    std::vector<std::vector<float>> frames{left, right};
    const std::vector<float> peak = magnitude(left);
    const std::vector<float> curve = frameGains(settings, peak);
    levelSegments(settings, frames, peak);

    const int len = int(curve.size()) - 1;
    for (int i = 0; i < w; i += 97) {
        const int frame = i / n;
        double gain = 1.0;
        if (frame < len) {
            const int j = i - frame * n;
            gain = curve[frame] + (curve[frame + 1] - curve[frame]) / float(n - 1) * float(j);
        }
        // Single-precision products against a double reference.
        QVERIFY(std::fabs(frames[0][i] - gain * left[i]) <= 1e-5 * std::fabs(gain * left[i]) + 1e-9);
        QVERIFY(std::fabs(frames[1][i] - gain * right[i]) <= 1e-5 * std::fabs(gain * right[i]) + 1e-9);
    }
}

QTEST_APPLESS_MAIN(TestLevelSegments)
#include "tst_levelsegments.moc"
