#pragma once

#include "effects/realfft.h"

#include <cstdint>
#include <memory>
#include <vector>

// Converts isolated blocks of mono float samples between two fixed rates with a
// zero-phase (linear-phase, delay removed) Kaiser-windowed low-pass: its transition band
// (percent of the lower Nyquist frequency) ends at that frequency, its stop band is
// attenuated by the given amount. The block is filtered in the frequency domain: one
// transform at the source rate, the filter's response, one transform back at the
// destination rate.
//
// oneshot() treats every call as a whole signal with silence around it: input sample n
// lands at output position n x destination / source, and nothing of one call reaches the
// next, so the same block always gives the same samples. Equal rates copy the samples
// unchanged.
//
// The filter and the transforms are made once by the constructor, for the rates (whole
// numbers of Hz) and the longest block given; a rate change means a new object.
// Threads: one object is used by one thread at a time.
class CDSPResampler
{
public:
    // maxInLen: the longest block oneshot() will be given.
    CDSPResampler(double srcRate, double dstRate, int maxInLen,
                  double transitionBandPercent = 2.0, double stopBandDb = 206.91);
    ~CDSPResampler();

    CDSPResampler(const CDSPResampler &) = delete;
    CDSPResampler &operator=(const CDSPResampler &) = delete;

    // Writes exactly outLen samples: the converted block (ceil(inLen x destination /
    // source) samples), cut or followed by silence. Returns outLen. A block longer than
    // maxInLen is converted up to maxInLen samples.
    int oneshot(const float *in, int inLen, float *out, int outLen);

private:
    int64_t srcRate_;
    int64_t dstRate_;
    int maxInLen_;
    // The ratio in lowest terms: inPeriod_ input samples make outPeriod_ output samples.
    int64_t inPeriod_ = 1;
    int64_t outPeriod_ = 1;
    std::unique_ptr<RealFft> forward_; // at the source rate
    std::unique_ptr<RealFft> inverse_; // at the destination rate
    // Per bin shared by both transforms: the filter's response divided by the forward size.
    std::vector<float> gains_;
    FftBuffer block_;
    FftBuffer spectrum_;
    FftBuffer converted_;
};
