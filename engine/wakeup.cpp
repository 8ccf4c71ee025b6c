#include "engine/wakeup.h"

void Wakeup::notify()
{
    // Both counters are sequentially consistent: a waiter that registers after this
    // load saw zero is sure to read the new epoch in its test.
    epoch_.fetch_add(1);
    if (waiters_.load() == 0)
        return;
    {
        // Taken once so that a waiter between its test and its sleep cannot miss the wake.
        std::lock_guard<std::mutex> lock(mutex_);
    }
    changed_.notify_all();
}

bool Wakeup::waitChange(uint64_t seen, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    waiters_.fetch_add(1);
    const bool changed = changed_.wait_for(lock, timeout, [&] { return epoch_.load() != seen; });
    waiters_.fetch_sub(1);
    return changed;
}
