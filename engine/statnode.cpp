#include "engine/statnode.h"

#include <algorithm>

StatNode::StatNode(uint32_t capacity, QObject *parent)
    : BaseNode(parent)
    , ring_(capacity)
{
}

StatNode::~StatNode()
{
    shutdown({&ring_});
}

uint32_t StatNode::frameBytes() const
{
    const int bytes = audioFormat_.bytesPerFrame();
    return bytes > 0 ? uint32_t(bytes) : 1;
}

bool StatNode::push(const void *data, uint32_t bytes, bool, int, bool endOfStream)
{
    if (isInterrupted())
        return false;
    if (!ring_.write(data, bytes, -1, &ringMutex_))
        return false;
    if (endOfStream)
        ring_.setEndOfStream();
    return true;
}

bool StatNode::pull(void *buffer, uint32_t maxBytes, uint32_t *bytes, bool *isAudio,
                    int *streamIndex, bool *endOfStream)
{
    if (isInterrupted())
        return false;
    *streamIndex = 0;
    *isAudio = true;
    *bytes = 0;
    if (hasFinished()) {
        *endOfStream = true;
        return true;
    }
    // A read that split a frame would shift every later read by the remainder.
    const uint32_t frame = frameBytes();
    const uint32_t wanted = maxBytes - maxBytes % frame;
    uint32_t got = 0;
    bool ended = false;
    while (!isInterrupted()) {
        if (ring_.peek(buffer, wanted, Wakeup::SafetyMs, &ringMutex_, &got, &ended))
            break;
    }
    if (got == 0 && isInterrupted())
        return false;
    if (got > 0) {
        ring_.consume(got, 0, &ringMutex_);
        framesRead_.fetch_add(got / frame);
    }
    *bytes = got;
    if (ended) {
        setFinished(true);
        *endOfStream = true;
    }
    return true;
}

bool StatNode::seek(double seconds)
{
    const int64_t target = int64_t(audioFormat_.sampleRate() * seconds);
    const int64_t current = seekPosition() + framesRead_.load();
    const uint32_t frame = frameBytes();
    const int64_t buffered = ring_.available(&ringMutex_) / frame;
    if (target < current || target > current + buffered)
        return false;
    const int64_t skip = target - current;
    if (skip > 0) {
        ring_.consume(uint32_t(skip) * frame, 0, &ringMutex_);
        framesRead_.fetch_add(skip);
    }
    return true;
}

void StatNode::beginSeek()
{
    BaseNode::beginSeek();
    ring_.abort();
}

void StatNode::endSeek(int64_t position)
{
    ring_.reset(&ringMutex_);
    ring_.clearFlags();
    framesRead_.store(0);
    BaseNode::endSeek(position);
}
