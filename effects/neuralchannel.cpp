/*
 * Joins the render thread and the worker through one input ring and one output ring per channel.
 * The render side goes through writeInput and readOutput, which hand the waiting with a time-out
 * to the channel's PlaceKeepers, while the worker side goes through writeOutput, which waits
 * without a limit. readOutput times each drain to feed the too-slow flag, and wakeWorker notifies
 * both rings so that blocked waits see the stop flag.
 */
#include "effects/neuralchannel.h"

#include "effects/slowflag.h"

#include <chrono>

bool NeuralChannel::writeInput(const float *samples, uint32_t frames, int timeoutMs,
                               std::mutex *inputMutex, const std::atomic<bool> &stop)
{
    return inputPlace.feed(inputRing, samples, frames, timeoutMs, inputMutex, stop);
}

void NeuralChannel::readOutput(float *plane, uint32_t frames, int timeoutMs,
                               std::mutex *outputMutex, const std::atomic<bool> &stop,
                               SlowFlag &slow, double rate, bool unitOn)
{
    const auto start = std::chrono::steady_clock::now();
    if (outputPlace.drain(outputRing, plane, frames, timeoutMs, outputMutex, stop)) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        slow.noteRead(took.count(), frames, rate, unitOn);
    } else if (unitOn) {
        slow.raise();
    }
}

bool NeuralChannel::writeOutput(const float *samples, int count, std::mutex *outputMutex,
                                const std::atomic<bool> &stop)
{
    // Each sample is a 4-byte float, so the ring is sized and written in bytes.
    const uint32_t bytes = uint32_t(count * 4);
    // The wait uses -1, which means no limit, and the write happens only when the wait returned
    // true; a set stop flag makes the whole call false without writing.
    return outputRing.waitWritable(bytes, -1, outputMutex, stop)
           && outputRing.write(samples, bytes, 0, outputMutex);
}

void NeuralChannel::wakeWorker()
{
    inputRing.wakeup().notify();
    outputRing.wakeup().notify();
}
