#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Where a thread with nothing to do sleeps until another thread changes something it
// waits for: a condition variable behind a change counter, so that idle threads cost
// nothing and a change is never missed.
//
// The changing side publishes its change (under its own lock or through atomics) and
// then calls notify(). The waiting side reads epoch() before it tests its condition and,
// when the condition does not hold, calls waitChange() with that epoch: a notify() after
// the read ends the wait at once, however late the waiter gets there. waitFor() wraps
// both steps around a test.
//
// notify() costs one atomic increment when nobody waits; it may be called with any lock
// held, because a waiter holds the internal mutex only while it reads the counter.
// Several threads may wait on one Wakeup (a node shares one among its state and rings);
// every notify() wakes all of them and each tests its own condition again.
class Wakeup
{
public:
    // Unbounded waits test their condition again after this long without a notify(): a
    // safety net against a change announced nowhere, never the way a change is seen.
    static constexpr int SafetyMs = 500;

    Wakeup() = default;
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    uint64_t epoch() const { return epoch_.load(); }
    void notify();

    // Waits until a notify() after `seen` was read, or the time-out. True on a change.
    bool waitChange(uint64_t seen, std::chrono::milliseconds timeout);

    // Tests `ready` until it returns true (true) or `timeoutMs` has passed (false); -1
    // waits without limit, 0 tests once. `ready` runs on the caller's thread without any
    // lock of this object, so it may lock what it needs and do its work in the same step.
    template <typename Ready>
    bool waitFor(int timeoutMs, Ready ready);

private:
    std::atomic<uint64_t> epoch_{0};
    std::atomic<int> waiters_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
};

template <typename Ready>
bool Wakeup::waitFor(int timeoutMs, Ready ready)
{
    using Clock = std::chrono::steady_clock;
    // Most waits are over at the first test: the clock is read only when one is not.
    Clock::time_point deadline;
    bool first = true;
    for (;;) {
        const uint64_t seen = epoch();
        if (ready())
            return true;
        std::chrono::milliseconds slice(SafetyMs);
        if (timeoutMs >= 0) {
            const Clock::time_point now = Clock::now();
            if (first) {
                deadline = now + std::chrono::milliseconds(timeoutMs);
                first = false;
            }
            if (now >= deadline)
                return false;
            // Rounded up: a wait cut short by rounding would test once more for nothing.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            slice = std::min(slice, left);
        }
        waitChange(seen, slice);
    }
}
