#pragma once

#include "engine/basenode.h"
#include "engine/noderingbuffer.h"

#include <atomic>
#include <mutex>

// A tap: a ring that the processor fills (push waits while the reader is behind) and a
// reader on another thread empties (pull waits, in 10 ms polls, until maxBytes are there
// or the stream has ended). Reads are whole frames of the node's format. seek() moves
// the read position forward inside what the ring holds; anything else means a graph
// seek. Never started: everything happens in push and pull.
class StatNode : public BaseNode
{
    Q_OBJECT

public:
    explicit StatNode(uint32_t capacity, QObject *parent = nullptr);
    ~StatNode() override;

    // Reader thread: skips forward to `seconds`; false when that lies behind the read
    // position or beyond what the ring holds.
    bool seek(double seconds) override;
    void beginSeek() override;
    // The read position starts at `position`; framesRead counts from there.
    void endSeek(int64_t position) override;
    bool push(const void *data, uint32_t bytes, bool isAudio, int streamIndex,
              bool endOfStream) override;
    bool pull(void *buffer, uint32_t maxBytes, uint32_t *bytes, bool *isAudio,
              int *streamIndex, bool *endOfStream) override;
    int64_t position() override { return framesRead_.load(); }
    int64_t duration() override { return 0; }
    double latency() override { return 0.0; }
    bool process() override { return false; }

private:
    uint32_t frameBytes() const;

    NodeRingBuffer ring_;
    std::mutex ringMutex_;
    std::atomic<int64_t> framesRead_{0};
};
