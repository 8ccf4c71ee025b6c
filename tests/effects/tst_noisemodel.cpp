/*
 * Checks the spectral noise model against a direct double-precision DFT and a hand-built byte
 * image. It covers the per-rate smoothing constants, the 8212-byte serialized form and which
 * altered images deserialize refuses, the plain mean over the initial frames, the later update by
 * 1 - beta, and the analyze/synthesize round trip. Each test builds its own model through
 * newModel, so no state passes between tests except the environment set in initTestCase, which
 * points HOME at an empty directory and leaves tracing off.
 */
#include "effects/noisemodel.h"
#include "common/capturestdout.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

namespace {

// Analysis frames hold N samples, and the model keeps Bins = 1024 values, for bins 0 to N/2 - 1.
constexpr unsigned N = 2048;
constexpr unsigned Bins = N / 2;
// Serialized size, laid out as freshModelBytes builds it: a learned-frame count at offset 0, then
// two blocks, each a column count, a row count and 1024 floats. The noise power starts at 12 and
// the previous-frame term at 4116, so 4 + 2 * (8 + 4096) = 8212.
constexpr size_t ModelBytes = 8212;

// Models are reference counted and delete themselves; this holds the creator's reference.
struct ModelRelease
{
    void operator()(NoiseModel *m) const { m->release(); }
};
using ModelPtr = std::unique_ptr<NoiseModel, ModelRelease>;

// A new model starts with no references (referenceCount needs two releases after two addRefs), so
// the addRef here is matched by the deleter's single release.
ModelPtr newModel(int rate = 44100)
{
    auto *m = new NoiseModel(rate, N);
    m->addRef();
    return ModelPtr(m);
}

// Gaussian samples of standard deviation sigma; the caller's generator makes each test's frames
// reproducible from its seed.
std::vector<float> whiteNoise(std::mt19937 &rng, float sigma, unsigned n = N)
{
    std::normal_distribution<float> d(0.0f, sigma);
    std::vector<float> v(n);
    for (float &s : v)
        s = d(rng);
    return v;
}

// One frame of N samples: a sine of the given frequency and amplitude added to white noise of
// noiseSigma.
std::vector<float> tone(double freq, double rate, float amplitude, float noiseSigma,
                        std::mt19937 &rng)
{
    std::vector<float> v = whiteNoise(rng, noiseSigma);
    for (unsigned i = 0; i < N; ++i)
        v[i] += amplitude * float(std::sin(2 * M_PI * freq * i / rate));
    return v;
}

// |DFT(x w)|^2 for bins 0 .. N/2-1, computed directly in double precision.
std::vector<double> referencePower(const std::vector<float> &frame)
{
    // Filled on the first call and kept for the process. The window is the square root of the
    // 0.53836 - 0.46164 cos raised cosine, so analysis and synthesis together apply the raised
    // cosine itself, as unityGainsGiveTheWindowSquared expects.
    static std::vector<double> cosTable, sinTable, window;
    if (cosTable.empty()) {
        cosTable.resize(N);
        sinTable.resize(N);
        window.resize(N);
        for (unsigned i = 0; i < N; ++i) {
            cosTable[i] = std::cos(2 * M_PI * i / N);
            sinTable[i] = std::sin(2 * M_PI * i / N);
            window[i] = std::sqrt(0.53836 - 0.46164 * std::cos(2 * M_PI * i / N));
        }
    }
    std::vector<double> x(N);
    for (unsigned i = 0; i < N; ++i)
        x[i] = frame[i] * window[i];
    std::vector<double> p(Bins);
    for (unsigned k = 0; k < Bins; ++k) {
        double re = 0, im = 0;
        for (unsigned i = 0; i < N; ++i) {
            // Reducing k * i modulo N indexes the one-period tables exactly; the largest product,
            // 1023 * 2047, fits in unsigned.
            const unsigned phase = (k * i) % N;
            re += x[i] * cosTable[phase];
            im -= x[i] * sinTable[phase];
        }
        p[k] = re * re + im * im;
    }
    return p;
}

double meanOf(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return s / v.size();
}

// Single-precision transforms of 2048 points round to about 1e-6 of the frame's energy per
// bin, so bins far below the average power are compared against that floor.
void compareSpectra(const std::vector<float> &actual, const std::vector<double> &expected,
                    double relative = 1e-4)
{
    QCOMPARE(actual.size(), expected.size());
    // Example: with an average bin power of 1 and relative 1e-4, a bin expected at 0.5 may be off
    // by 5e-5, while a bin expected at 1e-6 is held to 1e-7 (floor 1e-3 times 1e-4) rather than to
    // 1e-10.
    const double floor = meanOf(expected) * 1e-3;
    for (size_t k = 0; k < expected.size(); ++k) {
        const double err = std::fabs(actual[k] - expected[k]);
        if (err > relative * std::max(expected[k], floor))
            QFAIL(qPrintable(QString("bin %1: %2, expected %3")
                                 .arg(k).arg(actual[k], 0, 'g', 9).arg(expected[k], 0, 'g', 9)));
    }
}

// Writes a number into an image in host byte order at a byte offset, which freshModelBytes shows
// is how serialize lays out its numbers.
void putInt(std::vector<uint8_t> &b, size_t offset, int32_t v) { std::memcpy(&b[offset], &v, 4); }
void putFloat(std::vector<uint8_t> &b, size_t offset, float v) { std::memcpy(&b[offset], &v, 4); }

std::vector<uint8_t> bytesOf(const NoiseModel &m)
{
    std::vector<uint8_t> b;
    m.serialize(b);
    return b;
}

using Mutation = std::function<void(std::vector<uint8_t> &)>;

} // namespace

