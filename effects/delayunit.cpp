/*
 * Delays each channel through a circular line of delayFrames_ samples: every sample read out is
 * the one stored that many frames earlier, with zeros after setFormat or reset.
 */
#include "effects/delayunit.h"

#include <algorithm>
#include <cstring>

DelayUnit::DelayUnit(int delayFrames, QObject *parent)
    : AUBase(parent)
    , delayFrames_(std::max(0, delayFrames))
{
    name_ = QStringLiteral("Delay");
}

int DelayUnit::setFormat(QAudioFormat format)
{
    rate_ = format.sampleRate();
    lines_.assign(size_t(std::max(0, format.channelCount())),
                  std::vector<float>(size_t(delayFrames_), 0.0f));
    position_ = 0;
    return 0;
}

double DelayUnit::latency()
{
    return rate_ > 0 ? delayFrames_ / rate_ : 0.0;
}

void DelayUnit::reset()
{
    for (std::vector<float> &line : lines_)
        std::fill(line.begin(), line.end(), 0.0f);
    position_ = 0;
}

int DelayUnit::render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
                      double &, unsigned frames)
{
    const size_t channels = std::min({inputs.size(), outputs.size(), lines_.size()});
    // Zero-length lines cannot be indexed, so the samples are moved directly; memmove allows input
    // and output to be one plane.
    if (delayFrames_ == 0) {
        for (size_t c = 0; c < channels; ++c)
            std::memmove(outputs[c], inputs[c], frames * sizeof(float));
        return 0;
    }
    // Every channel starts at the saved position and ends at the same one, so the last channel's
    // end becomes the next render's start.
    size_t pos = position_;
    for (size_t c = 0; c < channels; ++c) {
        std::vector<float> &line = lines_[c];
        pos = position_;
        for (unsigned i = 0; i < frames; ++i) {
            // Read before the write at the same index, so in and out may share a plane.
            const float in = inputs[c][i];
            outputs[c][i] = line[pos];
            line[pos] = in;
            if (++pos == line.size())
                pos = 0;
        }
    }
    position_ = pos;
    return 0;
}
