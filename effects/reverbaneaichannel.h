#pragma once

#include "effects/dereverbengine.h"
#include "effects/neuralchannel.h"
#include "engine/ringbuffer.h"

#include <memory>
#include <mutex>

// One channel of ReverbaneAI: the rings to and from the worker (`net`: input and output
// of the network stage, under the unit's input and output mutexes) and the DSP stage,
// which only the render touches: input not yet cut into 2048-sample blocks, the last
// three blocks before dereverberation, the engine (created at the channel's first render).
struct ReverbaneAIChannel
{
    explicit ReverbaneAIChannel(uint32_t netRingBytes)
    {
        net.inputRing.allocate(netRingBytes);
        net.outputRing.allocate(netRingBytes);
        dspInputRing.allocate(1 << 20);
        dryRing.allocate(3 * 2048 * sizeof(float), true);
    }

    NeuralChannel net;
    // -1 until the first two blocks have been written in twice, then the engine's ready
    // blocks still to drop; 0 in steady state.
    int warmup = -1;
    RingBuffer dspInputRing;
    RingBuffer dryRing; // overwrite mode, under dryMutex (never contended)
    std::mutex dryMutex;
    std::unique_ptr<DereverbEngine> engine;
};
