/*
 * Implements RingBuffer on a ByteFifo: every position read or copy runs under the optional mutex,
 * and every wait goes through waitBytes. waitBytes records a readable or writable wish on the
 * FIFO, so the other side's wakeReader or wakeWriter notifies the Wakeup only once that wish is
 * met. Writes wake the reader and skips wake the writer. readFront consumes nothing, so it wakes
 * nobody.
 */
#include "engine/ringbuffer.h"

#include <cstdio>

#include <QtGlobal>

bool RingBuffer::allocate(uint32_t capacity, bool overwrite)
{
    fifo_.allocate(capacity);
    overwrite_ = overwrite;
    return true;
}

uint32_t RingBuffer::available(std::mutex *mutex) const
{
    OptionalLock lock(mutex);
    return fifo_.readable();
}

uint32_t RingBuffer::freeSpace(std::mutex *mutex) const
{
    OptionalLock lock(mutex);
    return fifo_.writable();
}

bool RingBuffer::waitBytes(bool reading, uint32_t n, int timeoutMs, std::mutex *mutex,
                           const std::atomic<bool> *stop)
{
    // A wish of 0 is what clears the registration afterwards, so even n = 0 registers a wish of
    // one byte.
    const uint32_t wish = std::max<uint32_t>(n, 1);
    bool ready = false;
    // The wish is set before the count is read under the lock, and waitFor read the epoch before
    // this test. A copy that lands after the test therefore sees the wish and notifies, ending the
    // sleep.
    wakeup_->waitFor(timeoutMs, [&] {
        if (reading)
            fifo_.wishReadable(wish);
        else
            fifo_.wishWritable(wish);
        {
            OptionalLock lock(mutex);
            ready = (reading ? fifo_.readable() : fifo_.writable()) >= n;
        }
        // A set stop flag ends the wait, but `ready` stays false, so the caller still gets false.
        return ready || (stop && stop->load());
    });
    // Clearing the wish keeps the other side from notifying for a wait that is already over.
    if (reading)
        fifo_.wishReadable(0);
    else
        fifo_.wishWritable(0);
    return ready;
}

bool RingBuffer::waitReadable(uint32_t n, int timeoutMs, std::mutex *mutex,
                              const std::atomic<bool> &stop)
{
    // Without storage this returns false at once instead of sleeping until the time-out.
    return fifo_.hasStorage() && waitBytes(true, n, timeoutMs, mutex, &stop);
}

bool RingBuffer::waitWritable(uint32_t n, int timeoutMs, std::mutex *mutex,
                              const std::atomic<bool> &stop)
{
    return fifo_.hasStorage() && waitBytes(false, n, timeoutMs, mutex, &stop);
}

bool RingBuffer::write(const void *src, uint32_t n, int timeoutSeconds, std::mutex *mutex)
{
    if (n == 0)
        return true;
    if (!fifo_.hasStorage())
        return false;

    if (overwrite_) {
        Q_ASSERT_X(mutex, "RingBuffer::write", "overwrite mode needs the reader's mutex");
        if (!mutex)
            return false;
        const uint32_t cap = fifo_.capacity();
        const uint8_t *bytes = static_cast<const uint8_t *>(src);
        // Only the newest `cap` bytes are kept: with cap 1000 and n 1500, the first 500 bytes are
        // skipped and 1000 are written.
        if (n > cap) {
            bytes += n - cap;
            n = cap;
        }
        {
            OptionalLock lock(mutex);
            // With 200 bytes free and n 500, the 300 oldest bytes are dropped. This moves the
            // reader's position, which is why the lock is required here.
            const uint32_t free = fifo_.writable();
            if (n > free)
                fifo_.dropOldest(n - free);
            fifo_.put(bytes, n);
        }
        wakeReader();
        return true;
    }

    // toMs turns T seconds into T x 1000 + 1 ms (2 gives 2001; a negative T gives 1). There is no
    // stop flag, so only room or the time-out ends this wait.
    if (!waitBytes(false, n, toMs(timeoutSeconds), mutex, nullptr))
        return false;
    {
        OptionalLock lock(mutex);
        fifo_.put(src, n);
    }
    wakeReader();
    return true;
}

bool RingBuffer::readFront(void *dst, uint32_t n, int timeoutSeconds, std::mutex *mutex)
{
    if (!fifo_.hasStorage())
        return false;
    if (!waitBytes(true, n, toMs(timeoutSeconds), mutex, nullptr)) {
        // Standard error: a tool's standard output may carry the audio itself.
        std::fputs("readFront - buffer is empty\n", stderr);
        return false;
    }
    // The copy leaves the read position unchanged, so no writer is woken.
    OptionalLock lock(mutex);
    fifo_.copyOut(dst, n);
    return true;
}

bool RingBuffer::skip(uint32_t n, int timeoutSeconds, std::mutex *mutex)
{
    if (!fifo_.hasStorage())
        return false;
    if (!waitBytes(true, n, toMs(timeoutSeconds), mutex, nullptr))
        return false;
    {
        OptionalLock lock(mutex);
        fifo_.drop(n);
    }
    // Dropping frees room, so a writer waiting for that much space is woken.
    wakeWriter();
    return true;
}

void RingBuffer::clear(std::mutex *mutex)
{
    {
        OptionalLock lock(mutex);
        fifo_.clear();
    }
    // This notifies every waiter, with or without a wish, so each one tests its condition again.
    wakeup_->notify();
}
