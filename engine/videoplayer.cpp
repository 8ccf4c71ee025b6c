#include "engine/videoplayer.h"

namespace {
// The source may run this many pictures ahead (queue length before a push waits).
constexpr size_t kMaxQueued = 10;
constexpr double kDropAfter = 0.2;
constexpr double kShowBefore = 0.05;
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
    for (;;) {
        if (isInterrupted())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.size() <= kMaxQueued) {
                queue_.push_back({pts, picture});
                return;
            }
        }
        QThread::msleep(10);
    }
}

void VideoPlayer::resetFirstFrame()
{
    std::lock_guard<std::mutex> lock(mutex_);
    firstFrame_ = true;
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
    if (queue_.empty())
        return false;
    if (!firstFrame_ && state() != Running)
        return false;
    const double t = queue_.front().pts;
    const double c = clock_;
    if (t < c - kDropAfter && !firstFrame_) {
        queue_.pop_front();
        emit frameDrop(c - t);
        return true;
    }
    if (t <= c + kShowBefore || firstFrame_) {
        firstFrame_ = false;
        const QImage picture = std::move(queue_.front().picture);
        queue_.pop_front();
        emit newFrame(picture);
        return true;
    }
    return false;
}
