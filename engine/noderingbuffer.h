#pragma once

#include "engine/bytefifo.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// The graph nodes' byte FIFO, with an abort flag that ends every wait (so that a seek can
// release a thread blocked on a full or empty ring) and an end-of-stream flag that travels
// with the last bytes.
//
// One writer thread and one reader thread; abort(), setEndOfStream() and clearFlags() are
// single flag stores from a controlling thread. Every operation takes an optional mutex,
// held while positions and flags are read and bytes copied, released during sleeps.
//
// Time-outs are in milliseconds: -1 waits without limit, 0 tests once. write() and
// peek() poll every 10 ms and give up when aborted; consume() counts in 1 ms steps.
// Lifetime: begin-seek calls abort(); end-seek calls reset() and clearFlags().
class NodeRingBuffer
{
public:
    explicit NodeRingBuffer(uint32_t capacity);

    // Replaces the storage (no other thread may use the buffer meanwhile); positions and
    // endOfStream cleared, the abort flag kept. Returns true.
    bool allocate(uint32_t capacity);

    void abort() { aborted_.store(true); }
    bool isAborted() const { return aborted_.load(); }
    void clearFlags();
    void setEndOfStream() { endOfStream_.store(true); }
    bool isEndOfStream() const { return endOfStream_.load(); }
    uint32_t capacity() const { return fifo_.capacity(); }
    uint32_t available(std::mutex *mutex = nullptr) const;
    uint32_t freeSpace(std::mutex *mutex = nullptr) const;

    // Waits for room for all n bytes and copies them in. False on abort, on time-out,
    // without storage, or at once when n exceeds the capacity (it could never fit).
    bool write(const void *src, uint32_t n, int timeoutMs, std::mutex *mutex = nullptr);

    // Waits until n bytes are readable or the end mark is set, then copies
    // min(n, readable) bytes without consuming them. *endOfStream is set when the copy
    // takes everything left and the end mark is set. False on abort or time-out.
    bool peek(void *dst, uint32_t n, int timeoutMs, std::mutex *mutex,
              uint32_t *bytes, bool *endOfStream);

    // Waits until n bytes are readable or the end mark is set, then drops min(n, readable)
    // bytes. On abort or time-out a negative time-out drops what is there at once; a
    // time-out of 0 or more returns false.
    bool consume(uint32_t n, int timeoutMs, std::mutex *mutex = nullptr);

    // Empties the buffer, zeroes the storage and clears the end mark; the abort flag is
    // kept. No other thread may be inside an operation meanwhile.
    void reset(std::mutex *mutex = nullptr);

    uint32_t readPosition() const { return fifo_.readPosition(); }
    uint32_t writePosition() const { return fifo_.writePosition(); }
    bool isFull() const { return fifo_.isFull(); }

private:
    ByteFifo fifo_;
    std::atomic<bool> aborted_{false};
    std::atomic<bool> endOfStream_{false};
};
