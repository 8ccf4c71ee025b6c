/*
 * Implements the single-producer, single-consumer byte FIFO. put() copies in and advances the
 * write counter, copyOut() peeks and drop() consumes, and the wish functions pair a sleeper's
 * stored byte count with the copier's check so that no wake-up is lost.
 */
#include "engine/bytefifo.h"

#include <algorithm>
#include <cstring>

void ByteFifo::allocate(uint32_t capacity)
{
    data_.reset(capacity ? new uint8_t[capacity]() : nullptr);
    capacity_ = capacity;
    written_.store(0, std::memory_order_relaxed);
    // The reader's counter is stored last with release, so a thread acquiring read_ also sees
    // written_ reset.
    read_.store(0, std::memory_order_release);
}

uint32_t ByteFifo::readable() const
{
    const uint64_t r = read_.load(std::memory_order_acquire);
    const uint64_t w = written_.load(std::memory_order_acquire);
    // The counters only grow and never differ by more than the capacity, so their difference fits
    // in 32 bits.
    return uint32_t(w - r);
}

uint32_t ByteFifo::writable() const
{
    return capacity_ - readable();
}

uint32_t ByteFifo::readPosition() const
{
    return capacity_ ? uint32_t(read_.load(std::memory_order_acquire) % capacity_) : 0;
}

uint32_t ByteFifo::writePosition() const
{
    return capacity_ ? uint32_t(written_.load(std::memory_order_acquire) % capacity_) : 0;
}

void ByteFifo::put(const void *src, uint32_t n)
{
    const uint64_t w = written_.load(std::memory_order_relaxed);
    const uint32_t pos = uint32_t(w % capacity_);
    // Splits the copy at the end of the storage: with capacity 8, pos 6 and n 5, two bytes go to
    // 6..7 and three to the start.
    const uint32_t first = std::min(n, capacity_ - pos);
    std::memcpy(data_.get() + pos, src, first);
    std::memcpy(data_.get(), static_cast<const uint8_t *>(src) + first, n - first);
    // Publishing comes after both copies, so the reader never sees unwritten bytes.
    written_.store(w + n, std::memory_order_release);
}

void ByteFifo::copyOut(void *dst, uint32_t n) const
{
    const uint64_t r = read_.load(std::memory_order_relaxed);
    const uint32_t pos = uint32_t(r % capacity_);
    const uint32_t first = std::min(n, capacity_ - pos);
    std::memcpy(dst, data_.get() + pos, first);
    std::memcpy(static_cast<uint8_t *>(dst) + first, data_.get(), n - first);
}

void ByteFifo::drop(uint32_t n)
{
    read_.fetch_add(n, std::memory_order_release);
}

void ByteFifo::clear()
{
    if (!data_)
        return;
    std::memset(data_.get(), 0, capacity_);
    written_.store(0, std::memory_order_relaxed);
    read_.store(0, std::memory_order_release);
}

void ByteFifo::wish(std::atomic<uint32_t> &wants, uint32_t n)
{
    // A wish above the capacity could never be met, so it would never wake anybody.
    wants.store(n == 0 ? 0 : std::max<uint32_t>(1, std::min(n, capacity_)));
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

bool ByteFifo::wishMet(const std::atomic<uint32_t> &wants, bool reading) const
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const uint32_t n = wants.load(std::memory_order_relaxed);
    // A cleared wish (0) never counts as met, so nobody is woken.
    return n != 0 && (reading ? readable() : writable()) >= n;
}
