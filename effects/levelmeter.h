#pragma once

#include "effects/meterthread.h"

#include <chrono>
#include <functional>
#include <mutex>

// A unit's output level and peak hold in dB, with the decay thread that lets the level
// fall back to the floor when rendering stops.
//
// record(): render thread. The first call starts the decay thread with that render's
// length: the level falls to -57 once no render has happened for 0.4 s, or for twice the
// first block's duration when that exceeds 0.2 s; the thread tests every 100 ms and, in
// the same pass, calls `onTick` (the too-slow flag's expiry). level(), peak(), setPeak():
// any thread. All values are guarded by one mutex.
class LevelMeter
{
public:
    static constexpr double FloorDb = -57.0;

    explicit LevelMeter(std::function<void()> onTick = {});
    ~LevelMeter();

    // 20 x log10(magnitude), never below the floor; the floor for 0.
    static double toDb(double magnitude);

    // `largest`: the largest absolute output sample of a render of `frames` at `rate`.
    void record(float largest, unsigned frames, double rate);
    double level() const;
    double peak() const;
    // The editors write the floor to reset the peak hold.
    void setPeak(double db);
    // Joins the decay thread; the unit's destructor calls it before its other members go.
    void stop();

private:
    void tick();

    mutable std::mutex mutex_;
    double levelDb_ = FloorDb;
    double peakDb_ = FloorDb;
    double timeoutSeconds_ = 0.4;
    std::chrono::steady_clock::time_point lastRender_;
    std::function<void()> onTick_;
    MeterThread thread_; // last: stopped before the members it reads go
};
