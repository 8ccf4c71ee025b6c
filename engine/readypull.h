#pragma once

#include <cstdint>
#include <mutex>

class NodeRingBuffer;

// The non-waiting pull shared by the effect node and the output gain: copies and
// consumes up to maxBytes (whole frames of `frameBytes`; 0 = no rounding) of what `ring`
// holds. Returns false when the ring was aborted. *end is set once the ring's end mark
// is set and this call took everything left, including when there was nothing left to
// take: a pull that comes after the last bytes but before the end mark must still see
// the end on a later call.
bool pullReady(NodeRingBuffer &ring, std::mutex *mutex, void *buffer, uint32_t maxBytes,
               uint32_t frameBytes, uint32_t *bytes, bool *end);