// Lets a std::function serve as a QTest data column.
Q_DECLARE_METATYPE(Mutation)

class TestNoiseModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settings_data();
    void settings();
    void freshModelBytes();
    void deserialize_data();
    void deserialize();
    void initialMean_data();
    void initialMean();
    void adaptation_data();
    void adaptation();
    void unityGainsGiveTheWindowSquared();
    void gainsAboveOneAreLimited();
    void zeroPrioriSnrSilencesEveryBin();
    void referenceCount();
    void noTraceByDefault();

private:
    QTemporaryDir home_;
};

void TestNoiseModel::initTestCase()
{
    QVERIFY(home_.isValid());
    // An empty temporary HOME keeps any trace file out of the user's home and gives
    // noTraceByDefault a clean place to look; unsetting MIRELUNE_NOISE_TRACE keeps tracing at its
    // default, off.
    qputenv("HOME", home_.path().toUtf8());
    qunsetenv("MIRELUNE_NOISE_TRACE");
}

void TestNoiseModel::settings_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("alpha");
    QTest::addColumn<double>("beta");
    QTest::addColumn<int>("frames");
    // Rate, the two smoothing constants and the number of initial frames. Beta follows exp(-(256 /
    // rate) / 0.5), which gives 0.98846 at 44.1 kHz and 0.98939 at 48 kHz, as the adaptation test
    // also computes.
    QTest::addRow("44100 Hz") << 44100 << 0.98545 << 0.98846 << 10;
    QTest::addRow("48000 Hz") << 48000 << 0.98662 << 0.98939 << 11;
}

void TestNoiseModel::settings()
{
    QFETCH(int, rate);
    QFETCH(double, alpha);
    QFETCH(double, beta);
    QFETCH(int, frames);
    ModelPtr m = newModel(rate);
    // The expected values are given to five decimals.
    QVERIFY(std::fabs(m->alpha() - alpha) < 5e-6);
    QVERIFY(std::fabs(m->beta() - beta) < 5e-6);
    QCOMPARE(m->initialFrames(), frames);
}

