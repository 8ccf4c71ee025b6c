#pragma once

#include <string>

struct soxr;

// Converts isolated blocks of mono float samples between two fixed rates: a linear-phase
// low-pass with the given transition band (percent of the lower Nyquist frequency) and
// stop-band attenuation, backed by libsoxr at very high quality.
//
// oneshot() treats every call as a whole signal with silence around it: the filter delay
// is removed, so input sample n lands at output position n x destination / source, and
// nothing of one call reaches the next. Equal rates copy the samples unchanged.
//
// The rates are fixed for the object's life; a rate change means a new object.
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

    // Writes exactly outLen samples: the converted block, cut or followed by silence.
    // Returns outLen. When the filter could not be built (see error()) the output is silence.
    int oneshot(const float *in, int inLen, float *out, int outLen);

    // libsoxr's text when the filter could not be built; empty otherwise.
    const std::string &error() const { return error_; }

private:
    double srcRate_;
    double dstRate_;
    int maxInLen_;
    soxr *soxr_ = nullptr;
    std::string error_;
};
