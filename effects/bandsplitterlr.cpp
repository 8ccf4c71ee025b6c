/*
 * Each crossover runs two low-pass and two high-pass sections on two band buffers, and split
 * cascades the input through the crossovers in order; the lower bands then pass through the
 * all-pass sections of the crossovers above them, and merge weights and sums the bands.
 */
#include "effects/bandsplitterlr.h"

#include <algorithm>

namespace {

// The single-precision value of sqrt(2) / 2: Butterworth sections.
constexpr double kButterworthQ = double(0.70710677f);
constexpr double kAllPassQ = 0.5;

} // namespace

BandSplitterLr::BandSplitterLr(int sampleRate, int blockSize, std::vector<double> frequencies)
    : blockSize(blockSize)
{
    // Each crossover gets an all-pass row as long as the crossover list, and split reads row l
    // only at columns below l.
    for (double f : frequencies)
        addCrossover(sampleRate, float(f), int(frequencies.size()));
    bands.assign(frequencies.size() + 1, std::vector<float>(blockSize, 0.0f));
}

BandSplitterLr::BandSplitterLr(int sampleRate, int blockSize, std::vector<float> frequencies)
    : blockSize(blockSize)
{
    for (float f : frequencies)
        addCrossover(sampleRate, f, int(frequencies.size()));
    bands.assign(frequencies.size() + 1, std::vector<float>(blockSize, 0.0f));
}

void BandSplitterLr::addCrossover(int sampleRate, float frequency, int count)
{
    const BiquadSection lp = BiquadSection::lowPass(sampleRate, frequency, kButterworthQ);
    const BiquadSection hp = BiquadSection::highPass(sampleRate, frequency, kButterworthQ);
    // Both stages of each pair start as copies of one design, but each copy keeps its own filter
    // state.
    crossovers.push_back({sampleRate, frequency, lp, lp, hp, hp});
    allPass.emplace_back(count, BiquadSection::allPass(sampleRate, frequency, kAllPassQ));
}

const std::vector<std::vector<float>> &BandSplitterLr::split(const std::vector<float> &block)
{
    const int n = std::min<int>(blockSize, int(block.size()));
    const int count = int(crossovers.size());
    for (int k = 0; k < count; ++k) {
        Crossover &c = crossovers[k];
        // Crossover k splits what lies above crossover k-1: for two crossovers, the block is
        // copied to bands 0 and 1, then band 1 is copied to band 2 before band 1 is low-passed at
        // the second frequency.
        const float *source = k == 0 ? block.data() : bands[k].data();
        std::copy(source, source + n, bands[k + 1].begin());
        if (k == 0)
            std::copy(source, source + n, bands[0].begin());
        c.lowPass1.process(bands[k].data(), n);
        c.lowPass2.process(bands[k].data(), n);
        c.highPass1.process(bands[k + 1].data(), n);
        c.highPass2.process(bands[k + 1].data(), n);
    }
    // Band k passes through the all-pass of every crossover l above k; the top two bands need
    // none.
    for (int k = 0; k + 1 < count; ++k)
        for (int l = k + 1; l < count; ++l)
            allPass[l][k].process(bands[k].data(), n);
    return bands;
}

std::vector<float> BandSplitterLr::merge(const std::vector<float> &gains)
{
    std::vector<float> out(blockSize, 0.0f);
    for (size_t i = 0; i < bands.size(); ++i) {
        const float g = gains[i];
        const std::vector<float> &band = bands[i];
        for (int n = 0; n < blockSize; ++n)
            out[n] += band[n] * g;
    }
    return out;
}

// The bands are causal filter outputs for the current block, so no samples beyond it are offered.
int BandSplitterLr::lookAhead(int)
{
    return 0;
}
