#include "engine/readypull.h"

#include "engine/noderingbuffer.h"

#include <algorithm>

bool pullReady(NodeRingBuffer &ring, std::mutex *mutex, void *buffer, uint32_t maxBytes,
               uint32_t frameBytes, uint32_t *bytes, bool *end)
{
    *bytes = 0;
    *end = false;
    uint32_t n = std::min(ring.available(mutex), maxBytes);
    if (frameBytes > 0)
        n -= n % frameBytes;
    // With n bytes readable (or n = 0) the peek returns at once; it also reads the end
    // mark before the count, so an empty ring with its end mark set reports the end.
    uint32_t got = 0;
    bool ended = false;
    if (!ring.peek(buffer, n, -1, mutex, &got, &ended))
        return false;
    if (got > 0 && !ring.consume(got, 0, mutex))
        return false;
    *bytes = got;
    *end = ended;
    return true;
}
