#pragma once

#include "engine/basenode.h"
#include "engine/noderingbuffer.h"
#include "effects/meterthread.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

// The output gain: multiplies interleaved 32-bit float by the gain, clamps to [-1, 1]
// (a NaN or an infinity becomes 0) and measures each channel's level, all inside push on the processor thread; pull
// passes the block on in the same pass and never waits.
//
// Levels are updated only while the node runs or scrubs; a meter thread (started by the
// first push) lets them fall to -57 dB 0.4 s after the last update. setGainDb() and
// levels(): any thread. beginSeek()/endSeek(): controlling thread, while the processor
// thread is stopped; the seek lock is held from one to the other.
class FilterGain : public BaseNode
{
    Q_OBJECT

public:
    explicit FilterGain(QObject *parent = nullptr);
    ~FilterGain() override;

    void setGainDb(double db);
    double gain() const { return gain_.load(); }
    // Level in dB per channel.
    std::vector<float> levels() const;

    bool seek(double) override { return false; }
    void beginSeek() override;
    void endSeek(int64_t position) override;
    bool push(const void *data, uint32_t bytes, bool isAudio, int streamIndex,
              bool endOfStream) override;
    bool pull(void *buffer, uint32_t maxBytes, uint32_t *bytes, bool *isAudio,
              int *streamIndex, bool *endOfStream) override;
    int64_t position() override { return framesRead_.load(); }
    int64_t duration() override { return 0; }
    double latency() override { return 0.0; }
    bool process() override { return false; }

    static constexpr uint32_t RingBytes = 176400;

private:
    using Clock = std::chrono::steady_clock;
    void decayLevels();

    NodeRingBuffer ring_{RingBytes};
    std::mutex ringMutex_;
    std::mutex seekMutex_;
    std::atomic<int64_t> framesRead_{0};
    std::atomic<double> gain_{1.0};

    // --- processor thread only
    QByteArray output_;
    std::vector<float> peaks_;
    // --- controlling thread only
    bool seekLocked_ = false;

    // --- guarded by levelsMutex_
    mutable std::mutex levelsMutex_;
    std::vector<float> levels_{-57.0f, -57.0f};
    Clock::time_point lastUpdate_;

    MeterThread meter_; // last: stopped before the levels go
};
