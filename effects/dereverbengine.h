#pragma once

#include "effects/besselsmoother.h"
#include "effects/dereverbconfig.h"

#include <memory>
#include <vector>

class BandSplitterFft;

// Removes room reverberation from one channel, block by block. Each block is split into
// the bands of bandCentreFrequencies() below Nyquist (BandSplitterFft); per band a fast
// envelope of the power tracks the direct sound and a slow one holds the recent peak,
// releasing over longTime. Where the fast envelope has fallen below the slow one (a
// decaying tail) the band is expanded downwards by (fast / slow)^((1/a - 1) / 2), a being
// the band's factor from strengthToBandFactors(); the bands are then summed with the
// merge gains.
//
// Output: the input delayed by exactly two blocks at every rate. The first two
// processBlock() calls return false (start-up output, to be dropped).
//
// Every rate is processed at full rate: a halved rate would need anti-alias and
// interpolation filters whose delay the two blocks cannot hold, and would gain nothing in
// band resolution or look-ahead time. The envelopes look ahead by the fast smoother's
// delay, clamped to the splitter's final samples (one hop; the clamp acts at 176.4 and
// 192 kHz). With `downsample` above 48 kHz the band from 16 kHz up passes unprocessed.
//
// Threads: processBlock() on the owner's thread; the bands run on TBB workers inside it.
// Engines share nothing.
class DereverbEngine
{
public:
    // Callers pass blockSize 2048, downsample true and overlap 2.
    DereverbEngine(int blockSize, int sampleRate, bool downsample, int overlap,
                   const DereverbConfig &config);
    ~DereverbEngine();

    DereverbEngine(const DereverbEngine &) = delete;
    DereverbEngine &operator=(const DereverbEngine &) = delete;

    // Processes one block (blockSize samples) in place; false during the warm-up. The band
    // controls low, mid, high are 0..1 (0 leaves those bands unprocessed), amount 0..1.
    // Null vectors keep the stored ratios and volumes.
    bool processBlock(std::vector<float> &block, float shortTime, float longTime, float amount,
                      float low, float mid, float high, float lowCut,
                      const std::vector<float> *ratios, const std::vector<float> *volumes);

    // Per-band tail factors for amount x (1 - strength / 100): 1 at x = 1 (untouched),
    // the ratio itself at x = 0.4, 0.3 x ratio at x = 0.
    static std::vector<float> strengthToBandFactors(double amount, std::vector<float> ratios);

    int bandCount() const { return bandCount_; }
    int blockSize() const { return blockSize_; }
    // Samples the envelopes look ahead: the fast smoother's delay, at most one hop.
    int lookAheadSamples() const;

private:
    struct FastState
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    void processBand(int band);
    void updateMergeGains();

    DereverbConfig config_;
    int blockSize_;
    int sampleRate_;
    int bandCount_;
    // Bands at or above this index pass unprocessed.
    int firstPassedBand_;
    std::unique_ptr<BandSplitterFft> splitter_;
    BesselSmoother fastSmoother_;
    BesselSmoother fastRelease_;
    BesselSmoother slowRelease_;

    // Per band, touched only by that band's loop body.
    std::vector<FastState> fastState_;
    std::vector<float> slowState_;
    std::vector<std::vector<float>> fastEnv_;
    std::vector<std::vector<float>> slowEnv_;

    int warmup_ = 2;
};
