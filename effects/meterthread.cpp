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
            const Clock::time_point next = Clock::now() + std::chrono::milliseconds(100);
            tick();
            // Short sleeps so that stop() never waits a whole period.
            while (!stop_.load() && Clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    started_.store(true);
}

void MeterThread::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
}
