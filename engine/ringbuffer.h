#pragma once

#include "engine/bytefifo.h"
#include "engine/wakeup.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

// The effect units' byte FIFO: network input and output rings, look-ahead rings and
// display rings that keep only the newest samples.
//
// One writer thread and one reader thread. Every operation takes an optional mutex
// (null: no locking) that is held while positions are read and bytes copied, and
// released while a wait sleeps. A wait gives up after T x 1000 + 1 ms (T = time-out in
// whole seconds); it sleeps on the ring's Wakeup and is woken once the other side has
// made room or delivered enough bytes (and by clear()). A unit whose threads wait on
// several rings and a stop flag shares one Wakeup among those rings and notifies it
// when it stops them.
//
// Overwrite mode: writes never wait and drop the oldest bytes instead. Dropping moves the
// reader's position, so in this mode writer and reader must pass the same mutex; a write
// without one is refused (false, and an assertion in debug builds).
class RingBuffer
{
public:
    RingBuffer() = default;

    // Replaces the storage by `capacity` zeroed bytes, empty; returns true.
    bool allocate(uint32_t capacity, bool overwrite = false);

    uint32_t available(std::mutex *mutex = nullptr) const;
    uint32_t freeSpace(std::mutex *mutex = nullptr) const;
    uint32_t capacity() const { return fifo_.capacity(); }
    bool isOverwrite() const { return overwrite_; }

    // Writes n bytes, waiting for room up to timeoutSeconds. In overwrite mode a write
    // never waits; one larger than the capacity keeps only its newest `capacity` bytes.
    bool write(const void *src, uint32_t n, int timeoutSeconds, std::mutex *mutex = nullptr);
    // Copies n bytes without consuming them. On time-out prints
    // "readFront - buffer is empty" on standard error and returns false.
    bool readFront(void *dst, uint32_t n, int timeoutSeconds, std::mutex *mutex = nullptr);
    // Consumes n bytes without copying them.
    bool skip(uint32_t n, int timeoutSeconds, std::mutex *mutex = nullptr);
    // Empties the buffer and zeroes the storage; nothing without storage.
    void clear(std::mutex *mutex = nullptr);

    // For a unit's own threads: wait until n bytes are readable (free), `stop` is set or
    // timeoutMs has passed (-1: no limit). True when the bytes are there. Whoever sets
    // `stop` notifies wakeup().
    bool waitReadable(uint32_t n, int timeoutMs, std::mutex *mutex, const std::atomic<bool> &stop);
    bool waitWritable(uint32_t n, int timeoutMs, std::mutex *mutex, const std::atomic<bool> &stop);

    // The Wakeup the ring's changes notify (its own unless shared; a shared one is not
    // owned and must outlive the ring). Set before any thread uses the ring.
    void shareWakeup(Wakeup *wakeup) { wakeup_ = wakeup ? wakeup : &ownWakeup_; }
    Wakeup &wakeup() const { return *wakeup_; }

    uint32_t readPosition() const { return fifo_.readPosition(); }
    uint32_t writePosition() const { return fifo_.writePosition(); }
    bool isFull() const { return fifo_.isFull(); }

private:
    // Waits (up to timeoutMs, -1 without limit) until n bytes are readable (`reading`) or
    // free, or `stop` holds; tests under the mutex.
    bool waitBytes(bool reading, uint32_t n, int timeoutMs, std::mutex *mutex,
                   const std::atomic<bool> *stop);
    static int toMs(int timeoutSeconds) { return std::max(timeoutSeconds, 0) * 1000 + 1; }
    // After a copy: wakes the other side when it waits for what is now there.
    void wakeReader()
    {
        if (fifo_.readerWishMet())
            wakeup_->notify();
    }
    void wakeWriter()
    {
        if (fifo_.writerWishMet())
            wakeup_->notify();
    }

    ByteFifo fifo_;
    bool overwrite_ = false;
    Wakeup ownWakeup_;
    Wakeup *wakeup_ = &ownWakeup_;
};
