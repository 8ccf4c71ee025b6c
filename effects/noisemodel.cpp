/*
 * Suppresses noise frame by frame in the spectrum. analyze windows a frame, takes a packed real
 * DFT, keeps a per-bin noise power estimate, derives a-priori and a-posteriori signal-to-noise
 * ratios and a log-spectral amplitude gain per bin; synthesize scales the bins by those gains,
 * softened by strength, and returns the inverse transform windowed again. The noise estimate, the
 * previous clean power and the learned-frame count live behind mutex_, shared by processFrame,
 * serialize/deserialize and the accessors. The object counts its own references and deletes itself
 * on the last release().
 */
#include "effects/noisemodel.h"

#include "effects/noisetrace.h"

#include <boost/math/special_functions/expint.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Plain double arithmetic: the default promotes to long double, about ten times slower,
// for digits that the single-precision gain cannot hold.
using DoublePolicy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

constexpr int overlap = 8;
constexpr float gammaMin = 0.001f;
constexpr float gammaMax = 1000.0f;
constexpr float xiMin = 0.0f;
constexpr float previousWeight = 1.0f;
constexpr double xiTimeConstant = 0.396;
constexpr double noiseTimeConstant = 0.5;
constexpr double initialLearning = 0.06;
constexpr float noiseLikeness = 0.15f;
constexpr float silence = 0.001f;
const char *const corrupted = "The model data is corrupted";

int32_t readInt(const std::vector<uint8_t> &in, size_t offset)
{
    // memcpy reads the int in native byte order and needs no alignment of the offset.
    int32_t v;
    std::memcpy(&v, in.data() + offset, sizeof v);
    return v;
}

void writeInt(std::vector<uint8_t> &out, size_t offset, int32_t v)
{
    std::memcpy(out.data() + offset, &v, sizeof v);
}

// Every value finite and not negative: anything else turns into NaN audio downstream.
bool validSpectrum(const std::vector<uint8_t> &in, size_t offset, unsigned count)
{
    for (unsigned k = 0; k < count; ++k) {
        float v;
        std::memcpy(&v, in.data() + offset + 4 * size_t(k), sizeof v);
        if (!std::isfinite(v) || v < 0)
            return false;
    }
    return true;
}

bool reject()
{
    // Prints the message and returns false, so every failing check can end with return reject().
    std::printf("%s\n", corrupted);
    std::fflush(stdout);
    return false;
}

} // namespace

// There are N / 2 bins: the noise power starts at zero and the previous clean power at 1.
NoiseModel::NoiseModel(int sampleRate, unsigned frameLength)
    : n_(frameLength)
    , bins_(frameLength / 2)
    , window_(frameLength)
    , noisePower_(frameLength / 2, 0.0f)
    , prevCleanPower_(frameLength / 2, 1.0f)
    , windowed_(frameLength)
    , spectrum_(frameLength)
    , gains_(frameLength / 2)
    , power_(frameLength / 2)
    , gamma_(frameLength / 2)
    , xi_(frameLength / 2)
    , wiener_(frameLength / 2)
    , inverse_(frameLength)
{
    const unsigned hop = unsigned(frameLength * (1.0 / overlap));
    const float hopDuration = float(hop) / float(sampleRate);
    alpha_ = float(std::exp(-hopDuration / xiTimeConstant));
    beta_ = float(std::exp(-hopDuration / noiseTimeConstant));
    initialFrames_ = std::max(1, int(std::lround(initialLearning / hopDuration)));
    // Square root of a periodic Hamming window: analysis times synthesis is the window.
    for (unsigned i = 0; i < frameLength; ++i)
        window_[i] = float(std::sqrt(0.53836 - 0.46164 * std::cos(2.0 * M_PI * i / frameLength)));
    // Single-row real transforms: the forward one gives the packed spectrum, the inverse one
    // scales by 1 / N so that a round trip keeps the amplitude.
    forward_ = cv::hal::DFT2D::create(int(frameLength), 1, CV_32F, 1, 1, 0);
    backward_ = cv::hal::DFT2D::create(int(frameLength), 1, CV_32F, 1, 1,
                                        CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE);
}

void NoiseModel::addRef()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++refCount_;
}

// The count is read under the lock and the delete happens after it is released; once this returns
// 0 the object is gone and must not be touched.
unsigned NoiseModel::release()
{
    unsigned count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        count = --refCount_;
    }
    if (count == 0)
        delete this;
    return count;
}

