#include "effects/networklatency.h"

#include "effects/networkrunner.h"

#include <cmath>

NetworkLatency::NetworkLatency(NetworkRunner &runner, std::vector<float> &passOutput,
                               double blockSeconds, int64_t fixedFrames)
    : runner_(runner), passOutput_(passOutput), blockSeconds_(blockSeconds),
      fixedFrames_(fixedFrames)
{
}

double NetworkLatency::measured()
{
    // 10 % headroom over the pass time keeps the worker ahead of real time.
    if (seconds_ <= 0)
        seconds_ = runner_.timePasses(passOutput_) * 1.1 + blockSeconds_;
    return seconds_;
}

int64_t NetworkLatency::framesLocked(unsigned rate)
{
    if (rate != rate_) {
        frames_ = fixedFrames_ + int64_t(std::ceil(measured() * rate));
        rate_ = rate;
    }
    return frames_;
}

int64_t NetworkLatency::frames(unsigned rate)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return framesLocked(rate);
}

double NetworkLatency::seconds(unsigned rate)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (rate == 0)
        return measured();
    return double(framesLocked(rate)) / rate;
}
