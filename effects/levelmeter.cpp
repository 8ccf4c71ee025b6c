/*
 * Keeps a unit's output level and peak hold in dB under one mutex, and lets the level drop to the
 * floor through a 100 ms ticking thread once renders stop. The first record() starts that thread
 * and the destructor joins it.
 */
#include "effects/levelmeter.h"

#include <algorithm>
#include <cmath>

LevelMeter::LevelMeter(std::function<void()> onTick)
    : onTick_(std::move(onTick))
{
}

LevelMeter::~LevelMeter()
{
    stop();
}

double LevelMeter::toDb(double magnitude)
{
    // The negated test also sends NaN and negative magnitudes to the floor.
    if (!(magnitude > 0.0))
        return FloorDb;
    return std::max(FloorDb, 20.0 * std::log10(magnitude));
}

void LevelMeter::record(float largest, unsigned frames, double rate)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        levelDb_ = toDb(largest);
        peakDb_ = std::max(peakDb_, levelDb_);
        lastRender_ = std::chrono::steady_clock::now();
    }
    // Only the render that starts the thread sets the timeout; later block lengths never change
    // it.
    if (thread_.isStarted())
        return;
    const double blockSeconds = rate > 0 ? frames / rate : 0.0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // For example, 8192 frames at 44100 Hz last about 0.186 s, so the timeout stays 0.4 s.
        timeoutSeconds_ = blockSeconds > 0.2 ? 2.0 * blockSeconds : 0.4;
    }
    thread_.start([this] { tick(); });
}

void LevelMeter::tick()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::chrono::duration<double> idle = std::chrono::steady_clock::now() - lastRender_;
        if (idle.count() >= timeoutSeconds_)
            levelDb_ = FloorDb;
    }
    if (onTick_)
        onTick_();
}

double LevelMeter::level() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return levelDb_;
}

double LevelMeter::peak() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return peakDb_;
}

void LevelMeter::setPeak(double db)
{
    std::lock_guard<std::mutex> lock(mutex_);
    peakDb_ = db;
}

void LevelMeter::stop()
{
    thread_.stop();
}