std::vector<float> NoiseModel::processFrame(std::vector<float> frame, float strength)
{
    std::FILE *trace = openNoiseTrace();
    // The clock is read only when a trace is open, so tracing costs nothing otherwise.
    const std::clock_t t0 = trace ? std::clock() : 0;
    analyze(frame, spectrum_, gains_);
    std::vector<float> output(n_, 0.0f);
    synthesize(spectrum_, gains_, strength, output);
    if (trace) {
        const std::clock_t t1 = std::clock();
        std::lock_guard<std::mutex> lock(mutex_);
        writeNoiseTraceRecord(trace, int(t0), int(t1), frame, learnedFrames_, noisePower_,
                              prevCleanPower_);
    }
    return output;
}

void NoiseModel::analyze(const std::vector<float> &frame, std::vector<float> &spectrum,
                         std::vector<float> &gains)
{
    spectrum.resize(n_);
    gains.resize(bins_);
    // The summed absolute windowed sample is the loudness that keeps silent frames from updating
    // the noise.
    double loudness = 0;
    for (unsigned i = 0; i < n_; ++i) {
        windowed_[i] = frame[i] * window_[i];
        loudness += std::fabs(windowed_[i]);
    }
    const size_t rowBytes = n_ * sizeof(float);
    forward_->apply(reinterpret_cast<const uchar *>(windowed_.data()), rowBytes,
                    reinterpret_cast<uchar *>(spectrum.data()), rowBytes);

    // Packed layout: Re0, Re1, Im1, ..., Re(N/2-1), Im(N/2-1), Re(N/2); Nyquist unused.
    power_[0] = spectrum[0] * spectrum[0];
    for (unsigned k = 1; k < bins_; ++k) {
        const float re = spectrum[2 * k - 1];
        const float im = spectrum[2 * k];
        power_[k] = re * re + im * im;
    }

    // Only the shared state is locked: the transform and the power spectrum use this frame's
    // buffers alone.
    std::lock_guard<std::mutex> lock(mutex_);
    double likeness = 0;
    for (unsigned k = 0; k < bins_; ++k) {
        // A bin with no noise estimate yet takes the largest ratio, 1000; the others are clamped
        // to [0.001, 1000].
        float g = gammaMax;
        if (noisePower_[k] != 0.0f)
            g = std::max(std::min(power_[k] / noisePower_[k], gammaMax), gammaMin);
        gamma_[k] = g;
        // Decision-directed a-priori ratio. Example: alpha = 0.98, previous clean power 2 and
        // gamma = 5 give xi = 0.98 x 2 + 0.02 x 4 = 2.04, so the Wiener gain is 2.04 / 3.04 ~
        // 0.67.
        const float xi = std::max(xiMin, previousWeight * alpha_ * prevCleanPower_[k]
                                             + (1.0f - alpha_) * std::max(g - 1.0f, 0.0f));
        xi_[k] = xi;
        wiener_[k] = xi / (1.0f + xi);
        // Per-bin log-likelihood ratio; the sum across bins falls below 0.15 x bins when the frame
        // looks like noise.
        likeness += double(g * wiener_[k] - std::log(1.0f + xi));
    }

    // While learning, the noise is the running mean of every frame: with two frames learned,
    // (noise x 2 + power) / 3.
    if (learnedFrames_ < initialFrames_) {
        const float count = float(learnedFrames_);
        for (unsigned k = 0; k < bins_; ++k)
            noisePower_[k] = (noisePower_[k] * count + power_[k]) / (count + 1.0f);
        ++learnedFrames_;
    } else if (float(likeness) < noiseLikeness * float(bins_)
               && !(loudness < double(silence) * n_)) {
        for (unsigned k = 0; k < bins_; ++k)
            noisePower_[k] = beta_ * noisePower_[k] + (1.0f - beta_) * power_[k];
    }

    for (unsigned k = 0; k < bins_; ++k) {
        const float wiener = wiener_[k];
        float g = 0.0f;
        // A zero Wiener gain silences the bin whatever the integral gives.
        if (wiener != 0.0f) {
            double v = double(wiener * gamma_[k]);
            // The exponential integral diverges at 0, so its argument is kept at least 1e-8 away
            // from zero.
            if (std::fabs(v) < 1e-8)
                v = std::copysign(1e-8, v);
            // For negative arguments boost's expint gives Ei(-v) = -E1(v), so e1 is E1(v) and the
            // gain is wiener x exp(E1(v) / 2).
            const double e1 = -boost::math::expint(-v, DoublePolicy());
            g = wiener * std::exp(0.5f * float(e1));
        }
        gains[k] = g;
        // gamma x g squared is this frame's clean-power ratio, the decision-directed term of the
        // next frame.
        prevCleanPower_[k] = gamma_[k] * g * g;
    }
}

