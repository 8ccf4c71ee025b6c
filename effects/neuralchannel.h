#pragma once

#include "engine/ringbuffer.h"

#include <cstdint>

// One channel of a neural waveform unit: the render thread writes its input ring and
// reads its output ring, the worker does the opposite (waiting mode, guarded by the
// unit's input and output mutexes).
struct NeuralChannel
{
    RingBuffer inputRing;
    RingBuffer outputRing;
    // Render thread only: frames that a timed-out read filled with silence and whose
    // samples, when they arrive, are dropped so that the output stays aligned.
    int64_t owedFrames = 0;
};
