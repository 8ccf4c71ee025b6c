#pragma once

#include <vector>

// Look-ahead peak limiter: delays every channel by L = (int)(rate x seconds) samples,
// holds the peak of the loudest channel over the last L samples, and smooths the
// reduction that keeps that peak (raised by the headroom) at full scale with two
// cascaded moving averages of L / 2 samples, so that the reduction is complete when
// the peak leaves the delay line. Release is exponential.
//
// A stream: delay lines, averages, hold and reduction run on from call to call, so a
// stream cut into blocks of any size gives the same output. Single thread.
class PeakLimiter
{
public:
    PeakLimiter(unsigned channels, float seconds, int sampleRate);

    // Processes the first peak.size() samples of every block in place: sample i becomes
    // (1 - reduction) x (the input L samples earlier) x outputGain. `peak` is the
    // loudest channel's magnitude per sample. The release time constant is
    // release x 0.5 seconds.
    void process(std::vector<std::vector<float>> &blocks, const std::vector<float> &peak,
                 float release, float headroom, float outputGain);

    int length() const { return length_; }
    unsigned channels() const { return unsigned(delayLines_.size()); }
    float reduction() const { return reduction_; }

private:
    std::vector<std::vector<float>> delayLines_;
    std::vector<float> peakHistory_;
    std::vector<float> averageLine1_;
    std::vector<float> averageLine2_;
    std::vector<float> delayed_;
    int position_ = 0;
    int halfPosition_ = 0;
    float sum1_ = 0.0f;
    float sum2_ = 0.0f;
    float reduction_ = 0.0f;
    float peakHold_ = 0.0f;
    int holdCounter_ = 0;
    int sampleRate_;
    int length_;
};
