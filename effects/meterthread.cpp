/*
 * Calls a tick every 100 ms on one thread until stop() sets the flag under the sleep mutex and
 * wakes the wait. start() checks the flag again under the lock, so concurrent first calls start
 * one thread.
 */
#include "effects/meterthread.h"

#include <chrono>

MeterThread::~MeterThread()
{
    stop();
}

void MeterThread::start(std::function<void()> tick)
{
    if (started_.load())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_.load())
        return;
    stop_.store(false);
    thread_ = std::thread([this, tick = std::move(tick)] {
        using Clock = std::chrono::steady_clock;
        while (!stop_.load()) {
            // The deadline is taken before the tick, so the tick's own time counts towards the
            // period.
            const Clock::time_point next = Clock::now() + std::chrono::milliseconds(100);
            tick();
            // stop() notifies, so it never waits a whole period.
            std::unique_lock<std::mutex> lock(sleepMutex_);
            stopped_.wait_until(lock, next, [this] { return stop_.load(); });
        }
    });
    started_.store(true);
}

void MeterThread::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    {
        std::lock_guard<std::mutex> sleep(sleepMutex_);
        stop_.store(true);
    }
    stopped_.notify_all();
    if (thread_.joinable())
        thread_.join();
}
