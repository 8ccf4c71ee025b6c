#pragma once

// A Bessel low-pass of order 1 or 2 as one section, for a smoothing time T in ms at a
// given sample rate: cutoff 0.5 / (T x 0.001) Hz, delay round(rate x 0.26 x T / 1000).
//
// The analog prototype uses the roots of the reverse Bessel polynomial as they are
// (order 1: s = -1, order 2: s = -3/2 +- j sqrt(3)/2), without renormalising them to a
// -3 dB point, and is mapped with a bilinear transform pre-warped to the cutoff. So the
// order-2 section's -3 dB point lies about 1.36 times above the cutoff. The section is
// normalised to a0 = 1 with unit gain at 0 Hz; order 2 has both zeros at Nyquist
// (b1 = 2 b0, b2 = b0), order 1 its zero there too (b1 = b0).
//
// Immutable after construction; any thread may read it.
class BesselSmoother
{
public:
    BesselSmoother(int order, double timeMs, int sampleRate);

    int order() const { return order_; }
    double cutoff() const { return cutoff_; }
    // Feedback coefficients of y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (a2 = 0 for order 1).
    double a1() const { return a1_; }
    double a2() const { return a2_; }
    double b0() const { return b0_; }
    // The order-1 pole (= -a1).
    double pole() const { return -a1_; }
    // The look-ahead that lines the smoothed envelope up with its signal, in samples.
    int delay() const { return delay_; }

private:
    int order_;
    double cutoff_;
    double a1_ = 0.0;
    double a2_ = 0.0;
    double b0_ = 0.0;
    int delay_;
};
