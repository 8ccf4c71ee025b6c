#pragma once

#include "effects/dereverbengine.h"
#include "engine/ringbuffer.h"

#include <memory>
#include <mutex>

// One channel of ReverbaneAU: its input and output queues, the last three input blocks
// for the dry path, and its engine (created at the channel's first render).
// Touched only under the unit's render lock.
struct ReverbaneAUChannel
{
    ReverbaneAUChannel()
    {
        inputRing.allocate(1 << 20);
        outputRing.allocate(1 << 20);
        dryRing.allocate(3 * 2048 * sizeof(float), true);
    }

    // -1 until primed, then the ready blocks still to drop; 0 in steady state.
    int primeCount = -1;
    RingBuffer inputRing;
    RingBuffer outputRing;
    RingBuffer dryRing; // overwrite mode, under dryMutex (never contended)
    std::mutex dryMutex;
    std::unique_ptr<DereverbEngine> engine;
};
