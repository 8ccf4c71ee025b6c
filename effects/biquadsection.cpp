/*
 * Designs second-order low-pass, high-pass and all-pass sections from a frequency and Q, divides
 * their coefficients by 1 + alpha, and runs them in place in direct form II.
 */
#include "effects/biquadsection.h"

#include <cmath>

namespace {

struct Design
{
    double cosW0;
    double alpha;
};

Design design(double sampleRate, double frequency, double q)
{
    // For example, at 48000 Hz and 12000 Hz, w0 = pi/2, so cos is 0 and alpha is 0.707 for q
    // 0.707; the low-pass then has b0 0.293, b1 0.586, a1 0 and a2 0.172, and a gain of 1 at 0 Hz.
    const double w0 = 6.283185307179586 * frequency / sampleRate;
    return {std::cos(w0), std::sin(w0) / (2.0 * q)};
}

} // namespace

BiquadSection BiquadSection::lowPass(double sampleRate, double frequency, double q)
{
    const Design d = design(sampleRate, frequency, q);
    const double norm = 1.0 + d.alpha;
    BiquadSection s;
    s.a0 = 1.0;
    s.a1 = -2.0 * d.cosW0 / norm;
    s.a2 = (1.0 - d.alpha) / norm;
    s.b0 = (1.0 - d.cosW0) / 2.0 / norm;
    s.b1 = (1.0 - d.cosW0) / norm;
    s.b2 = s.b0;
    return s;
}

BiquadSection BiquadSection::highPass(double sampleRate, double frequency, double q)
{
    const Design d = design(sampleRate, frequency, q);
    const double norm = 1.0 + d.alpha;
    BiquadSection s;
    s.a0 = 1.0;
    s.a1 = -2.0 * d.cosW0 / norm;
    s.a2 = (1.0 - d.alpha) / norm;
    s.b0 = (1.0 + d.cosW0) / 2.0 / norm;
    s.b1 = -(1.0 + d.cosW0) / norm;
    s.b2 = s.b0;
    return s;
}

BiquadSection BiquadSection::allPass(double sampleRate, double frequency, double q)
{
    const Design d = design(sampleRate, frequency, q);
    const double norm = 1.0 + d.alpha;
    BiquadSection s;
    // process never reads a0, and the other coefficients are already divided by norm.
    s.a0 = norm;
    s.a1 = -2.0 * d.cosW0 / norm;
    s.a2 = (1.0 - d.alpha) / norm;
    s.b0 = s.a2;
    s.b1 = s.a1;
    s.b2 = norm / norm;
    return s;
}

void BiquadSection::process(float *samples, int n)
{
    for (int i = 0; i < n; ++i) {
        // The dither offset flips sign every sample and enters the recursion state, not the output
        // directly.
        dither = -dither;
        const double w = double(samples[i]) - a1 * w1 - a2 * w2 + dither;
        const double y = b0 * w + b1 * w1 + b2 * w2;
        w2 = w1;
        w1 = w;
        samples[i] = float(y);
    }
}
