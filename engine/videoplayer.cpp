#include "engine/videoplayer.h"

namespace {
// The source may run this many pictures ahead (queue length before a push waits).
constexpr size_t kMaxQueued = 10;
constexpr double kDropAfter = 0.2;
constexpr double kShowBefore = 0.05;
constexpr int kClockPollMs = 10;
} // namespace

VideoPlayer::VideoPlayer(QObject *parent)
    : BaseNode(parent)
{
}

VideoPlayer::~VideoPlayer()
{
    shutdown();
}

void VideoPlayer::pushFrame(double pts, const QImage &picture)
{
    bool queued = false;
    // Woken by the node thread taking a picture and by begin-seek.
    wakeup().waitFor(-1, [&] {
        if (isInterrupted())
            return true;
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.size() > kMaxQueued)
            return false;
        queue_.push_back({pts, picture});
        queued = true;
        return true;
    });
    if (queued)
        wakeup().notify();
}

void VideoPlayer::resetFirstFrame()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        firstFrame_ = true;
    }
    wakeup().notify();
}

double VideoPlayer::nextFrameTime()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty() ? 0.0 : queue_.front().pts;
}

int VideoPlayer::queuedFrames()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(queue_.size());
}

void VideoPlayer::setExternalClock(double seconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = seconds;
}

void VideoPlayer::endSeek(int64_t position)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
    }
    BaseNode::endSeek(position);
}

bool VideoPlayer::process()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty queue or a paused player waits for a picture or a state change.
    if (queue_.empty())
        return false;
    if (!firstFrame_ && state() != Running)
        return false;
    const double t = queue_.front().pts;
    const double c = clock_;
    if (t < c - kDropAfter && !firstFrame_) {
        queue_.pop_front();
        wakeup().notify();
        emit frameDrop(c - t);
        return true;
    }
    if (t <= c + kShowBefore || firstFrame_) {
        firstFrame_ = false;
        const QImage picture = std::move(queue_.front().picture);
        queue_.pop_front();
        wakeup().notify();
        emit newFrame(picture);
        return true;
    }
    // Not due yet: the audio clock moves on without notifying.
    pollAgainIn(kClockPollMs);
    return false;
}
