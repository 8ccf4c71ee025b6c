#pragma once

#include "effects/biquadsection.h"
#include "effects/ibandsplitter.h"

#include <vector>

// Splits one channel into N + 1 bands at N ascending crossover frequencies with
// fourth-order Linkwitz-Riley crossovers (two cascaded Butterworth sections each). Lower
// bands pass through all-pass sections of every later crossover so that the bands sum
// back to the input up to one common all-pass response. One splitter per channel; the
// filter states run on from block to block and are never reset. Not thread-safe.
class BandSplitterLr : public IBandSplitter
{
public:
    BandSplitterLr(int sampleRate, int blockSize, std::vector<double> frequencies);
    BandSplitterLr(int sampleRate, int blockSize, std::vector<float> frequencies);

    // `block` must hold exactly blockSize samples.
    const std::vector<std::vector<float>> &split(const std::vector<float> &block) override;
    std::vector<float> merge(const std::vector<float> &gains) override;
    int lookAhead(int wanted) override;

private:
    struct Crossover
    {
        int sampleRate;
        float frequency;
        BiquadSection lowPass1, lowPass2, highPass1, highPass2;
    };

    void addCrossover(int sampleRate, float frequency, int count);

    std::vector<Crossover> crossovers;
    // allPass[l][k] aligns band k with crossover l.
    std::vector<std::vector<BiquadSection>> allPass;
    int blockSize;
    std::vector<std::vector<float>> bands;
};
