/*
 * Watches how long output reads take and moves a flag up and down under one mutex. Each real
 * change of the flag is announced through the callback only after the lock is released, so the
 * callback may read the flag or take other locks. noteRead adds up late frames on the render
 * thread, raise and clear force a change, and expire lowers the flag from the meter thread once
 * `since_` is a second old.
 */
#include "effects/slowflag.h"

SlowFlag::SlowFlag(double lateLimitSeconds, std::function<void()> changed)
    : changed_(std::move(changed))
    , lateLimitSeconds_(lateLimitSeconds)
{
}

void SlowFlag::noteRead(double seconds, uint32_t frames, double rate, bool unitOn)
{
    if (rate <= 0)
        return;
    // Example: 512 frames at 48000 Hz are 10.67 ms of audio, so a read under about 11.2 ms is
    // timely and starts the late count anew.
    if (seconds < 1.05 * frames / rate) {
        lateFrames_ = 0;
        return;
    }
    lateFrames_ += frames;
    if (!unitOn) {
        clear();
        return;
    }
    bool raised = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (flag_.load() == 0 && lateFrames_ / rate > lateLimitSeconds_) {
            flag_.store(1);
            raised = true;
        }
        since_ = Clock::now();
    }
    if (raised && changed_)
        changed_();
}

void SlowFlag::raise()
{
    bool raised = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (flag_.load() == 0) {
            flag_.store(1);
            raised = true;
        }
        since_ = Clock::now();
    }
    if (raised && changed_)
        changed_();
}

void SlowFlag::clear()
{
    bool lowered = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (flag_.load() == 1) {
            flag_.store(0);
            lowered = true;
        }
    }
    if (lowered && changed_)
        changed_();
}

void SlowFlag::expire()
{
    bool lowered = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (flag_.load() == 1 && Clock::now() - since_ >= std::chrono::seconds(1)) {
            flag_.store(0);
            lowered = true;
        }
    }
    if (lowered && changed_)
        changed_();
}
