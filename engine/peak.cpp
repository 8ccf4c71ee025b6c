/*
 * Folds samples into a Peak that is passed in, so one block can be measured across several calls.
 */
#include "engine/peak.h"

#include <algorithm>

Peak blockPeak(const float *samples, int64_t count, Peak from)
{
    Peak p = from;
    for (int64_t i = 0; i < count; ++i) {
        const float x = samples[i];
        // A sample above the maximum is positive, so it cannot be deeper below zero; the else
        // skips that test.
        if (x > p.maxPositive)
            p.maxPositive = x;
        else if (-x > p.maxNegativeMagnitude)
            p.maxNegativeMagnitude = -x;
    }
    return p;
}

Peak blockPeak(const int16_t *samples, int64_t count, Peak from)
{
    // Integer extremes first: a loop the compiler vectorises.
    int high = 0;
    int low = 0;
    for (int64_t i = 0; i < count; ++i) {
        high = std::max<int>(high, samples[i]);
        low = std::min<int>(low, samples[i]);
    }
    Peak p = from;
    // Since high and low start at 0, a side never reached leaves from's value; -32768 gives
    // slightly above 1.0.
    p.maxPositive = std::max(p.maxPositive, float(high) / 32767.0f);
    p.maxNegativeMagnitude = std::max(p.maxNegativeMagnitude, float(-low) / 32767.0f);
    return p;
}
