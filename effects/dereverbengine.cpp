/*
 * Builds a dereverberation pass over one channel's bands. The constructor keeps the band centres
 * below Nyquist, chooses which of them are processed, and derives factors, merge gains and weights
 * from the config. processBlock splits a block, refreshes any changed control, runs processBand
 * for each processed band in parallel in the caller's float mode, then merges. Each processBand
 * writes only its own band and per-band state, and the shared config is updated before the
 * parallel loop starts.
 */
#include "effects/dereverbengine.h"

#include "effects/bandsplitterfft.h"

#include "effects/floatmode.h"

#include <algorithm>
#include <cmath>

namespace {

// Centre at which the passed top band starts when downsampling is asked above 48 kHz.
constexpr float kTopBandHz = 16000.0f;

} // namespace

DereverbEngine::DereverbEngine(int blockSize, int sampleRate, bool downsample, int overlap,
                               const DereverbConfig &config)
    : config_(config)
    , blockSize_(blockSize)
    , sampleRate_(sampleRate)
    , fastSmoother_(2, config.shortTime, sampleRate)
    , fastRelease_(1, config.shortTime, sampleRate)
    , slowRelease_(1, config.longTime, sampleRate)
{
    const std::vector<float> &all = bandCentreFrequencies();
    bandCount_ = 0;
    // Nyquist uses integer halving, so at 44100 Hz a centre at 22050 or above is not kept.
    while (bandCount_ < int(all.size()) && float(sampleRate / 2) > all[bandCount_])
        ++bandCount_;
    const std::vector<float> centres(all.begin(), all.begin() + bandCount_);
    firstPassedBand_ = bandCount_;
    // Otherwise firstPassedBand_ equals bandCount_ and every band is processed; lower_bound
    // assumes the centres ascend.
    if (downsample && sampleRate > 48000)
        firstPassedBand_ = int(std::lower_bound(centres.begin(), centres.end(), kTopBandHz)
                               - centres.begin());
    splitter_ = std::make_unique<BandSplitterFft>(sampleRate, blockSize, centres, overlap);

    fastState_.assign(bandCount_, FastState());
    slowState_.assign(bandCount_, 0.0f);
    fastEnv_.assign(bandCount_, std::vector<float>(blockSize_, 0.0f));
    slowEnv_.assign(bandCount_, std::vector<float>(blockSize_, 0.0f));

    config_.bandFactors = strengthToBandFactors(config_.amount, config_.ratios);
    updateMergeGains();
    const float l = config_.lowWeight, m = config_.midWeight, h = config_.highWeight;
    // Bands 0 to 3 take the low weight, 4 to 6 the mid weight and 7 to 9 the high weight.
    config_.bandWeights = {l, l, l, l, m, m, m, h, h, h};
}

DereverbEngine::~DereverbEngine() = default;

std::vector<float> DereverbEngine::strengthToBandFactors(double amount, std::vector<float> ratios)
{
    for (float &p : ratios) {
        // Worked with ratio 0.5: amount 0.2 gives 0.5 / 0.4 x 0.26 = 0.325, and amount 0.7 gives
        // 0.5 / 0.6 x 0.3 + 0.5 = 0.75.
        if (amount <= 0.4)
            p = float(p / 0.4 * (0.7 * amount + 0.12));
        else
            p = float((1.0 - p) / 0.6 * (amount - 0.4) + p);
    }
    return ratios;
}

int DereverbEngine::lookAheadSamples() const
{
    return splitter_->lookAhead(std::min(fastSmoother_.delay(), splitter_->hop()));
}

void DereverbEngine::updateMergeGains()
{
    const float lowCut = config_.lowCut;
    config_.mergeGains = config_.volumes;
    // lowCut 0.75 gives band 0 a gain of 0.25 and band 1 a gain of 0.5; below 0.5, band 1 stays at
    // 1.
    config_.mergeGains[0] = 1.0f - lowCut;
    config_.mergeGains[1] = lowCut < 0.5f ? 1.0f : 1.0f - (lowCut - 0.5f) * 2.0f;
}

