#include "engine/ringbuffer.h"

#include <chrono>
#include <cstdio>
#include <thread>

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

template<typename Ready>
bool RingBuffer::waitFor(int timeoutSeconds, std::mutex *mutex, Ready ready) const
{
    const long long tests = (long long)std::max(timeoutSeconds, 0) * 1000 + 1;
    for (long long i = 0; i < tests; ++i) {
        {
            OptionalLock lock(mutex);
            if (ready())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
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
        if (n > cap) {
            bytes += n - cap;
            n = cap;
        }
        OptionalLock lock(mutex);
        const uint32_t free = fifo_.writable();
        if (n > free)
            fifo_.dropOldest(n - free);
        fifo_.put(bytes, n);
        return true;
    }

    if (!waitFor(timeoutSeconds, mutex, [&] { return fifo_.writable() >= n; }))
        return false;
    OptionalLock lock(mutex);
    fifo_.put(src, n);
    return true;
}

bool RingBuffer::readFront(void *dst, uint32_t n, int timeoutSeconds, std::mutex *mutex)
{
    if (!fifo_.hasStorage())
        return false;
    if (!waitFor(timeoutSeconds, mutex, [&] { return fifo_.readable() >= n; })) {
        std::fputs("readFront - buffer is empty\n", stdout);
        std::fflush(stdout);
        return false;
    }
    OptionalLock lock(mutex);
    fifo_.copyOut(dst, n);
    return true;
}

bool RingBuffer::skip(uint32_t n, int timeoutSeconds, std::mutex *mutex)
{
    if (!fifo_.hasStorage())
        return false;
    if (!waitFor(timeoutSeconds, mutex, [&] { return fifo_.readable() >= n; }))
        return false;
    OptionalLock lock(mutex);
    fifo_.drop(n);
    return true;
}

void RingBuffer::clear(std::mutex *mutex)
{
    OptionalLock lock(mutex);
    fifo_.clear();
}
