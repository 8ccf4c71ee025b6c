#pragma once

#include "engine/ringbuffer.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct WaveformPair;

// A unit's before/after waveform: the mono mixes of its input and output in two
// overwrite-mode rings that stay aligned. The output ring receives nothing during the
// unit's silent lead and the input ring is larger by the unit's latency, so the oldest
// samples of both belong to the same moment of the source. With a step above 0, whenever
// the output ring holds step + capacity samples both rings drop step samples, so the
// picture scrolls in whole steps.
//
// allocate(), clear(), append(): render thread (or the GUI thread while nothing renders).
// snapshot(), setStep(): GUI thread. The rings are guarded by one display mutex.
class DisplayRings
{
public:
    // Sizes in samples; `capacity` is the most a snapshot holds. Empties both rings.
    void allocate(uint32_t inputSamples, uint32_t outputSamples, int capacity);
    void clear();
    // One render: `inputCount` samples of the input mix and the `outputCount` samples of
    // the output mix that followed the silent lead.
    void append(const float *inputMix, uint32_t inputCount, const float *outputMix,
                uint32_t outputCount);
    // The oldest min(output samples, capacity) samples of each ring, not consumed; null
    // when the output ring is empty. The caller deletes it.
    WaveformPair *snapshot() const;

    int capacity() const { return capacity_.load(); }
    // The capacity alone, before the rings can be sized: a neural unit knows its rate at
    // once but its lead only after its network has been timed, and an editor reads the
    // capacity as soon as it is bound.
    void setCapacity(int samples) { capacity_.store(samples); }
    void setStep(int samples) { step_.store(samples); }
    int step() const { return step_.load(); }

private:
    // mutex_ makes append, trim and snapshot whole; the rings' own operations, which in
    // overwrite mode insist on a mutex, get ringMutex_ (never contended).
    mutable std::mutex mutex_;
    mutable std::mutex ringMutex_;
    mutable RingBuffer input_;  // guarded by mutex_
    mutable RingBuffer output_; // guarded by mutex_
    std::atomic<int> capacity_{0};
    std::atomic<int> step_{0};
};
