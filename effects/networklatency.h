#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class NetworkRunner;

// A neural unit's latency: five timed network passes, measured once by the first call
// and kept for the unit's life. At rate r the unit's silent lead is
//     L = fixedFrames + ceil((1.1 x pass + blockSeconds) x r)
// frames, and seconds() answers L / r, so that the effect node drops exactly L frames.
//
// Any thread; the first call runs the network on the calling thread, so it must come
// before the unit's worker uses the runner (units make it in configure()).
class NetworkLatency
{
public:
    // `runner` and `passOutput` belong to the unit and outlive this object.
    NetworkLatency(NetworkRunner &runner, std::vector<float> &passOutput, double blockSeconds,
                   int64_t fixedFrames = 0);

    int64_t frames(unsigned rate);
    // L / rate; with no rate yet, the measured seconds without the fixed frames.
    double seconds(unsigned rate);

private:
    double measured();
    int64_t framesLocked(unsigned rate);

    NetworkRunner &runner_;
    std::vector<float> &passOutput_;
    const double blockSeconds_;
    const int64_t fixedFrames_;
    std::mutex mutex_; // guards the three below
    double seconds_ = 0.0;
    unsigned rate_ = 0;
    int64_t frames_ = 0;
};
