#pragma once

#include "effects/placekeeper.h"
#include "engine/ringbuffer.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class SlowFlag;

// One channel of a neural unit: the render thread writes its input ring and reads its
// output ring, the worker does the opposite (waiting mode, guarded by the unit's input
// and output mutexes).
//
// Waiting rule: the render's waits last `timeoutMs` (AUBase::renderWaitMs: the unit's
// time-out in real time, no limit otherwise) or until the unit's stop flag; a wait that
// gives up keeps the stream's place (PlaceKeeper). The worker's waits have no limit and
// end only with the stop flag.
struct NeuralChannel
{
    RingBuffer inputRing;
    RingBuffer outputRing;
    // Render thread only.
    PlaceKeeper inputPlace;
    PlaceKeeper outputPlace;

    // Render thread: appends `frames` input samples. False when they were given up (the
    // worker is that far behind); silence takes their place before the next write.
    bool writeInput(const float *samples, uint32_t frames, int timeoutMs, std::mutex *inputMutex,
                    const std::atomic<bool> &stop);

    // Render thread: the next `frames` output samples into `plane`. A read that gives up
    // delivers silence, its samples are dropped when they arrive, and it raises `slow`
    // while the unit is on; a read that took at least 5 % longer than its audio counts
    // as late (SlowFlag::noteRead).
    void readOutput(float *plane, uint32_t frames, int timeoutMs, std::mutex *outputMutex,
                    const std::atomic<bool> &stop, SlowFlag &slow, double rate, bool unitOn);

    // Worker: appends `count` samples to the output ring, waiting for room as long as it
    // takes; false when `stop` was set first.
    bool writeOutput(const float *samples, int count, std::mutex *outputMutex,
                     const std::atomic<bool> &stop);

    // After the unit set its worker's stop flag: ends the waits on both rings.
    void wakeWorker();
};
