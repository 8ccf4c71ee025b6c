/*
 * The DSP echo removal unit. render queues each channel's input, and processChannel cuts it into
 * 2048-sample blocks and runs them through the channel's own DereverbEngine into an output queue.
 * render then reads that queue back after a silent lead of LatencyFrames. setFormat, reset and
 * render share the channel list and renderedFrames_ under unitMutex_, while sampleRate_ is atomic
 * so that latency() can read it without the lock. Each render also feeds the mono mix of input and
 * output to the meters.
 */
#include "effects/reverbaneau.h"

#include <algorithm>
#include <cmath>

namespace {

// 2048 floats, so 8192 bytes; all ring sizes and counts below are in bytes.
constexpr uint32_t BlockBytes = ReverbaneAU::BlockFrames * sizeof(float);
// Read by nobody; listed and answered as 1 like the family's other DSP unit lists it.
constexpr AudioUnitPropertyID PropUnitVersion = 64001;

} // namespace

ReverbaneAU::ReverbaneAU(QObject *parent)
    : AUBase(parent)
    , frameScratch_(BlockFrames, 0.0f)
    , meters_(this, PropertyFamilyB)
{
    name_ = QStringLiteral("Reverbane");
    config_.amount = 0.2f;
    setParameter(ParamStrength, 80.0f, this);
    setParameter(ParamOnOff, 0.0f, this);
    setParameter(ParamSpecific, 0.0f, this);
    setParameter(ParamOutputGain, 0.0f, this);
    setParameter(ParamLow, 100.0f, this);
    setParameter(ParamMid, 100.0f, this);
    setParameter(ParamHigh, 100.0f, this);
}

ReverbaneAU::~ReverbaneAU()
{
    meters_.stop();
}

int ReverbaneAU::setFormat(QAudioFormat format)
{
    if (!isRunnableFormat(format))
        return -1;
    const int rate = format.sampleRate();
    // Stored before the lock, so latency() reflects the new rate even while a render holds the
    // unit.
    sampleRate_.store(rate);
    std::lock_guard<std::mutex> lock(unitMutex_);
    const size_t count = size_t(std::max(0, format.channelCount()));
    // Only a new channel count rebuilds the channels; the same count keeps engines, queues and the
    // running frame count.
    if (channels_.size() != count) {
        channels_.clear();
        for (size_t c = 0; c < count; ++c)
            channels_.push_back(std::make_unique<ReverbaneAUChannel>());
        renderedFrames_ = 0;
        // At 48 kHz, shown is 288000 frames, and the display holds 10240 frames more for the lead.
        const uint32_t shown = uint32_t(4 * rate * 1.5);
        meters_.display().allocate(shown + LatencyFrames, shown, 4 * rate);
    }
    format_ = format;
    bytesPerFrame_ = format.bytesPerFrame();
    return 0;
}

int ReverbaneAU::getPropertyInfo(AudioUnitPropertyID id, int scope, int element, int &size,
                                 bool &writable)
{
    if (meters_.getPropertyInfo(id, scope, size, writable))
        return 0;
    if (scope == 0 && id == PropUnitVersion) {
        size = 4;
        writable = false;
        return 0;
    }
    return AUBase::getPropertyInfo(id, scope, element, size, writable);
}

int ReverbaneAU::getProperty(AudioUnitPropertyID id, int scope, int element, void *data)
{
    if (meters_.getProperty(id, scope, data))
        return 0;
    if (scope == 0 && id == PropUnitVersion) {
        if (data)
            *static_cast<int *>(data) = 1;
        return 0;
    }
    return AUBase::getProperty(id, scope, element, data);
}

int ReverbaneAU::setProperty(AudioUnitPropertyID id, int scope, int element, const void *data,
                             int size)
{
    if (meters_.setProperty(id, scope, data, size))
        return 0;
    return AUBase::setProperty(id, scope, element, data, size);
}

double ReverbaneAU::latency()
{
    const int rate = sampleRate_.load();
    // At 48 kHz this is 10240 / 48000, about 0.213 s; it is 0 before any format gives a positive
    // rate.
    return rate > 0 ? double(LatencyFrames) / rate : 0.0;
}

void ReverbaneAU::reset()
{
    // Taken although nothing calls this while rendering: a reset must not pull the
    // engines from under a render.
    std::lock_guard<std::mutex> lock(unitMutex_);
    for (auto &ch : channels_) {
        // -1 makes the next processChannel prime the channel again, as on a fresh channel.
        ch->primeCount = -1;
        ch->inputRing.clear();
        ch->outputRing.clear();
        ch->dryRing.clear(&ch->dryMutex);
        ch->engine.reset();
    }
    renderedFrames_ = 0;
    meters_.display().clear();
}

