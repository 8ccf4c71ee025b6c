#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

// A unit's "falling behind" flag (the neural units' too-slow warning, the leveller's busy
// flag). A read of rendered output is late when it took at least 5 % longer than the
// audio it delivered; late reads add up until they exceed `lateLimitSeconds` of audio
// (0: the first late read raises the flag), while any timely read starts the count anew.
// The flag falls 1 s after the last late read (expire(), called by the meter thread).
//
// noteRead(): render thread; expire(): meter thread; value(): any thread. `changed` runs
// on the thread that changed the flag, after the lock is released (the unit emits
// propertyChanged from it).
class SlowFlag
{
public:
    SlowFlag(double lateLimitSeconds, std::function<void()> changed);

    // One output read of `frames` frames at `rate` that took `seconds`. While the unit is
    // off a late read clears the flag instead of raising it.
    void noteRead(double seconds, uint32_t frames, double rate, bool unitOn);
    // Render thread: raises the flag now (announced when it was down), as a late read
    // does; for reads that timed out.
    void raise();
    // Render thread: lowers the flag now (announced when it was up).
    void clear();
    // Meter thread: lowers the flag when at least 1 s has passed since the last late read.
    void expire();
    uint8_t value() const { return flag_.load(); }

private:
    using Clock = std::chrono::steady_clock;

    std::function<void()> changed_;
    std::mutex mutex_;
    double lateLimitSeconds_;
    int64_t lateFrames_ = 0;   // render thread only
    Clock::time_point since_;  // guarded by mutex_
    std::atomic<uint8_t> flag_{0}; // written under mutex_
};
