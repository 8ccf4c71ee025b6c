#pragma once

#include "engine/ringbuffer.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class SlowFlag;

// One channel of a neural unit: the render thread writes its input ring and reads its
// output ring, the worker does the opposite (waiting mode, guarded by the unit's input
// and output mutexes).
struct NeuralChannel
{
    RingBuffer inputRing;
    RingBuffer outputRing;
    // Render thread only: frames that a timed-out read filled with silence and whose
    // samples, when they arrive, are dropped so that the output stays aligned.
    int64_t owedFrames = 0;

    // Render thread: the next `frames` output samples into `plane`, waiting up to
    // `timeoutSeconds`. A read that times out gives silence, owes its frames and raises
    // `slow` while the unit is on; a read that took at least 5 % longer than its audio
    // counts as late (SlowFlag::noteRead).
    void readOutput(float *plane, uint32_t frames, int timeoutSeconds, std::mutex *outputMutex,
                    SlowFlag &slow, double rate, bool unitOn);

    // Worker: appends `count` samples to the output ring, waiting for room as long as it
    // takes; false when `stop` was set first.
    bool writeOutput(const float *samples, int count, std::mutex *outputMutex,
                     const std::atomic<bool> &stop);

    // After the unit set its worker's stop flag: ends the worker's waits on both rings.
    void wakeWorker();
};
