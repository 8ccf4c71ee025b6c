#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// Storage and bookkeeping shared by RingBuffer and NodeRingBuffer: a fixed-capacity
// single-producer, single-consumer byte FIFO without any waiting.
//
// The positions are kept as two monotonic 64-bit byte counters, so "full" and "empty"
// can never be confused and the one-writer/one-reader case needs no lock: the writer
// copies into free space and then publishes its counter (release), the reader copies
// from readable space and then publishes its own. Read and write positions inside the
// storage are the counters modulo the capacity.
//
// dropOldest() moves the reader's counter from the writer's side; it is only safe while
// both sides hold the same mutex.
class ByteFifo
{
public:
    ByteFifo() = default;
    ByteFifo(const ByteFifo &) = delete;
    ByteFifo &operator=(const ByteFifo &) = delete;

    // Replaces the storage by `capacity` zeroed bytes and empties the FIFO.
    // No other thread may use the FIFO meanwhile.
    void allocate(uint32_t capacity);
    bool hasStorage() const { return data_ != nullptr; }
    uint32_t capacity() const { return capacity_; }

    uint32_t readable() const;
    uint32_t writable() const;

    // Copies n <= writable() bytes in and publishes them.
    void put(const void *src, uint32_t n);
    // Copies n <= readable() bytes out without consuming them.
    void copyOut(void *dst, uint32_t n) const;
    // Consumes n <= readable() bytes.
    void drop(uint32_t n);
    // Writer side, under a mutex shared with the reader: frees n bytes by dropping the oldest.
    void dropOldest(uint32_t n) { drop(n); }

    // Empties the FIFO and zeroes the storage. No other thread may use it meanwhile.
    void clear();

    uint32_t readPosition() const;
    uint32_t writePosition() const;
    bool isFull() const { return hasStorage() && readable() == capacity_; }

    // Wishes of a side about to sleep: the bytes it waits for (0: none). The waiting
    // side stores its wish and then tests; the copying side copies and then asks
    // whether the other side's wish is met, to wake it only then. The fences order each
    // store before the other side's load, so one of them always sees the other: the
    // waiter the bytes, or the copier the wish.
    void wishReadable(uint32_t n) { wish(readerWants_, n); }
    void wishWritable(uint32_t n) { wish(writerWants_, n); }
    bool readerWishMet() const { return wishMet(readerWants_, true); }
    bool writerWishMet() const { return wishMet(writerWants_, false); }

private:
    void wish(std::atomic<uint32_t> &wants, uint32_t n);
    bool wishMet(const std::atomic<uint32_t> &wants, bool reading) const;

    std::unique_ptr<uint8_t[]> data_;
    uint32_t capacity_ = 0;
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> read_{0};
    std::atomic<uint32_t> readerWants_{0};
    std::atomic<uint32_t> writerWants_{0};
};

// Locks an optional mutex (null: nothing) for one scope.
class OptionalLock
{
public:
    explicit OptionalLock(std::mutex *m) : m_(m) { if (m_) m_->lock(); }
    ~OptionalLock() { if (m_) m_->unlock(); }
    OptionalLock(const OptionalLock &) = delete;
    OptionalLock &operator=(const OptionalLock &) = delete;

private:
    std::mutex *m_;
};
