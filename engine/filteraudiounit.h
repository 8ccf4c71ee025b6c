#pragma once

#include "engine/basenode.h"
#include "engine/noderingbuffer.h"

#include <QByteArray>

#include <atomic>
#include <mutex>
#include <vector>

class AUBase;

// Runs one effect unit on its own thread, in blocks of 256 frames of interleaved 32-bit
// float, and hides the unit's latency: the first round(latency x rate) rendered frames
// are dropped and as many silent frames are fed after the input ends, so the output is
// exactly as long as the input and in step with it. The unit gets 0 in place of every
// input sample that is not finite (NaN, infinity).
//
// push(): processor thread; copies the block into the input ring, waiting while it is
// full. pull(): processor thread; never waits, delivers what is ready (bytes 0 when
// nothing is) and reports the end once the last frame has been taken.
// process(): node thread only. beginSeek()/endSeek(): controlling thread; the render
// mutex is held from one to the other. The node asks its unit's latency on its own thread,
// once the first input after setFormat() or an end-seek has come (a node fed nothing, its
// unit switched off, never asks), and only once the unit knows it (a neural unit loads and
// times its network in the background first): until then the node renders nothing and
// waits for no timing, so that building, seeking and stopping a graph never wait for one.
// A latency change of the unit takes effect at the next end-seek.
// Property 65002 of the unit: false after start, true after pause and stop. The node
// thread renders with FTZ and DAZ set (FloatMode).
class FilterAudioUnit : public BaseNode
{
    Q_OBJECT

public:
    // Takes ownership of `unit`.
    explicit FilterAudioUnit(AUBase *unit, QObject *parent = nullptr);
    ~FilterAudioUnit() override;

    AUBase *audioUnit() const { return unit_; }

    // Whether a player is in the loop, waiting for the output in real time; false for a
    // new node (an export, a harness). Passed on to the unit (AUBase::setRealTime), whose
    // renders may give up waiting for its own threads only in real time.
    void setRealTime(bool realTime);

    // Forces 32-bit float; false when the base refuses the format or the unit does (then
    // the node's format is invalid and its error says so).
    bool setFormat(const QAudioFormat &format) override;
    bool start() override;
    bool pause() override;
    void stop() override;

    bool seek(double) override { return false; }
    void beginSeek() override;
    void endSeek(int64_t position) override;
    bool push(const void *data, uint32_t bytes, bool isAudio, int streamIndex,
              bool endOfStream) override;
    bool pull(void *buffer, uint32_t maxBytes, uint32_t *bytes, bool *isAudio,
              int *streamIndex, bool *endOfStream) override;
    int64_t position() override { return samplePos_.load(); }
    int64_t duration() override { return 0; }
    double latency() override;
    // Any thread, never waits: latency() once the unit knows it, else 0.
    double currentLatency();
    bool process() override;

    static constexpr uint32_t RingBytes = 176400;
    static constexpr unsigned BlockFrames = 256;

protected:
    void run() override;

private:
    void setControlsEnabled(bool on);
    int64_t latencyFrames();

    AUBase *unit_;
    NodeRingBuffer input_{RingBytes};
    NodeRingBuffer output_{RingBytes};
    std::mutex inputMutex_;
    std::mutex outputMutex_;
    // The seek lock: held by each render step and from begin-seek to end-seek.
    std::mutex renderMutex_;

    // --- controlling thread only
    bool seekLocked_ = false;
    // --- set by setFormat, node thread only afterwards (under renderMutex_)
    int channels_ = 0;
    std::atomic<uint32_t> frameBytes_{0};
    std::vector<std::vector<float>> inputPlanes_;
    std::vector<std::vector<float>> outputPlanes_;
    std::vector<float *> inputPointers_;
    std::vector<float *> outputPointers_;
    QByteArray block_;
    int64_t headDrop_ = -1; // -1: not asked since setFormat() or the last end-seek
    int64_t tailLeft_ = 0;
    std::atomic<int64_t> samplePos_{0};
};
