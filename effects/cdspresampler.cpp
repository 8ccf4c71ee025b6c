#include "effects/cdspresampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The modified Bessel function of the first kind, order 0 (power series).
double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 500 && term > sum * 1e-17; ++k) {
        term *= q / (double(k) * k);
        sum += term;
    }
    return sum;
}

// The Kaiser window's shape parameter for a stop band `db` down.
double kaiserBeta(double db)
{
    if (db > 50.0)
        return 0.1102 * (db - 8.7);
    if (db >= 21.0)
        return 0.5842 * std::pow(db - 21.0, 0.4) + 0.07886 * (db - 21.0);
    return 0.0;
}

// The smallest even number of the form 2^a 3^b 5^c 7^d that is at least n: the transforms
// are fast for these sizes.
int64_t smoothEvenAtLeast(int64_t n)
{
    int64_t best = INT64_MAX;
    for (int64_t a = 2; a < 2 * std::max<int64_t>(n, 2); a *= 2)
        for (int64_t b = a; b < 2 * std::max<int64_t>(n, 2); b *= 3)
            for (int64_t c = b; c < 2 * std::max<int64_t>(n, 2); c *= 5)
                for (int64_t d = c; d < 2 * std::max<int64_t>(n, 2); d *= 7)
                    if (d >= n)
                        best = std::min(best, d);
    return best;
}

} // namespace

CDSPResampler::CDSPResampler(double srcRate, double dstRate, int maxInLen,
                             double transitionBandPercent, double stopBandDb)
    : srcRate_(std::llround(srcRate)), dstRate_(std::llround(dstRate)),
      maxInLen_(std::max(maxInLen, 0))
{
    if (srcRate_ == dstRate_ || srcRate_ <= 0 || dstRate_ <= 0)
        return;
    const int64_t common = std::gcd(srcRate_, dstRate_);
    inPeriod_ = srcRate_ / common;
    outPeriod_ = dstRate_ / common;

    // The low-pass, in Hz: the pass band ends a transition band below the lower Nyquist
    // frequency, where the stop band begins.
    const double nyquist = std::min(srcRate_, dstRate_) / 2.0;
    const double width = nyquist * std::clamp(transitionBandPercent, 0.1, 50.0) / 100.0;
    const double cutoff = nyquist - width / 2.0;
    // Kaiser's estimate of the filter's span for this attenuation and transition width.
    const double spanSeconds = (stopBandDb - 7.95) / (2.285 * 2.0 * kPi * width);
    const double beta = kaiserBeta(stopBandDb);

    // Room after the block for the filter's answer to either edge, so that the circular
    // convolution of the transforms equals the linear one on every sample written.
    const int64_t edgeIn = int64_t(std::ceil(spanSeconds / 2.0 * srcRate_)) + 1;
    const int64_t periods = smoothEvenAtLeast((maxInLen_ + 2 * edgeIn + inPeriod_ - 1) / inPeriod_);
    const int forwardSize = int(inPeriod_ * periods);
    const int inverseSize = int(outPeriod_ * periods);

    // The filter's response on the bins the two transforms share, from its impulse
    // response sampled at the higher rate over the longer transform.
    const int longSize = std::max(forwardSize, inverseSize);
    const double longRate = double(std::max(srcRate_, dstRate_));
    const int64_t edge = int64_t(std::ceil(spanSeconds / 2.0 * longRate));
    std::vector<double> taps(size_t(edge) + 1);
    const double i0Beta = besselI0(beta);
    for (int64_t n = 0; n <= edge; ++n) {
        const double t = double(n) / longRate;
        const double x = 2.0 * cutoff * t;
        const double sinc = n == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        const double r = double(n) / double(edge);
        const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        taps[size_t(n)] = 2.0 * cutoff / longRate * sinc * window;
    }
    // The response of a real, even impulse response is real: per bin the cosine sum
    // taps[0] + 2 sum taps[n] cos(n w), by Clenshaw's recurrence, four bins at a time
    // (independent chains).
    const int bins = std::min(forwardSize, inverseSize) / 2 + 1;
    gains_.assign(size_t(bins), 0.0f);
    constexpr int kLanes = 4;
    for (int first = 0; first + 1 < bins; first += kLanes) {
        double c[kLanes], b1[kLanes] = {}, b2[kLanes] = {};
        for (int j = 0; j < kLanes; ++j)
            c[j] = 2.0 * std::cos(2.0 * kPi * (first + j) / longSize);
        for (int64_t n = edge; n >= 1; --n) {
            const double a = 2.0 * taps[size_t(n)];
            for (int j = 0; j < kLanes; ++j) {
                const double b = a + c[j] * b1[j] - b2[j];
                b2[j] = b1[j];
                b1[j] = b;
            }
        }
        for (int j = 0; j < kLanes && first + j + 1 < bins; ++j)
            gains_[size_t(first + j)] = float((taps[0] + c[j] / 2.0 * b1[j] - b2[j]) / forwardSize);
    }
    // The last shared bin is the lower Nyquist frequency itself, the stop band's edge.

    forward_ = std::make_unique<RealFft>(forwardSize);
    inverse_ = std::make_unique<RealFft>(inverseSize);
    block_.assign(size_t(forwardSize), 0.0f);
    spectrum_.assign(size_t(std::max(forwardSize, inverseSize) + 2), 0.0f);
    converted_.assign(size_t(inverseSize), 0.0f);
}

CDSPResampler::~CDSPResampler() = default;

int CDSPResampler::oneshot(const float *in, int inLen, float *out, int outLen)
{
    if (outLen <= 0)
        return std::max(outLen, 0);
    const int length = std::clamp(inLen, 0, maxInLen_);
    int made = 0;
    if (srcRate_ == dstRate_) {
        made = std::min(std::max(inLen, 0), outLen);
        std::copy(in, in + made, out);
    } else if (forward_) {
        std::copy(in, in + length, block_.begin());
        std::fill(block_.begin() + length, block_.end(), 0.0f);
        forward_->forward(block_.data(), spectrum_.data());
        const size_t bins = gains_.size();
        for (size_t k = 0; k < bins; ++k) {
            spectrum_[2 * k] *= gains_[k];
            spectrum_[2 * k + 1] *= gains_[k];
        }
        std::fill(spectrum_.begin() + long(2 * bins), spectrum_.end(), 0.0f);
        inverse_->inverse(spectrum_.data(), converted_.data());
        const int64_t natural = (int64_t(length) * outPeriod_ + inPeriod_ - 1) / inPeriod_;
        made = int(std::min<int64_t>(outLen, natural));
        std::copy(converted_.begin(), converted_.begin() + made, out);
    }
    std::fill(out + made, out + outLen, 0.0f);
    return outLen;
}
