#include "effects/neuralchannel.h"

#include "effects/slowflag.h"

#include <algorithm>
#include <chrono>

void NeuralChannel::readOutput(float *plane, uint32_t frames, int timeoutSeconds,
                               std::mutex *outputMutex, SlowFlag &slow, double rate, bool unitOn)
{
    const auto start = std::chrono::steady_clock::now();
    bool read = owedFrames == 0
                || outputRing.skip(uint32_t(owedFrames * 4), timeoutSeconds, outputMutex);
    if (read)
        owedFrames = 0;
    read = read && outputRing.readFront(plane, frames * 4, timeoutSeconds, outputMutex)
           && outputRing.skip(frames * 4, timeoutSeconds, outputMutex);
    if (read) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        slow.noteRead(took.count(), frames, rate, unitOn);
        return;
    }
    // Silence now; the late samples are dropped when they arrive.
    std::fill(plane, plane + frames, 0.0f);
    owedFrames += frames;
    if (unitOn)
        slow.raise();
}

bool NeuralChannel::writeOutput(const float *samples, int count, std::mutex *outputMutex,
                                const std::atomic<bool> &stop)
{
    const uint32_t bytes = uint32_t(count * 4);
    return outputRing.waitWritable(bytes, -1, outputMutex, stop)
           && outputRing.write(samples, bytes, 0, outputMutex);
}

void NeuralChannel::wakeWorker()
{
    inputRing.wakeup().notify();
    outputRing.wakeup().notify();
}