void ReverbaneAU::processChannel(ReverbaneAUChannel &ch, bool off, float amount, float low,
                                 float mid, float high)
{
    if (!ch.engine)
        ch.engine = std::make_unique<DereverbEngine>(BlockFrames, sampleRate_.load(), true, 2,
                                                     config_);
    // Only whole blocks are taken; a partial block stays queued for a later render.
    while (ch.inputRing.available() >= BlockBytes) {
        ch.inputRing.readFront(frameScratch_.data(), BlockBytes, 0);
        // readFront does not consume, so queued includes this block. Writing three copies and then
        // the saved queue leaves four copies at the front; skip consumes one, and the next three
        // outputs are dropped by primeCount.
        if (ch.primeCount == -1) {
            // The first block goes in four times: three copies fill the engine's history
            // and the two blocks it delays, so that the real first block comes out clean.
            const uint32_t queued = ch.inputRing.available();
            primeScratch_.resize(queued);
            ch.inputRing.readFront(primeScratch_.data(), queued, 0);
            ch.inputRing.clear();
            for (int i = 0; i < 3; ++i)
                ch.inputRing.write(frameScratch_.data(), BlockBytes, 0);
            ch.inputRing.write(primeScratch_.data(), queued, 0);
            ch.primeCount = 3;
        }
        ch.inputRing.skip(BlockBytes, 0);
        ch.dryRing.write(frameScratch_.data(), BlockBytes, 0, &ch.dryMutex);

        // The engine runs on or off, so that switching finds it in step.
        const bool ready = ch.engine->processBlock(frameScratch_, config_.shortTime,
                                                   config_.longTime, amount, low, mid, high,
                                                   config_.lowCut, &config_.ratios,
                                                   &config_.volumes);
        // More than two blocks held means three are held, so off waits until the dry delay is as
        // deep as the engine's.
        const bool dryFull = ch.dryRing.available(&ch.dryMutex) > 2 * BlockBytes;
        // On follows the engine's readiness; off follows the dry ring's fill, so both paths start
        // the same amount later.
        if (!(off ? dryFull : ready))
            continue;
        // Drops the three outputs that belong to the duplicated first block.
        if (ch.primeCount >= 1) {
            --ch.primeCount;
            continue;
        }
        // Off: the oldest of the three blocks held is as old as the engine's output.
        if (off)
            ch.dryRing.readFront(frameScratch_.data(), BlockBytes, 0, &ch.dryMutex);
        // When on, the block written is what processBlock left in frameScratch_; when off, it is
        // the oldest dry block.
        ch.outputRing.write(frameScratch_.data(), BlockBytes, 0);
    }
}

int ReverbaneAU::render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
                        double &, unsigned frames)
{
    std::lock_guard<std::mutex> lock(unitMutex_);
    // Out-of-range values would push the amount outside [0, 1] (strength 117 gives a
    // factor of 0 and a NaN gain) or the gain to infinity.
    const float strength = std::clamp(getParameter(ParamStrength), 0.0f, 100.0f);
    const float low = std::clamp(getParameter(ParamLow), 0.0f, 100.0f) / 100.0f;
    const float mid = std::clamp(getParameter(ParamMid), 0.0f, 100.0f) / 100.0f;
    const float high = std::clamp(getParameter(ParamHigh), 0.0f, 100.0f) / 100.0f;
    const float gain = float(std::pow(10.0, std::clamp(getParameter(ParamOutputGain), -24.0f,
                                                       24.0f) / 20.0));
    const bool off = getParameter(ParamOnOff) == 0.0f;
    // Strength 80 gives an amount of 0.2, the same as the constructor's config_.amount.
    const float amount = 1.0f - strength / 100.0f;

    const size_t count = std::min({channels_.size(), inputs.size(), outputs.size()});
    // With no channels the share is 0 rather than a division by zero.
    const float share = count ? 1.0f / float(count) : 0.0f;
    // The buffers never shrink; they are zero-filled to at least frames, and only the first frames
    // or out entries are used.
    inputMix_.assign(std::max<size_t>(inputMix_.size(), frames), 0.0f);
    outputMix_.assign(std::max<size_t>(outputMix_.size(), frames), 0.0f);
    // Input first: the output planes may be the input planes.
    for (size_t c = 0; c < count; ++c) {
        channels_[c]->inputRing.write(inputs[c], frames * sizeof(float), 0);
        for (unsigned k = 0; k < frames; ++k)
            inputMix_[k] += inputs[c][k] * share;
    }

    // With 256-frame renders, the first 40 calls are fully silent. With 1000-frame renders, the
    // 11th call has lead 240 (10240 − 10000) and out 760.
    const unsigned lead = unsigned(std::clamp<int64_t>(LatencyFrames - renderedFrames_, 0, frames));
    const unsigned out = frames - lead;
    float largest = 0.0f;

    for (size_t c = 0; c < count; ++c) {
        ReverbaneAUChannel &ch = *channels_[c];
        processChannel(ch, off, amount, low, mid, high);

        float *plane = outputs[c];
        std::fill(plane, plane + lead, 0.0f);
        if (out == 0)
            continue;
        // Returns before renderedFrames_ and the meters advance; later channels keep whatever
        // their planes held.
        if (ch.outputRing.available() < out * sizeof(float))
            return -2;
        ch.outputRing.readFront(plane + lead, out * sizeof(float), 0);
        ch.outputRing.skip(out * sizeof(float), 0);
        for (unsigned k = 0; k < out; ++k) {
            float &sample = plane[lead + k];
            outputMix_[k] += sample * share;
            // Gain applies only when on. outputMix_ takes the sample before gain, and largest
            // takes it after gain.
            if (!off && gain != 1.0f)
                sample *= gain;
            largest = std::max(largest, std::fabs(sample));
        }
    }
    renderedFrames_ += frames;

    meters_.display().append(inputMix_.data(), frames, outputMix_.data(), out);
    meters_.level().record(largest, frames, sampleRate_.load());
    return 0;
}