void TestNoiseModel::freshModelBytes()
{
    ModelPtr m = newModel();
    std::vector<uint8_t> expected(ModelBytes, 0);
    // A fresh model has learned nothing and its noise block is all zero. Only the count, the two 1
    // x 1024 shapes and a previous-frame term of 1 in every bin are set.
    putInt(expected, 0, 0);
    putInt(expected, 4, 1);
    putInt(expected, 8, 1024);
    putInt(expected, 4108, 1);
    putInt(expected, 4112, 1024);
    for (unsigned k = 0; k < Bins; ++k)
        putFloat(expected, 4116 + 4 * k, 1.0f);
    QCOMPARE(bytesOf(*m), expected);
}

void TestNoiseModel::deserialize_data()
{
    QTest::addColumn<Mutation>("mutate");
    QTest::addColumn<bool>("accepted");

    // Each row alters the 8212 bytes of a trained model before a fresh model reads them, with
    // offsets as noted at ModelBytes. For example, 8208 is the last float of the previous-frame
    // block, and 11 exceeds the ten initial frames at 44.1 kHz.
    const auto keep = [](std::vector<uint8_t> &) {};
    QTest::addRow("a whole model is taken") << Mutation(keep) << true;
    QTest::addRow("an empty input is accepted and changes nothing")
        << Mutation([](std::vector<uint8_t> &b) { b.clear(); }) << true;
    QTest::addRow("a byte beyond the model is ignored")
        << Mutation([](std::vector<uint8_t> &b) { b.push_back(0x5a); }) << true;
    QTest::addRow("a model one byte short is refused")
        << Mutation([](std::vector<uint8_t> &b) { b.pop_back(); }) << false;
    QTest::addRow("eleven bytes are refused")
        << Mutation([](std::vector<uint8_t> &b) { b.resize(11); }) << false;
    QTest::addRow("the first block cut short is refused")
        << Mutation([](std::vector<uint8_t> &b) { b.resize(4000); }) << false;
    QTest::addRow("rows of 512 in the noise block are refused")
        << Mutation([](std::vector<uint8_t> &b) { putInt(b, 8, 512); }) << false;
    QTest::addRow("two columns in the noise block are refused")
        << Mutation([](std::vector<uint8_t> &b) { putInt(b, 4, 2); }) << false;
    QTest::addRow("rows of 512 in the previous-frame block are refused")
        << Mutation([](std::vector<uint8_t> &b) { putInt(b, 4112, 512); }) << false;
    QTest::addRow("two columns in the previous-frame block are refused")
        << Mutation([](std::vector<uint8_t> &b) { putInt(b, 4108, 2); }) << false;
    QTest::addRow("a learned count of -1 is refused")
        << Mutation([](std::vector<uint8_t> &b) { putInt(b, 0, -1); }) << false;
    QTest::addRow("a learned count above the initial frames is refused")
        << Mutation([](std::vector<uint8_t> &b) { putInt(b, 0, 11); }) << false;
    QTest::addRow("a learned count of 0 is taken")
        << Mutation([](std::vector<uint8_t> &b) { putInt(b, 0, 0); }) << true;
    QTest::addRow("a NaN noise power is refused")
        << Mutation([](std::vector<uint8_t> &b) { putFloat(b, 12 + 4 * 700, NAN); }) << false;
    QTest::addRow("a negative noise power is refused")
        << Mutation([](std::vector<uint8_t> &b) { putFloat(b, 12, -1e-9f); }) << false;
    QTest::addRow("an infinite previous-frame term is refused")
        << Mutation([](std::vector<uint8_t> &b) { putFloat(b, 8208, INFINITY); }) << false;
    QTest::addRow("a zero noise power is taken")
        << Mutation([](std::vector<uint8_t> &b) { putFloat(b, 12 + 4 * 5, 0.0f); }) << true;
}

