#pragma once

#include "effects/aubase.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

// For a unit's own thread held back on purpose: returns once `unit` raises its too-slow
// flag (a render gave up waiting for that thread, or read late), once `released` is set,
// or after `limitMs`. Without a unit only `released` or the limit end the wait.
inline void holdBack(AUBase *unit, int limitMs, const std::atomic<bool> *released = nullptr)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    uint8_t slow = 0;
    while (slow == 0 && !(released && released->load())
           && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (unit)
            unit->getProperty(PropTooSlow, 0, 0, &slow);
    }
}