void NoiseModel::synthesize(std::vector<float> &spectrum, const std::vector<float> &gains,
                            float strength, std::vector<float> &output)
{
    output.resize(n_);
    for (unsigned k = 0; k < bins_; ++k) {
        // Strength interpolates between no change and the full gain: with g = 0.2, strength 0.5
        // gives 0.6 and strength 0 gives 1; the result stays in [0, 1].
        const float a = std::min(std::max((gains[k] - 1.0f) * strength + 1.0f, 0.0f), 1.0f);
        // The DC bin has only a real part at index 0; the packed Nyquist value at index N - 1 is
        // left as it is.
        if (k == 0) {
            spectrum[0] *= a;
        } else {
            spectrum[2 * k - 1] *= a;
            spectrum[2 * k] *= a;
        }
    }
    const size_t rowBytes = n_ * sizeof(float);
    backward_->apply(reinterpret_cast<const uchar *>(spectrum.data()), rowBytes,
                     reinterpret_cast<uchar *>(inverse_.data()), rowBytes);
    // The synthesis window is the same square-root window, so analysis times synthesis gives the
    // Hamming window.
    for (unsigned i = 0; i < n_; ++i)
        output[i] = inverse_[i] * window_[i];
}

// Layout: learned count, 1, bins, the noise floats, then 1, bins, the previous clean floats: 20 +
// 8 x bins bytes, 8212 for 1024 bins. The state is copied under the lock and written outside it.
void NoiseModel::serialize(std::vector<uint8_t> &out) const
{
    int32_t learned;
    std::vector<float> noise, previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        learned = learnedFrames_;
        noise = noisePower_;
        previous = prevCleanPower_;
    }
    const size_t block = 4 * size_t(bins_);
    out.resize(20 + 2 * block);
    writeInt(out, 0, learned);
    writeInt(out, 4, 1);
    writeInt(out, 8, int32_t(bins_));
    std::memcpy(out.data() + 12, noise.data(), block);
    writeInt(out, 12 + block, 1);
    writeInt(out, 16 + block, int32_t(bins_));
    std::memcpy(out.data() + 20 + block, previous.data(), block);
}

bool NoiseModel::deserialize(const std::vector<uint8_t> &in)
{
    // Empty data leaves the model as it is and counts as success.
    if (in.empty())
        return true;
    const size_t block = 4 * size_t(bins_);
    const size_t second = 12 + block;
    // The first header must give one row of exactly bins values; the second is checked the same
    // way before any float is read.
    if (in.size() < 12 || readInt(in, 8) != int32_t(bins_) || readInt(in, 4) != 1
        || in.size() < second)
        return reject();
    if (in.size() < second + 8 || readInt(in, second + 4) != int32_t(bins_)
        || readInt(in, second) != 1 || in.size() < second + 8 + block)
        return reject();
    const int32_t learned = readInt(in, 0);
    // Every check runs before the lock, so rejected data never changes the model; a learned count
    // above initialFrames_ is refused.
    if (learned < 0 || learned > initialFrames_ || !validSpectrum(in, 12, bins_)
        || !validSpectrum(in, second + 8, bins_))
        return reject();

    std::lock_guard<std::mutex> lock(mutex_);
    learnedFrames_ = learned;
    std::memcpy(noisePower_.data(), in.data() + 12, block);
    std::memcpy(prevCleanPower_.data(), in.data() + second + 8, block);
    return true;
}

int NoiseModel::learnedFrames() const
{
    // The accessors return copies taken under the lock, so a caller never sees a frame half
    // updated.
    std::lock_guard<std::mutex> lock(mutex_);
    return learnedFrames_;
}

std::vector<float> NoiseModel::noisePower() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return noisePower_;
}

std::vector<float> NoiseModel::prevCleanPower() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return prevCleanPower_;
}
