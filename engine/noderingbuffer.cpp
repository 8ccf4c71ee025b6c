#include "engine/noderingbuffer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Counts a time-out down by one sleep; -1 never runs out. Returns false when used up.
bool spend(int &left, int step)
{
    if (left < 0)
        return true;
    if (left == 0)
        return false;
    left = std::max(0, left - step);
    return true;
}

} // namespace

NodeRingBuffer::NodeRingBuffer(uint32_t capacity)
{
    fifo_.allocate(capacity);
}

bool NodeRingBuffer::allocate(uint32_t capacity)
{
    fifo_.allocate(capacity);
    endOfStream_.store(false);
    return true;
}

void NodeRingBuffer::clearFlags()
{
    aborted_.store(false);
    endOfStream_.store(false);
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

bool NodeRingBuffer::write(const void *src, uint32_t n, int timeoutMs, std::mutex *mutex)
{
    if (n == 0)
        return true;
    if (!fifo_.hasStorage() || n > fifo_.capacity())
        return false;
    int left = timeoutMs;
    for (;;) {
        if (aborted_.load())
            return false;
        {
            OptionalLock lock(mutex);
            if (fifo_.writable() >= n) {
                fifo_.put(src, n);
                return true;
            }
        }
        if (!spend(left, 10))
            return false;
        sleepMs(10);
    }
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
    int left = timeoutMs;
    for (;;) {
        if (aborted_.load())
            return false;
        {
            OptionalLock lock(mutex);
            // The end mark is read before the count: once it is seen, every byte the
            // writer will ever deliver is already counted.
            const bool end = endOfStream_.load();
            const uint32_t readable = fifo_.readable();
            if (readable >= n || end) {
                const uint32_t len = std::min(n, readable);
                fifo_.copyOut(dst, len);
                if (bytes)
                    *bytes = len;
                if (endOfStream)
                    *endOfStream = end && len == readable;
                return true;
            }
        }
        if (!spend(left, 10))
            return false;
        sleepMs(10);
    }
}

bool NodeRingBuffer::consume(uint32_t n, int timeoutMs, std::mutex *mutex)
{
    if (!fifo_.hasStorage())
        return false;
    int left = timeoutMs;
    for (;;) {
        if (aborted_.load()) {
            if (timeoutMs >= 0)
                return false;
            break;
        }
        {
            OptionalLock lock(mutex);
            if (fifo_.readable() >= n || endOfStream_.load())
                break;
        }
        if (!spend(left, 1)) {
            if (timeoutMs >= 0)
                return false;
            break;
        }
        sleepMs(1);
    }
    OptionalLock lock(mutex);
    fifo_.drop(std::min(n, fifo_.readable()));
    return true;
}

void NodeRingBuffer::reset(std::mutex *mutex)
{
    OptionalLock lock(mutex);
    fifo_.clear();
    endOfStream_.store(false);
}
