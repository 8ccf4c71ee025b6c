#pragma once

#include "engine/bytefifo.h"

#include <cstdint>
#include <mutex>

// The effect units' byte FIFO: network input and output rings, look-ahead rings and
// display rings that keep only the newest samples.
//
// One writer thread and one reader thread. Every operation takes an optional mutex
// (null: no locking) that is held while positions are read and bytes copied, and
// released during the sleeps of a wait. Waits test their condition T x 1000 + 1 times
// with a 1 ms sleep after each failed test (T = time-out in whole seconds).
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
    // "readFront - buffer is empty" on standard output and returns false.
    bool readFront(void *dst, uint32_t n, int timeoutSeconds, std::mutex *mutex = nullptr);
    // Consumes n bytes without copying them.
    bool skip(uint32_t n, int timeoutSeconds, std::mutex *mutex = nullptr);
    // Empties the buffer and zeroes the storage; nothing without storage.
    void clear(std::mutex *mutex = nullptr);

    uint32_t readPosition() const { return fifo_.readPosition(); }
    uint32_t writePosition() const { return fifo_.writePosition(); }
    bool isFull() const { return fifo_.isFull(); }

private:
    // Polls `ready` (called under the mutex) as the waits above describe.
    template<typename Ready>
    bool waitFor(int timeoutSeconds, std::mutex *mutex, Ready ready) const;

    ByteFifo fifo_;
    bool overwrite_ = false;
};
