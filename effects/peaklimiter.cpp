/*
 * Runs the look-ahead limiter one sample at a time. Each new sample goes into its channel's delay
 * line while the sample from L earlier comes out. The peak hold and two running-sum averages turn
 * the current peak into a gain reduction, and the delayed sample is scaled by it. Positions, sums,
 * hold and reduction all live in members, so blocks of any size continue the same stream.
 */
#include "effects/peaklimiter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

PeakLimiter::PeakLimiter(unsigned channels, float seconds, int sampleRate)
    : sampleRate_(sampleRate)
    , length_(std::max(2, int(float(sampleRate) * seconds)))
{
    delayLines_.assign(channels, std::vector<float>(length_, 0.0f));
    peakHistory_.assign(length_, 0.0f);
    const size_t half = size_t(int64_t(float(length_) * 0.5f));
    averageLine1_.assign(half, 0.0f);
    averageLine2_.assign(half, 0.0f);
    delayed_.assign(channels, 0.0f);
}

void PeakLimiter::process(std::vector<std::vector<float>> &blocks,
                          const std::vector<float> &peak, float release, float headroom,
                          float outputGain)
{
    const int half = length_ / 2;
    const size_t channels = std::min(blocks.size(), delayLines_.size());
    // Per-sample factor for a time constant of release x 0.5 s. At 48000 Hz with release 0.2 it is
    // exp(-1/4800), about 0.99979.
    const float decay = float(std::exp(-1.0 / (double(sampleRate_) * release * 0.5)));

    for (size_t i = 0; i < peak.size(); ++i) {
        const float p = peak[i];
        peakHistory_[position_] = p;
        for (size_t c = 0; c < channels; ++c) {
            delayed_[c] = delayLines_[c][position_];
            delayLines_[c][position_] = blocks[c][i];
        }

        // A held peak is rescanned from the history once it has been held for L samples.
        if (holdCounter_ <= 0) {
            // The full O(L) rescan runs at most once per L samples. Between rescans only larger
            // peaks restart the hold.
            peakHold_ = *std::max_element(peakHistory_.begin(), peakHistory_.end());
            holdCounter_ = length_;
        } else if (std::fabs(p) > peakHold_) {
            peakHold_ = std::fabs(p);
            holdCounter_ = length_;
        } else {
            --holdCounter_;
        }

        const float level = peakHold_ * headroom;
        // Peak 1.0 with headroom 2 gives level 2, so required is 0.5/half. After L samples both
        // averages have filled and sum2_ reaches 0.5, which halves the delayed peak.
        const float required = (1.0f - (level > 1.0f ? 1.0f / level : 1.0f)) / float(half);

        // Adding the new value and subtracting the one it overwrites keeps each sum current in
        // O(1).
        sum1_ += required - averageLine1_[halfPosition_];
        averageLine1_[halfPosition_] = required;
        const float first = sum1_ / float(half);
        sum2_ += first - averageLine2_[halfPosition_];
        averageLine2_[halfPosition_] = first;

        // Release decays the reduction toward 0, but it jumps straight up to sum2_ whenever the
        // smoothed requirement is larger.
        reduction_ = std::max(0.0f, reduction_ * decay);
        if (reduction_ < sum2_)
            reduction_ = sum2_;

        for (size_t c = 0; c < channels; ++c)
            blocks[c][i] = (1.0f - reduction_) * delayed_[c] * outputGain;

        if (++position_ == length_)
            position_ = 0;
        if (++halfPosition_ == half)
            halfPosition_ = 0;
    }
}
