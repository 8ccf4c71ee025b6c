#pragma once

#include "effects/ibandsplitter.h"
#include "effects/realfft.h"

#include <vector>

// Splits one channel into overlapping frequency bands by fast convolution: Hann-windowed
// frames at hop h = blockSize / overlap, a forward DFT of fftSize = 4h points, one
// zero-phase gain curve per band, inverse DFT, overlap-add. Bands are centred on the given
// frequencies and cross over with sin^2 slopes between neighbouring centres; the first is
// flat down to 0 Hz, the last up to Nyquist. All bands at gain 1 sum to the input.
//
// Delay: merge() returns the input delayed by exactly 2 x blockSize samples; the first two
// blocks hold the start-up transient of the zero history. After split(), every band
// vector holds 3 x blockSize samples of which positions up to blockSize + h - 1 are final,
// so a consumer may look ahead up to h samples beyond the current block.
//
// Threads: split() and merge() on the owner's thread; split() runs the bands of each block
// on TBB workers and waits for them. No reset: the owner rebuilds the splitter.
class BandSplitterFft : public IBandSplitter
{
public:
    // `centres` ascending, at least two, below sampleRate / 2; blockSize divisible by
    // overlap. The frames rely on fftSize being exactly 4h (no padding to another size).
    BandSplitterFft(int sampleRate, int blockSize, std::vector<float> centres, int overlap);

    // Takes blockSize new samples; returns the band vectors (3 x blockSize each).
    const std::vector<std::vector<float>> &split(const std::vector<float> &block) override;
    // blockSize samples: sum over bands of band[n] x gains[n]; then drops them.
    std::vector<float> merge(const std::vector<float> &gains) override;
    // Returns `wanted`: valid for wanted up to hop().
    int lookAhead(int wanted) override { return wanted; }

    // The band vectors for a consumer that rescales them in place between split() and
    // merge().
    std::vector<std::vector<float>> &bands() { return bandBuffers_; }

    int blockSize() const { return blockSize_; }
    int hop() const { return hop_; }
    int fftSize() const { return fftSize_; }
    int bandCount() const { return int(centres_.size()); }
    // The gain of each DFT bin k (k x sampleRate / fftSize Hz), k = 0..2h-1, of band j;
    // the Nyquist bin takes the last value.
    const std::vector<float> &kernel(int band) const { return kernels_[band]; }

    // A band's gain curve for 2h bins (mean of 32 fine points per bin); previous and next
    // are the neighbouring centres, or -1 for the first and last band.
    static std::vector<float> designBandResponse(float previous, float centre, float next,
                                                 int sampleRate, int n, int fine = 32);

private:
    void splitBand(int band, int frameIndex);

    int blockSize_;
    int hop_;
    int fftSize_;
    RealFft fft_;
    std::vector<float> centres_;
    std::vector<std::vector<float>> kernels_;
    std::vector<float> window_;

    std::vector<float> history_;
    int readPos_;
    FftBuffer frame_;
    // Spectrum of each frame of the current block.
    std::vector<FftBuffer> spectra_;
    // Per band: the filtered spectrum and its inverse transform.
    std::vector<FftBuffer> bandSpectra_;
    std::vector<FftBuffer> bandFrames_;
    std::vector<std::vector<float>> bandBuffers_;
};
