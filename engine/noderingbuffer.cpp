/*
 * Implements the ring over a ByteFifo: every wait runs a predicate inside the shared Wakeup's
 * waitFor, and the predicate reads the positions and flags under the optional mutex. A waiting
 * side registers how many bytes it wants with a wish, so the other side's copy notifies only once
 * that wish is met. Flag changes and reset always notify, so every sleeper re-tests its condition.
 */
#include "engine/noderingbuffer.h"

#include <algorithm>

NodeRingBuffer::NodeRingBuffer(uint32_t capacity, Wakeup *wakeup)
    : wakeup_(wakeup ? wakeup : &ownWakeup_)
{
    fifo_.allocate(capacity);
}

bool NodeRingBuffer::allocate(uint32_t capacity)
{
    fifo_.allocate(capacity);
    endOfStream_.store(false);
    wakeup_->notify();
    return true;
}

void NodeRingBuffer::abort()
{
    aborted_.store(true);
    wakeup_->notify();
}

void NodeRingBuffer::clearFlags()
{
    aborted_.store(false);
    endOfStream_.store(false);
    wakeup_->notify();
}

void NodeRingBuffer::setEndOfStream()
{
    endOfStream_.store(true);
    wakeup_->notify();
}

uint32_t NodeRingBuffer::available(std::mutex *mutex) const
{
    OptionalLock lock(mutex);
    return fifo_.readable();
}

uint32_t NodeRingBuffer::freeSpace(std::mutex *mutex) const
{
    OptionalLock lock(mutex);
    return fifo_.writable();
}

bool NodeRingBuffer::peek(void *dst, uint32_t n, int timeoutMs, std::mutex *mutex,
                          uint32_t *bytes, bool *endOfStream)
{
    if (bytes)
        *bytes = 0;
    if (endOfStream)
        *endOfStream = false;
    if (!fifo_.hasStorage())
        return false;
    bool copied = false;
    wakeup_->waitFor(timeoutMs, [&] {
        if (aborted_.load())
            return true;
        // The wish lets the writer's copy check readerWishMet() and wake this reader once n bytes
        // are there, not on every write.
        fifo_.wishReadable(std::max<uint32_t>(n, 1));
        OptionalLock lock(mutex);
        // The end mark is read before the count: once it is seen, every byte the
        // writer will ever deliver is already counted.
        const bool end = endOfStream_.load();
        const uint32_t readable = fifo_.readable();
        if (readable < n && !end)
            return false;
        const uint32_t len = std::min(n, readable);
        fifo_.copyOut(dst, len);
        if (bytes)
            *bytes = len;
        // Example: n = 1024, readable 300, end mark set: 300 bytes are copied and the end is
        // reported; with 2000 readable, 1024 are copied and the end is not reported, since bytes
        // remain.
        if (endOfStream)
            *endOfStream = end && len == readable;
        copied = true;
        return true;
    });
    // Cleared so that later writes stop waking a reader that no longer waits.
    fifo_.wishReadable(0);
    return copied;
}

bool NodeRingBuffer::consume(uint32_t n, int timeoutMs, std::mutex *mutex)
{
    if (!fifo_.hasStorage())
        return false;
    bool aborted = false;
    const bool ready = wakeup_->waitFor(timeoutMs, [&] {
        if (aborted_.load()) {
            aborted = true;
            return true;
        }
        fifo_.wishReadable(std::max<uint32_t>(n, 1));
        OptionalLock lock(mutex);
        return fifo_.readable() >= n || endOfStream_.load();
    });
    fifo_.wishReadable(0);
    // A negative time-out never runs out; on abort it drops what is there.
    if ((!ready || aborted) && timeoutMs >= 0)
        return false;
    {
        OptionalLock lock(mutex);
        // The min covers a wait ended by the end mark or an abort with fewer than n bytes: n =
        // 1024 with 300 readable drops 300.
        fifo_.drop(std::min(n, fifo_.readable()));
    }
    // The writer is woken only once the freed room meets the amount it asked for.
    if (fifo_.writerWishMet())
        wakeup_->notify();
    return true;
}

void NodeRingBuffer::reset(std::mutex *mutex)
{
    {
        OptionalLock lock(mutex);
        // Positions and the end mark are cleared under one lock, so no side sees one reset without
        // the other.
        fifo_.clear();
        endOfStream_.store(false);
    }
    wakeup_->notify();
}
