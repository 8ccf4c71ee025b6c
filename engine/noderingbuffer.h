#pragma once

#include "engine/bytefifo.h"
#include "engine/wakeup.h"

#include <algorithm>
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
// Time-outs are in milliseconds: -1 waits without limit, 0 tests once. A blocked side
// sleeps on the ring's Wakeup and is woken by the change it waits for: the other side's
// copy once enough bytes are free or readable, abort(), setEndOfStream(), reset().
// write() and peek() give up when aborted. A node may pass its own Wakeup, so that its
// state changes reach the waits on its rings as well.
// Lifetime: begin-seek calls abort(); end-seek calls reset() and clearFlags().
class NodeRingBuffer
{
public:
    // `wakeup` (not owned, null for the ring's own) must outlive the ring.
    explicit NodeRingBuffer(uint32_t capacity, Wakeup *wakeup = nullptr);

    // Replaces the storage (no other thread may use the buffer meanwhile); positions and
    // endOfStream cleared, the abort flag kept. Returns true.
    bool allocate(uint32_t capacity);

    void abort();
    bool isAborted() const { return aborted_.load(); }
    void clearFlags();
    void setEndOfStream();
    bool isEndOfStream() const { return endOfStream_.load(); }
    uint32_t capacity() const { return fifo_.capacity(); }
    uint32_t available(std::mutex *mutex = nullptr) const;
    uint32_t freeSpace(std::mutex *mutex = nullptr) const;

    // Waits for room for all n bytes and copies them in. False on abort, on time-out,
    // without storage, or at once when n exceeds the capacity (it could never fit).
    bool write(const void *src, uint32_t n, int timeoutMs, std::mutex *mutex = nullptr)
    {
        return writeWhen(src, n, timeoutMs, mutex, n, [] { return false; });
    }
    // write() without limit for a writer far ahead of its reader (the source's decoder):
    // once it has to wait, it sleeps until `wakeRoom` bytes are free and refills in one
    // step instead of waking for every read, so its reader must never wait for it to
    // write. It also gives up (false) when `giveUp()` holds; whoever makes it hold
    // notifies the ring's Wakeup.
    template <typename GiveUp>
    bool writeAhead(const void *src, uint32_t n, uint32_t wakeRoom, std::mutex *mutex, GiveUp giveUp)
    {
        return writeWhen(src, n, -1, mutex, wakeRoom, giveUp);
    }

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
    template <typename GiveUp>
    bool writeWhen(const void *src, uint32_t n, int timeoutMs, std::mutex *mutex,
                   uint32_t wakeRoom, GiveUp giveUp);

    ByteFifo fifo_;
    Wakeup ownWakeup_;
    Wakeup *wakeup_;
    std::atomic<bool> aborted_{false};
    std::atomic<bool> endOfStream_{false};
};

template <typename GiveUp>
bool NodeRingBuffer::writeWhen(const void *src, uint32_t n, int timeoutMs, std::mutex *mutex,
                               uint32_t wakeRoom, GiveUp giveUp)
{
    if (n == 0)
        return true;
    if (!fifo_.hasStorage() || n > fifo_.capacity())
        return false;
    uint32_t need = n;
    bool written = false;
    wakeup_->waitFor(timeoutMs, [&] {
        if (aborted_.load() || giveUp())
            return true;
        fifo_.wishWritable(need);
        OptionalLock lock(mutex);
        if (fifo_.writable() < need) {
            need = std::min(std::max(wakeRoom, n), fifo_.capacity());
            return false;
        }
        fifo_.put(src, n);
        written = true;
        return true;
    });
    fifo_.wishWritable(0);
    if (written && fifo_.readerWishMet())
        wakeup_->notify();
    return written;
}