void TestNoiseModel::deserialize()
{
    QFETCH(Mutation, mutate);
    QFETCH(bool, accepted);

    // A source model that has learned something, so that a taken form is visible.
    std::mt19937 rng(7);
    ModelPtr source = newModel();
    // Twelve frames at 44.1 kHz; the learned count stops at the ten initial frames, which the row
    // refusing a count of 11 relies on.
    for (int i = 0; i < 12; ++i)
        source->processFrame(whiteNoise(rng, 0.02f), 1.0f);
    std::vector<uint8_t> bytes = bytesOf(*source);
    QCOMPARE(bytes.size(), ModelBytes);
    QCOMPARE(source->learnedFrames(), 10);
    mutate(bytes);

    ModelPtr target = newModel();
    const std::vector<uint8_t> before = bytesOf(*target);
    // Starts opposite to the expected value, so a call that never ran cannot pass.
    bool result = !accepted;
    const QByteArray printed = captureStdout([&] { result = target->deserialize(bytes); });
    QCOMPARE(result, accepted);
    // A refusal prints exactly one line to standard output; an acceptance prints nothing.
    QCOMPARE(printed, accepted ? QByteArray() : QByteArray("The model data is corrupted\n"));

    std::vector<uint8_t> expected = before;
    // When extra bytes follow, only the first ModelBytes are taken. A refused or empty input must
    // leave the target's bytes as they were.
    if (accepted && !bytes.empty())
        expected.assign(bytes.begin(), bytes.begin() + ModelBytes);
    QCOMPARE(bytesOf(*target), expected);
}

void TestNoiseModel::initialMean_data()
{
    QTest::addColumn<int>("frames");
    QTest::addRow("one frame") << 1;
    QTest::addRow("three frames, fewer than the initial ten") << 3;
    QTest::addRow("the initial ten frames") << 10;
}

void TestNoiseModel::initialMean()
{
    QFETCH(int, frames);
    std::mt19937 rng(1000 + frames);
    ModelPtr m = newModel();
    std::vector<double> mean(Bins, 0.0);
    for (int f = 0; f < frames; ++f) {
        const std::vector<float> x = whiteNoise(rng, 0.01f);
        const std::vector<double> p = referencePower(x);
        for (unsigned k = 0; k < Bins; ++k)
            mean[k] += p[k] / frames;
        m->processFrame(x, 1.0f);
    }
    QCOMPARE(m->learnedFrames(), frames);
    compareSpectra(m->noisePower(), mean);
}

void TestNoiseModel::adaptation_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("moves");
    QTest::addRow("a noise-like frame moves the estimate by 1 - beta") << 0 << true;
    QTest::addRow("a noise-like frame below the silence threshold leaves it") << 1 << false;
    QTest::addRow("a frame with a loud tone leaves it") << 2 << false;
}

void TestNoiseModel::adaptation()
{
    QFETCH(int, kind);
    QFETCH(bool, moves);
    std::mt19937 rng(99);
    ModelPtr m = newModel();
    // The initial ten frames and some more, so that the previous-frame term has settled.
    for (int f = 0; f < 40; ++f)
        m->processFrame(whiteNoise(rng, 0.01f), 1.0f);
    // Past the initial frames the count stays at initialFrames, so the frame below goes through
    // adaptation rather than the mean.
    QCOMPARE(m->learnedFrames(), m->initialFrames());

    std::vector<float> frame;
    if (kind == 0)
        frame = whiteNoise(rng, 0.01f);
    else if (kind == 1)
        frame = whiteNoise(rng, 1e-6f); // sum of |x w| about 1.2e-3, far below 2.048
    else
        frame = tone(1000, 44100, 0.5f, 0.01f, rng);

    const std::vector<float> before = m->noisePower();
    m->processFrame(frame, 1.0f);
    const std::vector<float> after = m->noisePower();
    QCOMPARE(m->learnedFrames(), m->initialFrames());
    // Frames the model does not take as noise, too quiet or with a loud tone, must leave every bin
    // unchanged bit for bit.
    if (!moves) {
        QCOMPARE(after, before);
        return;
    }
    // Computed from a float quotient, 256 frames at 44.1 kHz with a 0.5 s time constant, giving
    // 0.98846 as in the settings row.
    const double beta = std::exp(-(256.0f / 44100.0f) / 0.5);
    const std::vector<double> p = referencePower(frame);
    std::vector<double> expected(Bins);
    for (unsigned k = 0; k < Bins; ++k)
        expected[k] = beta * before[k] + (1 - beta) * p[k];
    compareSpectra(after, expected);
}