bool DereverbEngine::processBlock(std::vector<float> &block, float shortTime, float longTime,
                                  float amount, float low, float mid, float high, float lowCut,
                                  const std::vector<float> *ratios,
                                  const std::vector<float> *volumes)
{
    splitter_->split(block);

    // Rebuilding changes only the coefficients; the envelope state in fastState_ and slowState_ is
    // kept.
    if (shortTime != config_.shortTime) {
        config_.shortTime = shortTime;
        fastSmoother_ = BesselSmoother(2, shortTime, sampleRate_);
        fastRelease_ = BesselSmoother(1, shortTime, sampleRate_);
    }
    if (longTime != config_.longTime) {
        config_.longTime = longTime;
        slowRelease_ = BesselSmoother(1, longTime, sampleRate_);
    }
    if (ratios)
        config_.ratios = *ratios;
    // New ratios force a recompute even when the amount is unchanged.
    if (amount != config_.amount || ratios) {
        config_.amount = amount;
        config_.bandFactors = strengthToBandFactors(amount, config_.ratios);
    }
    if (volumes)
        config_.volumes = *volumes;
    if (lowCut != config_.lowCut || volumes) {
        config_.lowCut = lowCut;
        updateMergeGains();
    }
    if (low != config_.lowWeight || mid != config_.midWeight || high != config_.highWeight) {
        config_.lowWeight = low;
        config_.midWeight = mid;
        config_.highWeight = high;
        config_.bandWeights = {low, low, low, low, mid, mid, mid, high, high, high};
    }

    parallelForInCallersMode(0, firstPassedBand_, [this](int band) { processBand(band); });

    block = splitter_->merge(config_.mergeGains);

    // The first two calls still merge their output but return false.
    if (warmup_ >= 1) {
        --warmup_;
        return false;
    }
    return true;
}

void DereverbEngine::processBand(int j)
{
    const float a = config_.bandFactors[j];
    const float w = config_.bandWeights[j];
    std::vector<float> &band = splitter_->bands()[j];
    std::vector<float> &fastEnv = fastEnv_[j];
    std::vector<float> &slowEnv = slowEnv_[j];
    const int n = blockSize_;
    const int d = lookAheadSamples();

    // Fast envelope: a second-order Bessel smoother of the power that lets a sample in only
    // while it is above the smoother's own output, so that it follows onsets and releases
    // no faster than the first-order pole.
    const double b0 = fastSmoother_.b0();
    const double a1 = fastSmoother_.a1();
    const double a2 = fastSmoother_.a2();
    const float p = float(fastRelease_.pole());
    FastState st = fastState_[j];
    // Each envelope reads d samples ahead of the sample its gain scales, so band holds at least n
    // + d samples.
    for (int l = 0; l < n; ++l) {
        const float power = band[d + l] * band[d + l];
        // The input taps weigh the current, previous and second previous admitted power by 1, 2
        // and 1 times b0; the current power is added only when admitted.
        float y = float(b0 * (2.0 * st.x1 + st.x2) - a1 * st.y1 - a2 * st.y2);
        st.x2 = st.x1;
        if (y > power) {
            st.x1 = 0.0f;
        } else {
            st.x1 = power;
            y = float(y + b0 * power);
        }
        y = std::max(y, p * st.y1);
        st.y2 = st.y1;
        st.y1 = y;
        fastEnv[l] = y;
    }
    fastState_[j] = st;

    // Slow envelope: the peak of the fast one, releasing with the slow pole.
    const float q = float(slowRelease_.pole());
    float s = slowState_[j];
    for (int l = 0; l < n; ++l) {
        // s never falls below the fast value, so the log ratio below is never negative.
        s = std::max(fastEnv[l], q * s);
        slowEnv[l] = s;
    }
    slowState_[j] = s;

    // A zero weight still updates both envelopes, so re-enabling the band resumes from the current
    // state.
    if (w == 0.0f)
        return;
    // (fast / slow)^((1/a - 1) / 2): the dB difference of the squared powers, halved and
    // scaled by (1 - 1/a), back to a factor. Where the envelopes agree it is exactly 1.
    const double exponent = 0.5 * (1.0 - 1.0 / a) * 4.3429446 * 0.115129255;
    for (int l = 0; l < n; ++l) {
        const float f = fastEnv[l];
        const float sl = slowEnv[l];
        if (f == sl || !(f < 1.0f))
            continue;
        // The 1e-30 terms keep the logarithm finite at zero power; for a factor below 1 the
        // exponent is negative, so the gain is at most 1.
        const float ratio = std::log((sl * sl + 1e-30f) / (f * f + 1e-30f));
        const float gain = std::exp(float(ratio * exponent));
        // A gain of 0.2 at weight 0.5 scales the sample by 0.6.
        band[l] *= (gain - 1.0f) * w + 1.0f;
    }
}
