#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A std::thread that calls a function every 100 ms until stopped: the meters' decay loop.
// start(): any thread, usually the render thread; only the first call starts the thread.
// stop(): sets the stop flag, wakes the thread and joins (within one tick); the destructor
// calls it, so an owner declares the thread after everything the tick touches.
class MeterThread
{
public:
    MeterThread() = default;
    MeterThread(const MeterThread &) = delete;
    MeterThread &operator=(const MeterThread &) = delete;
    ~MeterThread();

    void start(std::function<void()> tick);
    void stop();
    bool isStarted() const { return started_.load(); }

private:
    std::mutex mutex_; // guards thread_
    std::mutex sleepMutex_;
    std::condition_variable stopped_;
    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> stop_{false};
};
