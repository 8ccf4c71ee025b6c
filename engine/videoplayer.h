#pragma once

#include "engine/basenode.h"

#include <QImage>

#include <deque>
#include <mutex>

// Presents decoded pictures in step with the audio clock. The source's thread queues
// pictures (pushFrame, waiting while more than 10 are queued); the node thread shows the
// front picture when it is due (at most 50 ms early), drops it when it is more than
// 200 ms late (frameDrop with the lateness) and otherwise waits. Paused, it shows only
// the first picture after a reset.
//
// Signals are emitted on the node thread with the queue mutex held: receivers must not
// call back into the player.
class VideoPlayer : public BaseNode
{
    Q_OBJECT

public:
    explicit VideoPlayer(QObject *parent = nullptr);
    ~VideoPlayer() override;

    // Source thread. Waits while more than 10 pictures are queued (until the node thread
    // takes one); an interrupted player drops the picture instead.
    void pushFrame(double pts, const QImage &picture);
    // The next picture is shown at once, whatever the clock or state (after a seek).
    void resetFirstFrame();
    // The front picture's time, 0 with an empty queue.
    double nextFrameTime();
    int queuedFrames();

    bool seek(double) override { return false; }
    void endSeek(int64_t position) override;
    bool push(const void *, uint32_t, bool, int, bool) override { return false; }
    bool pull(void *, uint32_t, uint32_t *, bool *, int *, bool *) override { return false; }
    int64_t position() override { return 0; }
    int64_t duration() override { return 0; }
    double latency() override { return 0.0; }
    bool process() override;

public slots:
    void setExternalClock(double seconds);

signals:
    void newFrame(QImage frame);
    void frameDrop(double secs);

private:
    struct Frame
    {
        double pts;
        QImage picture;
    };

    // --- guarded by mutex_
    std::mutex mutex_;
    std::deque<Frame> queue_;
    double clock_ = 0.0;
    bool firstFrame_ = true;
};
