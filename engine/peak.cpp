#include "engine/peak.h"

Peak blockPeak(const float *samples, int64_t count, Peak from)
{
    Peak p = from;
    for (int64_t i = 0; i < count; ++i) {
        const float x = samples[i];
        if (x > p.maxPositive)
            p.maxPositive = x;
        else if (-x > p.maxNegativeMagnitude)
            p.maxNegativeMagnitude = -x;
    }
    return p;
}
