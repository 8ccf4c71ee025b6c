#pragma once

// One second-order IIR section (Audio EQ Cookbook designs), run in direct form II in
// double precision over float samples. The state runs on from call to call.
class BiquadSection
{
public:
    static BiquadSection lowPass(double sampleRate, double frequency, double q);
    static BiquadSection highPass(double sampleRate, double frequency, double q);
    static BiquadSection allPass(double sampleRate, double frequency, double q);

    // Filters n samples in place. A dither of alternating sign (+-1e-8) is added to the
    // recursion so that silence never decays into denormal numbers.
    void process(float *samples, int n);

    // Normalised by the cookbook a0; a0 itself is kept for reference and not used.
    double a0 = 1.0, a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0, b0 = 1.0;
    double w1 = 0.0, w2 = 0.0;
    double dither = 1e-8;
};
