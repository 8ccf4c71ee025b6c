#include "effects/neuralchannel.h"

#include "effects/slowflag.h"

#include <algorithm>
#include <chrono>
#include <thread>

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
    while (!outputRing.write(samples, uint32_t(count * 4), 0, outputMutex)) {
        if (stop)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
