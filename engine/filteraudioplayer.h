#pragma once

#include "engine/basenode.h"
#include "engine/noderingbuffer.h"
#include "engine/sampleconverter.h"

#include <QAudio>
#include <QAudioDeviceInfo>
#include <QByteArray>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

class QAudioOutput;
class QIODevice;

// Plays the processed audio on a Qt Multimedia output device in push mode.
//
// The processor thread pushes blocks in the node format (the source format); they are
// converted when the device needs another format and kept in a ring in device format.
// The node thread writes whole device periods from the ring into the device as far as it
// has room. framesWritten (position()) is the playback clock of the whole application.
// Pausing never suspends the device: the node only stops writing.
//
// Threads: push() on the processor thread; process() on the node thread; setDevice(),
// setFormat(), start(), pause(), stop(), beginSeek() and endSeek() on the controlling
// thread (the one that owns the output), with the graph stopped for setDevice() and
// setFormat(); resumeThread() from any thread (the video player's).
//
// Seeks: beginSeek() aborts the ring, stops the node thread unless scrubbing and holds
// the seek lock until endSeek(). A non-scrubbing endSeek() restarts the device with an
// empty ring; with a deferred restart nothing is written until resumeThread() or, when no
// new picture comes, until a short fallback wait has passed. A scrubbing seek while
// paused plays one device-full burst from the new place and stays paused.
class FilterAudioPlayer : public BaseNode
{
    Q_OBJECT

public:
    // Ring capacity in device-format bytes; the ring grows to twice the device buffer when
    // that is larger.
    static constexpr uint32_t RingBytes = 32768;
    // Device buffer requested when the backend reports none before start (Pulse).
    static constexpr int DeviceBufferMs = 200;
    // After a deferred restart playback resumes by itself when no picture came by then.
    static constexpr int RestartFallbackMs = 400;
    // While playing, how often the node thread looks whether the device takes more.
    static constexpr int PollMs = 10;

    explicit FilterAudioPlayer(QObject *parent = nullptr);
    ~FilterAudioPlayer() override;

    // The device for the next format negotiation.
    void setDevice(const QAudioDeviceInfo &device);

    // Negotiates the device format (the device's preferred channel count, 16-bit signed,
    // the node's rate) and replaces the output. False, with the reason in lastError(),
    // for an invalid format, a missing device (no reachable sound server) or a conversion
    // that cannot be set up; the node then has no output and refuses to start. Without a
    // device (hasDevice() false) it still pauses and takes audio into its ring, as a
    // device that takes nothing would, so a graph pre-rolls and holds its place silently.
    bool setFormat(const QAudioFormat &format) override;
    // The last setFormat() found a device to play on.
    bool hasDevice() const { return !deviceMissing_; }
    // The device format.
    QAudioFormat format() const override;

    bool start() override;
    bool pause() override;
    void stop() override;

    bool seek(double) override { return false; }
    void beginSeek() override;
    void endSeek(int64_t position) override;

    bool push(const void *data, uint32_t bytes, bool isAudio, int streamIndex,
              bool endOfStream) override;
    bool pull(void *, uint32_t, uint32_t *, bool *, int *, bool *) override { return false; }

    // Device-format frames handed to the device since the last seek or stop; 0 while the
    // device is not started.
    int64_t position() override;
    int64_t duration() override { return 0; }
    // How long the ring's audio plays when it is full (0 without a device format).
    double latency() override;
    // The ring's capacity in device-format bytes.
    uint32_t ringBytes() const { return ring_.capacity(); }
    bool process() override;

public slots:
    // Ends a deferred restart: playback resumes (the first new picture after a seek).
    void resumeThread();

private slots:
    void handleStateChanged(QAudio::State state);

private:
    void startOutput();
    void stopOutput();
    void releaseOutput();
    bool writeBurst(uint32_t bytes, uint32_t unit);

    using Clock = std::chrono::steady_clock;

    // --- controlling thread; the graph is stopped while they change
    QAudioDeviceInfo device_;
    QAudioFormat deviceFormat_;
    QAudioOutput *output_ = nullptr;
    SampleConverter converter_;
    bool converting_ = false;
    bool deviceMissing_ = false;

    // --- processor thread
    QByteArray conversionBuffer_;

    // --- node thread
    std::vector<char> scratch_;

    // --- guarded by seekMutex_ (held from beginSeek() to endSeek() and by each step)
    std::mutex seekMutex_;
    bool primeOne_ = false;
    Clock::time_point holdUntil_;

    std::atomic<QIODevice *> deviceIO_{nullptr};
    std::atomic<bool> holding_{false};
    std::atomic<int64_t> framesWritten_{0};

    std::mutex ringMutex_;
    NodeRingBuffer ring_{RingBytes};
};
