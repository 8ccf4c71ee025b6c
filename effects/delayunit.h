#pragma once

#include "effects/aubase.h"

#include <vector>

// A test unit that outputs its input `delayFrames` frames late (silence first) and
// reports that delay as its latency: the effect node must hide it exactly.
class DelayUnit : public AUBase
{
    Q_OBJECT

public:
    explicit DelayUnit(int delayFrames, QObject *parent = nullptr);

    int setFormat(QAudioFormat format) override;
    int render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
               double &sampleTime, unsigned frames) override;
    double latency() override;
    double totalDelay() override { return latency(); }
    void reset() override;

private:
    int delayFrames_;
    double rate_ = 0;
    // --- render thread only (setFormat before rendering)
    std::vector<std::vector<float>> lines_; // one delay line per channel
    size_t position_ = 0;
};
