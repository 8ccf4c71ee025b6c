#pragma once

#include "engine/ringbuffer.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// The render's end of a ring of float samples between a unit's render and one of the
// unit's own threads, keeping the stream's place when a wait gives up (which only a
// render in real time does, AUBase::renderWaitMs): the samples given up are owed, and
// the next operation settles the debt before its own samples, so that everything after
// stays exactly as late as before and latency compensation stays exact.
//
// feed(): a write that gave up left its samples out; as many silent samples go in ahead
// of the next write. drain(): a read that gave up delivered silence; as many late
// samples are dropped when they arrive.
//
// Render thread only, one keeper per ring and direction. `timeoutMs` is the whole wait
// (-1: no limit); `stop` (notified on the ring's Wakeup by whoever sets it) ends a wait,
// which then gives up like a time-out. True when the samples went through.
class PlaceKeeper
{
public:
    bool feed(RingBuffer &ring, const float *samples, uint32_t frames, int timeoutMs,
              std::mutex *mutex, const std::atomic<bool> &stop);
    bool drain(RingBuffer &ring, float *dst, uint32_t frames, int timeoutMs, std::mutex *mutex,
               const std::atomic<bool> &stop);

    // Samples given up and not yet settled.
    int64_t owed() const { return owed_; }
    void clear() { owed_ = 0; }

private:
    // Samples to wait for: while a debt is left, any one (the other side may hand over
    // less than the whole debt at a time, and a debt may exceed what the ring holds),
    // else the operation's own.
    uint32_t wish(uint32_t frames) const { return owed_ > 0 ? 1 : frames; }

    int64_t owed_ = 0;
};
