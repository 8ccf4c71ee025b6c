/*
 * Implements both ends' wait loops. Each pass reads the ring's room or content and settles owed_
 * first (silence written, or late samples skipped). The block moves only once the debt is gone and
 * the block fits; otherwise the loop waits on the ring for what is left of the time-out. Any
 * give-up adds the whole block to owed_ and returns false: a failed wait, a stop, or a block
 * larger than the ring.
 */
#include "effects/placekeeper.h"

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSampleBytes = sizeof(float);
constexpr int64_t kSilenceSamples = 1024;
// Zero-filled source for the silence, which bounds each silent write to 1024 samples.
const float kSilence[kSilenceSamples] = {};

// What is left of a wait of `timeoutMs` begun at `start` (-1 stays without limit).
int remainingMs(int timeoutMs, Clock::time_point start)
{
    if (timeoutMs < 0)
        return -1;
    const int64_t spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Clamping at 0 turns an expired wait into an immediate check rather than passing a negative
    // time.
    return int(std::max<int64_t>(timeoutMs - spent, 0));
}

} // namespace

bool PlaceKeeper::feed(RingBuffer &ring, const float *samples, uint32_t frames, int timeoutMs,
                       std::mutex *mutex, const std::atomic<bool> &stop)
{
    const Clock::time_point start = Clock::now();
    const int64_t capacity = ring.capacity() / kSampleBytes;
    // A block larger than the whole ring can never fit, so the loop is skipped and the block is
    // owed at once. An 8192-byte ring holds 2048 samples, so a 4096-frame call gives up
    // immediately.
    while (frames <= capacity) {
        // Only this thread writes: the room seen stays at least as large.
        int64_t room = ring.freeSpace(mutex) / kSampleBytes;
        while (owed_ > 0 && room > 0) {
            // With owed 3000 and room 2500, this writes 1024, 1024 and 452. That leaves 500 owed
            // and no room, so the pass falls through to the wait.
            const int64_t n = std::min({owed_, room, kSilenceSamples});
            ring.write(kSilence, uint32_t(n) * kSampleBytes, 0, mutex);
            owed_ -= n;
            room -= n;
        }
        if (owed_ == 0 && room >= frames) {
            ring.write(samples, frames * kSampleBytes, 0, mutex);
            return true;
        }
        if (!ring.waitWritable(wish(frames) * kSampleBytes, remainingMs(timeoutMs, start),
                               mutex, stop))
            break;
    }
    owed_ += frames;
    return false;
}

bool PlaceKeeper::drain(RingBuffer &ring, float *dst, uint32_t frames, int timeoutMs,
                        std::mutex *mutex, const std::atomic<bool> &stop)
{
    const Clock::time_point start = Clock::now();
    const int64_t capacity = ring.capacity() / kSampleBytes;
    while (frames <= capacity) {
        // Only this thread reads: the samples seen stay there.
        int64_t held = ring.available(mutex) / kSampleBytes;
        // Unlike feed, a single skip settles as much of the debt as the ring currently holds.
        if (owed_ > 0 && held > 0) {
            const int64_t n = std::min(owed_, held);
            ring.skip(uint32_t(n) * kSampleBytes, 0, mutex);
            owed_ -= n;
            held -= n;
        }
        if (owed_ == 0 && held >= frames) {
            // readFront copies without consuming, and the skip that follows advances the read
            // position past the block.
            ring.readFront(dst, frames * kSampleBytes, 0, mutex);
            ring.skip(frames * kSampleBytes, 0, mutex);
            return true;
        }
        if (!ring.waitReadable(wish(frames) * kSampleBytes, remainingMs(timeoutMs, start),
                               mutex, stop))
            break;
    }
    // The caller gets silence now. The matching samples are dropped when they arrive.
    std::fill(dst, dst + frames, 0.0f);
    owed_ += frames;
    return false;
}
