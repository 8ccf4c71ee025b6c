#pragma once

#include "engine/basenode.h"
#include "engine/noderingbuffer.h"

#include <atomic>
#include <mutex>

// A tap: a ring that the processor fills (push waits while the reader is behind) and a
// reader on another thread empties (pull waits, in 10 ms polls, until maxBytes are there
// or the stream has ended). Reads are whole frames of the node's format. Never started:
// everything happens in push and pull.
//
// Positions are frames of the file, end to end: the end-seek position is the frame the
// first pull starts at, and readFrame() moves on by every frame read or skipped. When the
// audio pushed after an end-seek starts later than that (a file whose audio starts after
// its video), the frames between read as silence.
//
// skipTo() moves the read position forward inside what the ring holds, readTo() also
// waits for frames still to come; anything else means a graph seek.
class StatNode : public BaseNode
{
    Q_OBJECT

public:
    explicit StatNode(uint32_t capacity, QObject *parent = nullptr);
    ~StatNode() override;

    // Reader thread: skipTo() the nearest frame.
    bool seek(double seconds) override;
    // Reader thread: drops the frames before `frame`; false, with nothing dropped, when
    // that lies behind the read position or beyond what the ring holds now.
    bool skipTo(int64_t frame);
    // Reader thread: drops the frames before `frame`, waiting for those not pushed yet
    // (the end of the stream ends the wait: the next pull reports it). False when that
    // lies behind the read position or the tap is interrupted.
    bool readTo(int64_t frame);
    // Reader thread: the frame the next pull starts at.
    int64_t readFrame() const { return seekPosition() + framesRead_.load(); }
    // Frames the ring holds when full.
    int64_t capacityFrames() const;

    // Processor thread, before its first push after an end-seek: the audio pushed starts
    // at `frame`.
    void setDataStart(int64_t frame);

    void beginSeek() override;
    // The read position starts at `position`; framesRead counts from there.
    void endSeek(int64_t position) override;
    bool push(const void *data, uint32_t bytes, bool isAudio, int streamIndex,
              bool endOfStream) override;
    bool pull(void *buffer, uint32_t maxBytes, uint32_t *bytes, bool *isAudio,
              int *streamIndex, bool *endOfStream) override;
    // Frames read (and skipped) since the last end-seek.
    int64_t position() override { return framesRead_.load(); }
    int64_t duration() override { return 0; }
    double latency() override { return 0.0; }
    bool process() override { return false; }

private:
    uint32_t frameBytes() const;
    // Drops up to `frames` of the leading silence; how many it dropped.
    int64_t takeLead(int64_t frames);

    NodeRingBuffer ring_;
    std::mutex ringMutex_;
    std::atomic<int64_t> framesRead_{0};
    // Silent frames still to read before the ring's data; set by the processor before it
    // pushes that data, so a reader that sees data sees the final count.
    std::atomic<int64_t> lead_{0};
};
