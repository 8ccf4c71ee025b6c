/*
 * Keeps an input and an output waveform ring under one mutex: append() writes both and then trims
 * them in whole steps, and snapshot() copies their oldest samples without consuming them.
 */
#include "effects/displayrings.h"

#include "effects/waveformpair.h"

#include <algorithm>

namespace {

constexpr uint32_t SampleBytes = sizeof(float);

} // namespace

void DisplayRings::allocate(uint32_t inputSamples, uint32_t outputSamples, int capacity)
{
    std::lock_guard<std::mutex> lock(mutex_);
    input_.allocate(inputSamples * SampleBytes, true);
    output_.allocate(outputSamples * SampleBytes, true);
    capacity_.store(capacity);
}

void DisplayRings::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    input_.clear(&ringMutex_);
    output_.clear(&ringMutex_);
}

void DisplayRings::append(const float *inputMix, uint32_t inputCount, const float *outputMix,
                          uint32_t outputCount)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing is recorded until allocate() has sized both rings.
    if (!input_.capacity() || !output_.capacity())
        return;
    if (inputCount)
        input_.write(inputMix, inputCount * SampleBytes, 0, &ringMutex_);
    if (outputCount)
        output_.write(outputMix, outputCount * SampleBytes, 0, &ringMutex_);
    const int step = step_.load();
    const uint32_t capacity = uint32_t(std::max(0, capacity_.load()));
    if (step <= 0)
        return;
    const uint32_t stepBytes = uint32_t(step) * SampleBytes;
    // Worked at 48 kHz with capacity 480000 and step 48000: once output holds 528000 samples, both
    // rings drop 48000, leaving 480000; the input ring drops at most what it holds.
    while (output_.available(&ringMutex_) >= stepBytes + capacity * SampleBytes) {
        output_.skip(stepBytes, 0, &ringMutex_);
        input_.skip(std::min(stepBytes, input_.available(&ringMutex_)), 0, &ringMutex_);
    }
}

WaveformPair *DisplayRings::snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t capacity = uint32_t(std::max(0, capacity_.load()));
    const uint32_t n = std::min(output_.available(&ringMutex_) / SampleBytes, capacity);
    if (n == 0)
        return nullptr;
    auto *pair = new WaveformPair;
    pair->output = QByteArray(int(n * SampleBytes), '\0');
    pair->input = QByteArray(int(n * SampleBytes), '\0');
    output_.readFront(pair->output.data(), n * SampleBytes, 0, &ringMutex_);
    // The input copy can be shorter than the output copy; the bytes it leaves stay zero from the
    // array's initialisation.
    const uint32_t inputBytes = std::min(n * SampleBytes, input_.available(&ringMutex_));
    input_.readFront(pair->input.data(), inputBytes, 0, &ringMutex_);
    return pair;
}
