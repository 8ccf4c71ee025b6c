#include "effects/besselsmoother.h"

#include <cmath>
#include <complex>

BesselSmoother::BesselSmoother(int order, double timeMs, int sampleRate)
    : order_(order == 1 ? 1 : 2)
    , cutoff_(0.5 / (timeMs * 0.001))
    , delay_(int(std::lround(sampleRate * 0.26 * timeMs * 0.001)))
{
    // Pre-warping: analog frequency 1 maps to the cutoff, s = (z - 1) / ((z + 1) w).
    const double w = std::tan(M_PI * cutoff_ / sampleRate);
    if (order_ == 1) {
        const double p = (1.0 - w) / (1.0 + w);
        a1_ = -p;
        b0_ = (1.0 - p) * 0.5;
        return;
    }
    const std::complex<double> s = std::complex<double>(-1.5, std::sqrt(3.0) * 0.5) * w;
    const std::complex<double> z = (1.0 + s) / (1.0 - s);
    a1_ = -2.0 * z.real();
    a2_ = std::norm(z);
    // Gain at z = 1: b0 (1 + 2 + 1) / (1 + a1 + a2).
    b0_ = (1.0 + a1_ + a2_) * 0.25;
}
