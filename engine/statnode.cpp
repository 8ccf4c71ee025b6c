/*
 * Implements the tap. push writes into the ring and sets its end mark, while pull, skipTo and
 * readTo take frames out on the reader thread. All three serve the leading silence in lead_ before
 * the ring's audio. framesRead_ and lead_ are the only position state, and endSeek zeroes them
 * after resetting the ring.
 */
#include "engine/statnode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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
    // A format without a frame size counts each byte as a frame, so later divisions never divide
    // by zero.
    return bytes > 0 ? uint32_t(bytes) : 1;
}

int64_t StatNode::capacityFrames() const
{
    return ring_.capacity() / frameBytes();
}

void StatNode::setDataStart(int64_t frame)
{
    // Example: with the seek position at 1000 and audio starting at 1480, 480 silent frames are
    // read first; audio starting earlier gives none.
    lead_.store(std::max<int64_t>(0, frame - seekPosition()));
}

int64_t StatNode::takeLead(int64_t frames)
{
    // The silence taken also counts as frames read, so readFrame() moves on across it.
    const int64_t n = std::min(lead_.load(), frames);
    if (n <= 0)
        return 0;
    lead_.fetch_sub(n);
    framesRead_.fetch_add(n);
    return n;
}

bool StatNode::push(const void *data, uint32_t bytes, bool, int, bool endOfStream)
{
    if (isInterrupted())
        return false;
    if (!ring_.write(data, bytes, -1, &ringMutex_))
        return false;
    // The end mark is set only after the last bytes are written.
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
    // Example: with 6-byte frames, a maxBytes of 1000 asks for 996 bytes.
    const uint32_t wanted = maxBytes - maxBytes % frame;
    uint32_t got = 0;
    bool ended = false;
    // Each peek waits at most SafetyMs; the loop tries again until the peek succeeds, the tap is
    // interrupted, or silence becomes due.
    while (!isInterrupted() && lead_.load() == 0) {
        if (ring_.peek(buffer, wanted, Wakeup::SafetyMs, &ringMutex_, &got, &ended))
            break;
    }
    // The silence before the audio comes first; the peeked audio stays in the ring.
    const int64_t silent = takeLead(wanted / frame);
    if (silent > 0) {
        std::memset(buffer, 0, size_t(silent) * frame);
        *bytes = uint32_t(silent) * frame;
        return true;
    }
    if (got == 0 && isInterrupted())
        return false;
    if (got > 0) {
        ring_.consume(got, 0, &ringMutex_);
        framesRead_.fetch_add(got / frame);
    }
    *bytes = got;
    // The finished flag makes every later pull report the end at once, without touching the ring.
    if (ended) {
        setFinished(true);
        *endOfStream = true;
    }
    return true;
}

bool StatNode::seek(double seconds)
{
    return skipTo(std::llround(seconds * audioFormat_.sampleRate()));
}

bool StatNode::skipTo(int64_t frame)
{
    const int64_t current = readFrame();
    const uint32_t bytes = frameBytes();
    const int64_t lead = lead_.load();
    const int64_t buffered = ring_.available(&ringMutex_) / bytes;
    // Example: at frame 1000, with a lead of 50 and 200 frames buffered, frames 1000 to 1250 are
    // accepted.
    if (frame < current || frame > current + lead + buffered)
        return false;
    // The audio lies after the silence; dropping it first leaves nothing dropped when
    // the drop fails (a seek is under way).
    const int64_t audio = frame - current - std::min(lead, frame - current);
    if (audio > 0) {
        if (!ring_.consume(uint32_t(audio) * bytes, 0, &ringMutex_))
            return false;
        framesRead_.fetch_add(audio);
    }
    takeLead(frame - current - audio);
    return true;
}

bool StatNode::readTo(int64_t frame)
{
    const uint32_t bytes = frameBytes();
    std::vector<char> probe(bytes);
    for (;;) {
        if (isInterrupted() || ring_.isAborted())
            return false;
        // A negative distance means the target lies behind the frames already read.
        const int64_t left = frame - readFrame();
        if (left < 0)
            return false;
        if (left == 0)
            return true;
        if (takeLead(left) > 0)
            continue;
        // The end mark before the count: once it is seen, every frame is counted.
        const bool ended = ring_.isEndOfStream();
        const int64_t n = std::min<int64_t>(left, ring_.available(&ringMutex_) / bytes);
        if (n > 0) {
            if (!ring_.consume(uint32_t(n) * bytes, 0, &ringMutex_))
                return false;
            framesRead_.fetch_add(n);
            continue;
        }
        // With the end mark seen and nothing left, the remaining frames never come, so the next
        // pull reports the end.
        if (ended)
            return true;
        // Until a frame comes, the end or an abort.
        uint32_t got = 0;
        bool end = false;
        // The peek's result is ignored; it serves only as a wait of at most SafetyMs before the
        // checks are repeated.
        ring_.peek(probe.data(), bytes, Wakeup::SafetyMs, &ringMutex_, &got, &end);
    }
}

void StatNode::beginSeek()
{
    BaseNode::beginSeek();
    // Aborting makes ring calls under way fail, which ends the waits in pull and readTo.
    ring_.abort();
}

void StatNode::endSeek(int64_t position)
{
    // The ring and both counters are cleared before the base class takes the new position, so
    // readFrame() then equals `position`.
    ring_.reset(&ringMutex_);
    ring_.clearFlags();
    framesRead_.store(0);
    lead_.store(0);
    BaseNode::endSeek(position);
}
