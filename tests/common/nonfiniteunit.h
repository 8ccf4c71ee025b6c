#pragma once

#include "effects/aubase.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Header-only test unit (link `effects`): passes its input through, except that frames
// [first, first + count) of the stream come out as NaN, +infinity and -infinity in turn
// (by frame and channel), as a unit gone wrong would hand them on. No latency.
class NonFiniteUnit : public AUBase
{
public:
    NonFiniteUnit(int64_t first, int64_t count) : first_(first), count_(count) {}

    int setFormat(QAudioFormat) override { return 0; }
    int render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
               double &sampleTime, unsigned frames) override
    {
        const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
        const int64_t start = int64_t(sampleTime);
        for (size_t c = 0; c < inputs.size() && c < outputs.size(); ++c) {
            std::memcpy(outputs[c], inputs[c], frames * sizeof(float));
            for (unsigned i = 0; i < frames; ++i) {
                const int64_t t = start + i;
                if (t >= first_ && t < first_ + count_)
                    outputs[c][i] = bad[(t + int64_t(c)) % 3];
            }
        }
        return 0;
    }
    double latency() override { return 0.0; }
    double totalDelay() override { return 0.0; }
    void reset() override {}

private:
    const int64_t first_;
    const int64_t count_;
};
