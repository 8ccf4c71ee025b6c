#include "effects/networklatency.h"

#include "effects/networkrunner.h"

#include <QString>

#include <cmath>
#include <map>

namespace {

std::atomic<double> assumedPass{-1.0};

} // namespace

void NetworkLatency::assumePassSeconds(double seconds)
{
    assumedPass.store(seconds);
}

NetworkLatency::NetworkLatency(NetworkRunner &runner, std::vector<float> &passOutput,
                               double blockSeconds, int64_t fixedFrames)
    : runner_(runner), passOutput_(passOutput), blockSeconds_(blockSeconds),
      fixedFrames_(fixedFrames)
{
}

NetworkLatency::~NetworkLatency()
{
    // A unit released soon after it was built need not wait for the timings before its own.
    abandoned_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (measuring_.joinable())
        measuring_.join();
}

bool NetworkLatency::isKnown()
{
    if (!measuredFlag_.load())
        measureInBackground();
    return measuredFlag_.load();
}

void NetworkLatency::measureInBackground()
{
    // Held by a measurement on the calling thread or a short read: look again later.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (lock.owns_lock() && !measuring_.joinable() && seconds_ <= 0) {
        measuring_ = std::thread([this] {
            pass_ = passSeconds(runner_, passOutput_, &abandoned_);
            measuredFlag_ = true;
        });
    }
}

double NetworkLatency::passSeconds(NetworkRunner &runner, std::vector<float> &out,
                                   const std::atomic<bool> *abandoned)
{
    // Held while timing: the next unit waits for this time instead of measuring beside it.
    static std::mutex timing;
    static std::map<QString, double> known;
    std::lock_guard<std::mutex> lock(timing);
    if (abandoned && *abandoned)
        return 0.0;
    // Loaded here rather than when the unit was made: only a unit whose latency is asked
    // (one switched on, or run by a harness) needs its network.
    runner.load();
    if (assumedPass.load() >= 0)
        return assumedPass.load();
    const QString model = runner.modelKey();
    const auto it = known.find(model);
    if (it != known.end())
        return it->second;
    const double seconds = runner.timePasses(out);
    known.emplace(model, seconds);
    return seconds;
}

double NetworkLatency::measured()
{
    if (seconds_ <= 0) {
        if (measuring_.joinable())
            measuring_.join();
        else
            pass_ = passSeconds(runner_, passOutput_, nullptr);
        // 10 % headroom over the pass time keeps the worker ahead of real time.
        seconds_ = pass_ * 1.1 + blockSeconds_;
        measuredFlag_ = true;
    }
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