void TestNoiseModel::unityGainsGiveTheWindowSquared()
{
    std::mt19937 rng(5);
    ModelPtr m = newModel();
    const std::vector<float> x = whiteNoise(rng, 0.3f);
    std::vector<float> spectrum, gains, out;
    m->analyze(x, spectrum, gains);
    // With every gain at 1, synthesis only inverts the analysis and applies the window's square
    // root once more.
    std::fill(gains.begin(), gains.end(), 1.0f);
    m->synthesize(spectrum, gains, 1.0f, out);
    QCOMPARE(out.size(), size_t(N));
    // A 2048-point single-precision round trip is exact to a few 1e-7 of full scale.
    for (unsigned i = 0; i < N; ++i) {
        // The square of the analysis window, since analysis and synthesis each apply its square
        // root.
        const double w2 = 0.53836 - 0.46164 * std::cos(2 * M_PI * i / N);
        QVERIFY2(std::fabs(out[i] - x[i] * w2) < 1e-5, qPrintable(QString::number(i)));
    }
}

void TestNoiseModel::gainsAboveOneAreLimited()
{
    std::mt19937 rng(6);
    ModelPtr m = newModel();
    const std::vector<float> x = whiteNoise(rng, 0.3f);
    std::vector<float> spectrum, gains, unity, high, none;
    m->analyze(x, spectrum, gains);
    // Each synthesis gets its own copy of the same analysed spectrum.
    std::vector<float> s1 = spectrum, s2 = spectrum, s3 = spectrum;
    m->synthesize(s1, std::vector<float>(Bins, 1.0f), 1.0f, unity);
    m->synthesize(s2, std::vector<float>(Bins, 3.0f), 1.0f, high);
    // Strength 0 leaves every bin as analysed, whatever the gains.
    m->synthesize(s3, std::vector<float>(Bins, 0.0f), 0.0f, none);
    // Gains of 3 must give the same samples as gains of 1, so gains are capped at unity.
    QCOMPARE(high, unity);
    QCOMPARE(none, unity);
}

void TestNoiseModel::zeroPrioriSnrSilencesEveryBin()
{
    // A learned model whose noise is far above the frame and whose previous-frame term is
    // zero: every a-priori SNR is 0.
    ModelPtr m = newModel();
    std::vector<uint8_t> bytes = bytesOf(*m);
    // A learned count equal to initialFrames marks the model as past its initial frames, so the
    // crafted noise block is used as it stands.
    putInt(bytes, 0, m->initialFrames());
    for (unsigned k = 0; k < Bins; ++k) {
        putFloat(bytes, 12 + 4 * k, 1e6f);
        putFloat(bytes, 4116 + 4 * k, 0.0f);
    }
    // The image is otherwise well formed, so deserialize must take it.
    QVERIFY(m->deserialize(bytes));
    std::mt19937 rng(8);
    std::vector<float> spectrum, gains;
    m->analyze(whiteNoise(rng, 0.1f), spectrum, gains);
    QCOMPARE(gains, std::vector<float>(Bins, 0.0f));
}

void TestNoiseModel::referenceCount()
{
    auto *m = new NoiseModel(44100, N);
    m->addRef();
    m->addRef();
    // release returns the references left; at zero the model deletes itself, so m is not used
    // afterwards.
    QCOMPARE(m->release(), 1u);
    QCOMPARE(m->learnedFrames(), 0); // still alive
    QCOMPARE(m->release(), 0u);      // deleted; the sanitizer builds check that it is gone
}

void TestNoiseModel::noTraceByDefault()
{
    std::mt19937 rng(9);
    ModelPtr m = newModel();
    for (int f = 0; f < 3; ++f)
        m->processFrame(whiteNoise(rng, 0.1f), 1.0f);
    // With the trace switch unset in initTestCase, processing frames must not create the log in
    // HOME.
    QVERIFY(!QFileInfo::exists(QDir(home_.path()).filePath("Hushwell.log")));
}

QTEST_GUILESS_MAIN(TestNoiseModel)
#include "tst_noisemodel.moc"
