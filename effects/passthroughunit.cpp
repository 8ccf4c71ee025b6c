/*
 * Passes audio through unchanged while feeding the shared meters. The constructor picks the
 * property numbering family and the default parameters from the unit name. setFormat sizes the
 * waveform display from the sample rate, and it must run before render, which hands rate_ to the
 * level meter. Each property method lets the meters answer first and falls back to AUBase. render
 * copies inputs to outputs and builds a channel-averaged mix plus the block's peak magnitude for
 * the meters.
 */
#include "effects/passthroughunit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The two numbering families differ only for the two DSP units.
const PropertyFamily &familyOf(const QString &name)
{
    if (name == QLatin1String("Hushwell") || name == QLatin1String("Reverbane"))
        return PropertyFamilyB;
    return PropertyFamilyA;
}

} // namespace

PassThroughUnit::PassThroughUnit(const QString &unitName, QObject *parent)
    : AUBase(parent)
    , meters_(this, familyOf(unitName))
{
    name_ = unitName;
    // Only the leveller narrows its output-gain range, to [-24, 0], before the defaults are set.
    // Its default of -12 lies inside that range.
    const bool leveller = unitName == QLatin1String("Gainsteady");
    if (leveller)
        setParameterRange(ParamOutputGain, -24.0f, 0.0f);
    setParameter(ParamOnOff, 0.0f, this);
    setParameter(ParamStrength, 80.0f, this);
    setParameter(ParamOutputGain, leveller ? -12.0f : 0.0f, this);
    setParameter(ParamLow, 100.0f, this);
    setParameter(ParamMid, 100.0f, this);
    setParameter(ParamHigh, 100.0f, this);
}

PassThroughUnit::~PassThroughUnit()
{
    meters_.stop();
}

int PassThroughUnit::setFormat(QAudioFormat format)
{
    channels_ = format.channelCount();
    rate_ = format.sampleRate();
    const uint32_t seconds = uint32_t(rate_);
    // The three sizes are 6, 6 and 4 seconds of samples. At 48000 Hz that is 288000, 288000 and
    // 192000.
    meters_.display().allocate(6 * seconds, 6 * seconds, int(4 * seconds));
    return 0;
}

int PassThroughUnit::getPropertyInfo(AudioUnitPropertyID id, int scope, int element,
                                     int &size, bool &writable)
{
    // The meters return true for the property IDs they handle. Every other ID goes to AUBase.
    if (meters_.getPropertyInfo(id, scope, size, writable))
        return 0;
    return AUBase::getPropertyInfo(id, scope, element, size, writable);
}

int PassThroughUnit::getProperty(AudioUnitPropertyID id, int scope, int element, void *data)
{
    if (meters_.getProperty(id, scope, data))
        return 0;
    return AUBase::getProperty(id, scope, element, data);
}

int PassThroughUnit::setProperty(AudioUnitPropertyID id, int scope, int element,
                                 const void *data, int size)
{
    if (meters_.setProperty(id, scope, data, size))
        return 0;
    return AUBase::setProperty(id, scope, element, data, size);
}

int PassThroughUnit::render(const std::vector<float *> &inputs,
                            const std::vector<float *> &outputs, double &, unsigned frames)
{
    // If one list is longer, its extra channels are neither copied nor metered.
    const size_t channels = std::min(inputs.size(), outputs.size());
    inputMix_.assign(frames, 0.0f);
    float largest = 0.0f;
    for (size_t c = 0; c < channels; ++c) {
        const float *in = inputs[c];
        // In-place rendering, where the output buffer is the input buffer, needs no copy.
        if (outputs[c] != in)
            std::memcpy(outputs[c], in, frames * sizeof(float));
        for (unsigned i = 0; i < frames; ++i) {
            // Dividing each channel by the count makes the mix an average. Two channels at 0.4 and
            // -0.2 give 0.1. With no channels the mix stays all zeros.
            inputMix_[i] += in[i] / float(channels);
            largest = std::max(largest, std::fabs(in[i]));
        }
    }
    // The same mix serves as both input and output waveform, since the output equals the input.
    meters_.display().append(inputMix_.data(), frames, inputMix_.data(), frames);
    meters_.level().record(largest, frames, rate_);
    return 0;
}
