#pragma once

#include <cstdint>

// The outline of one block of mono samples: its highest point above 0 and its deepest
// point below 0, as magnitudes (0 where the block never goes that way).
struct Peak
{
    float maxPositive = 0.0f;
    float maxNegativeMagnitude = 0.0f;
};

// The peak of `count` samples, continuing from `from` so that a block can be measured in
// pieces (the default starts a new block).
Peak blockPeak(const float *samples, int64_t count, Peak from = Peak());
// The same for 16-bit samples, full scale 32767 = 1.0.
Peak blockPeak(const int16_t *samples, int64_t count, Peak from = Peak());
