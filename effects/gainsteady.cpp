/*
 * Levels a multi-channel stream through rings and two worker threads. render() stages each
 * channel's input, applies the pre-gain and feeds an analysis ring. The analysis thread takes
 * half-overlapping windows, passes them with their cross-channel peak to levelSegments, and
 * overlap-adds the halves into the analysed rings. The limiter thread limits blocks of those and
 * writes the limited rings, which render() drains after a silent lead of 1.5 windows and blends
 * with the equally delayed dry input. build() must precede startThreads(), and stopThreads() must
 * end both threads before any buffer is rebuilt or released.
 */
#include "effects/gainsteady.h"

#include "effects/floatmode.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// How long a render in real time waits for room in an analysis ring and for limited output.
constexpr int kRenderWaitSeconds = 3;
// At 48 kHz this length is 9600 samples, which limiterStep drops from the start of the stream.
constexpr float kLimiterSeconds = 0.2f;
constexpr float kLimiterRelease = 0.2f;
constexpr float kLimiterHeadroom = 1.2f;
constexpr AudioUnitPropertyID kUnlistedProperty = 64009;

constexpr uint32_t floatBytes(int64_t samples)
{
    return uint32_t(samples * int64_t(sizeof(float)));
}

// min/max order that maps a NaN to the upper bound.
float bounded(float value, float low, float high)
{
    return std::max(low, std::min(high, value));
}

} // namespace

Gainsteady::Gainsteady(QObject *parent)
    : AUBase(parent)
    , meters_(this, PropertyFamilyA, 0.0)
{
    name_ = QStringLiteral("Gainsteady");
    setParameterRange(ParamOutputGain, -24.0f, 0.0f);
    setParameter(ParamOnOff, 0.0f, this);
    setParameter(ParamSpecific, 0.0f, this);
    setParameter(ParamStrength, 80.0f, this);
    setParameter(ParamOutputGain, -12.0f, this);
}

Gainsteady::~Gainsteady()
{
    stopThreads();
    meters_.stop();
}

int Gainsteady::setFormat(QAudioFormat format)
{
    if (!isRunnableFormat(format))
        return -1;
    format_ = format;
    sampleRate_ = format.sampleRate();
    // Ten seconds shown; the input side also holds the 1.5 W lead, so that the oldest
    // samples of both sides belong to the same moment.
    const int shown = 10 * sampleRate_;
    const int lead = 3 * windowLength() / 2;
    meters_.display().allocate(uint32_t(shown * 1.25 + lead), uint32_t(shown * 1.25), shown);
    return 0;
}

int Gainsteady::windowLength() const
{
    return levelWindowSeconds(sampleRate_) * sampleRate_;
}

double Gainsteady::latency()
{
    return levelWindowSeconds(sampleRate_) * 1.5;
}

int Gainsteady::getPropertyInfo(AudioUnitPropertyID id, int scope, int element, int &size,
                                bool &writable)
{
    if (meters_.getPropertyInfo(id, scope, size, writable))
        return 0;
    // Meter properties are answered first; property 64009 on scope 0 reports four read-only bytes,
    // and getProperty returns success for it without writing data.
    if (scope == 0 && id == kUnlistedProperty) {
        size = 4;
        writable = false;
        return 0;
    }
    return AUBase::getPropertyInfo(id, scope, element, size, writable);
}

int Gainsteady::getProperty(AudioUnitPropertyID id, int scope, int element, void *data)
{
    if (meters_.getProperty(id, scope, data))
        return 0;
    if (scope == 0 && id == kUnlistedProperty)
        return 0;
    return AUBase::getProperty(id, scope, element, data);
}

int Gainsteady::setProperty(AudioUnitPropertyID id, int scope, int element, const void *data,
                            int size)
{
    if (meters_.setProperty(id, scope, data, size))
        return 0;
    return AUBase::setProperty(id, scope, element, data, size);
}

void Gainsteady::build(size_t channels, unsigned frames)
{
    const int w = windowLength();
    const int rate = sampleRate_;

    window_.resize(w);
    // Raised-cosine taper over w points: 0.07672 at both ends, rising to 1 at the centre when w is
    // odd.
    for (int i = 0; i < w; ++i)
        window_[i] = float(0.53836 - 0.46164 * std::cos(2.0 * M_PI * i / double(w - 1)));
    // Settings and limiter survive a rebuild unless the rate, channel count or limiter length
    // changed; render clears the limiter on a restart so that a fresh one is built here.
    if (!settings_ || settings_->sampleRate != rate)
        settings_ = std::make_unique<LevelSettings>(rate);
    if (!limiter_ || limiter_->channels() != channels
        || limiter_->length() != int(float(rate) * kLimiterSeconds))
        limiter_ = std::make_unique<PeakLimiter>(unsigned(channels), kLimiterSeconds, rate);
    limiterDrop_ = limiter_->length();
    // The block size is fixed by the first build, at least 2048 frames, and later builds keep it
    // even if frames changes.
    if (blockSamples_ == 0)
        blockSamples_ = std::max<int>(int(frames), 2048);

    const int lead = 3 * w / 2;
    channels_.clear();
    for (size_t c = 0; c < channels; ++c) {
        auto channel = std::make_unique<GainsteadyChannel>();
        channel->stageRing.allocate(floatBytes(std::max(4096, 2 * w)));
        // In overwrite mode the dry ring keeps the last lead input samples; render reads its front
        // before writing, which yields the input from exactly lead samples earlier.
        channel->dryRing.allocate(floatBytes(lead), true);
        channels_.push_back(std::move(channel));
    }

    // New ring sets replace the old ones, so this runs only while no worker thread is alive.
    analysis_ = GainsteadyAnalysisBuffers();
    limiterBuffers_ = GainsteadyLimiterBuffers();
    for (size_t c = 0; c < channels; ++c) {
        analysis_.analysisIn.push_back(std::make_unique<RingBuffer>());
        analysis_.analysisIn.back()->allocate(floatBytes(2 * w));
        analysis_.analysed.push_back(std::make_unique<RingBuffer>());
        analysis_.analysed.back()->allocate(floatBytes(2 * w));
        analysis_.frames.emplace_back(w, 0.0f);
        analysis_.accumulator.emplace_back(w, 0.0f);
        limiterBuffers_.blocks.emplace_back(blockSamples_, 0.0f);
        limiterBuffers_.output.push_back(std::make_unique<RingBuffer>());
        limiterBuffers_.output.back()->allocate(floatBytes(2 * w));
    }
    analysis_.peak.assign(w, 0.0f);
    limiterBuffers_.blockPeak.assign(blockSamples_, 0.0f);

    inputMix_.assign(frames, 0.0f);
    outputMix_.assign(frames, 0.0f);
    renderedFrames_ = 0;
    built_ = true;
}

void Gainsteady::startThreads()
{
    // The stop flags are cleared first, or each loop would exit at its first test.
    stopAnalysis_ = false;
    stopLimiter_ = false;
    analysisThread_ = startAudioThread([this] { analysisLoop(); });
    const int samples = blockSamples_;
    limiterThread_ = startAudioThread([this, samples] { limiterLoop(samples); });
}

void Gainsteady::stopThreads()
{
    stopAnalysis_ = true;
    stopLimiter_ = true;
    // Every ring's wakeup is signalled so that a thread blocked in an untimed wait sees the stop
    // flag instead of waiting on.
    for (size_t c = 0; c < analysis_.analysisIn.size(); ++c) {
        analysis_.analysisIn[c]->wakeup().notify();
        analysis_.analysed[c]->wakeup().notify();
        limiterBuffers_.output[c]->wakeup().notify();
    }
    if (analysisThread_.joinable())
        analysisThread_.join();
    if (limiterThread_.joinable())
        limiterThread_.join();
}

void Gainsteady::reset()
{
    stopThreads();
    channels_.clear();
    analysis_ = GainsteadyAnalysisBuffers();
    limiterBuffers_ = GainsteadyLimiterBuffers();
    renderedFrames_ = 0;
    built_ = false;
    meters_.display().clear();
    meters_.slow().clear();
}

int Gainsteady::render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
                       double &, unsigned frames)
{
    const size_t channelCount = std::min(inputs.size(), outputs.size());
    if (sampleRate_ <= 0 || channelCount == 0 || frames == 0)
        return 0;
    const int w = windowLength();
    const bool restart = takeRestart();
    // A restart, a first render, a window change from a new rate, or a change in channel count
    // rebuilds everything with the threads stopped.
    if (restart || !built_ || int(window_.size()) != w || channels_.size() != channelCount) {
        stopThreads();
        // A restarted stream meets a limiter as a new unit's would.
        if (restart)
            limiter_.reset();
        build(channelCount, frames);
        startThreads();
    }

    // Presets and other callers may hold anything; the gains must stay finite.
    const float strength = bounded(getParameter(ParamStrength), 0.0f, 100.0f) / 100.0f;
    const bool on = getParameter(ParamOnOff) != 0.0f;
    const float target = bounded(getParameter(ParamOutputGain), -24.0f, 0.0f);
    // Worked: a target of -12 dB gives 10^(-10.4 / 20), about 0.302. The value is atomic because
    // the limiter thread reads it.
    outputGain_.store(std::pow(10.0f, (target + 1.6f) / 20.0f));
    // Strength up to 80 only blends wet with dry, with mixRatio_ from 0 to 1 at unity pre-gain.
    // Above 80 the output is fully wet and the pre-gain rises to 24 dB at 100: strength 90 gives
    // 12 dB, a factor of about 3.98.
    if (strength <= 0.8f) {
        preGain_ = 1.0f;
        mixRatio_ = strength / 0.8f;
    } else {
        preGain_ = std::pow(10.0f, ((strength - 0.8f) / 0.2f * 24.0f) / 20.0f);
        mixRatio_ = 1.0f;
    }

    pushInput(inputs, channelCount, frames);

    const int64_t lead = 3 * int64_t(w) / 2;
    // z is the part of this render still inside the silent lead. Worked with w = 96000: the lead
    // is 144000, so at 512 frames the first 281 renders are silent, and the 282nd, starting at
    // 143872, has z = 128 and r = 384.
    const unsigned z = unsigned(std::clamp<int64_t>(lead - renderedFrames_, 0, frames));
    const unsigned r = frames - z;
    inputMix_.assign(frames, 0.0f);
    outputMix_.assign(frames, 0.0f);
    scratch_.resize(frames);
    float largest = 0.0f;
    const float share = 1.0f / float(channelCount);

    for (size_t c = 0; c < channelCount; ++c) {
        GainsteadyChannel &channel = *channels_[c];
        float *out = outputs[c];
        const float *in = inputs[c];
        std::fill(out, out + z, 0.0f);
        if (r > 0) {
            float *tail = out + z;
            const auto started = std::chrono::steady_clock::now();
            // A read that gives up yields silence, and the stream keeps its place: the
            // delay stays exactly 1.5 W and in step with the dry path.
            channel.limitedPlace.drain(*limiterBuffers_.output[c], tail, r,
                                       renderWaitMs(kRenderWaitSeconds), &limiterMutex_,
                                       stopLimiter_);
            const std::chrono::duration<double> waited =
                std::chrono::steady_clock::now() - started;
            meters_.slow().noteRead(waited.count(), r, sampleRate_, on);

            // The limited stream was drained even when the unit is off, so it stays aligned for
            // when the unit is switched back on.
            if (!on) {
                channel.dryRing.readFront(tail, floatBytes(r), 0, &dryMutex_);
            } else if (mixRatio_ < 1.0f) {
                channel.dryRing.readFront(scratch_.data(), floatBytes(r), 0, &dryMutex_);
                const double wet = mixRatio_;
                for (unsigned k = 0; k < r; ++k)
                    tail[k] = float((1.0 - wet) * scratch_[k] + wet * tail[k]);
            }
            for (unsigned k = 0; k < r; ++k) {
                outputMix_[z + k] += tail[k] * share;
                largest = std::max(largest, std::fabs(tail[k]));
            }
        }
        for (unsigned k = 0; k < frames; ++k)
            inputMix_[k] += in[k] * share;
        channel.dryRing.write(in, floatBytes(frames), 0, &dryMutex_);
    }
    renderedFrames_ += frames;

    meters_.display().append(inputMix_.data(), frames, outputMix_.data() + z, r);
    meters_.level().record(largest, frames, sampleRate_);
    return 0;
}

void Gainsteady::pushInput(const std::vector<float *> &inputs, size_t channels, unsigned frames)
{
    const uint32_t bytes = floatBytes(frames);
    // Each channel passes through its stage ring and the same bytes are read straight back, so the
    // pre-gain acts on scratch_ and never on the caller's buffer.
    for (size_t c = 0; c < channels; ++c)
        channels_[c]->stageRing.write(inputs[c], bytes, 0);
    scratch_.resize(frames);
    for (size_t c = 0; c < channels; ++c) {
        RingBuffer &stage = channels_[c]->stageRing;
        // A channel whose stage ring lacks a full render ends the feeding of that channel and of
        // all later channels for this render.
        if (stage.available() < bytes)
            break;
        stage.readFront(scratch_.data(), bytes, 0);
        stage.skip(bytes, 0);
        if (preGain_ != 1.0f)
            for (float &v : scratch_)
                v *= preGain_;
        channels_[c]->analysisPlace.feed(*analysis_.analysisIn[c], scratch_.data(), frames,
                                         renderWaitMs(kRenderWaitSeconds), &analysisMutex_,
                                         stopAnalysis_);
    }
}

bool Gainsteady::waitAll(const std::vector<std::unique_ptr<RingBuffer>> &rings, bool readable,
                         uint32_t bytes, std::mutex *mutex, const std::atomic<bool> &stop)
{
    // Only the waiting thread takes (or fills) these rings: a ring that is ready stays so.
    for (const auto &ring : rings) {
        const bool ready = readable ? ring->waitReadable(bytes, -1, mutex, stop)
                                    : ring->waitWritable(bytes, -1, mutex, stop);
        if (!ready)
            return false;
    }
    return true;
}

void Gainsteady::analysisLoop()
{
    const uint32_t window = floatBytes(int64_t(window_.size()));
    while (!stopAnalysis_.load()) {
        // A step runs only once every channel holds a full window; a failed wait runs no step, and
        // the loop tests the stop flag again.
        if (waitAll(analysis_.analysisIn, true, window, &analysisMutex_, stopAnalysis_))
            analysisStep();
    }
}

void Gainsteady::analysisStep()
{
    const int w = int(window_.size());
    const int half = w / 2;
    const size_t channels = analysis_.frames.size();
    for (size_t c = 0; c < channels; ++c) {
        RingBuffer &in = *analysis_.analysisIn[c];
        in.readFront(analysis_.frames[c].data(), floatBytes(w), 0, &analysisMutex_);
        // Only half a window is skipped, so consecutive windows overlap by half and the hop is
        // w/2.
        in.skip(floatBytes(half), 0, &analysisMutex_);
    }

    std::vector<float> &peak = analysis_.peak;
    std::fill(peak.begin(), peak.end(), 0.0f);
    // One peak per position, the largest absolute sample over all channels, is shared by every
    // channel.
    for (const std::vector<float> &frame : analysis_.frames)
        for (int k = 0; k < w; ++k)
            peak[k] = std::max(peak[k], std::fabs(frame[k]));

    levelSegments(*settings_, analysis_.frames, peak);

    // Waits for half a window of room in every analysed ring; if the wait fails, the step ends
    // without writing.
    if (!waitAll(analysis_.analysed, false, floatBytes(half), &analysisMutex_, stopAnalysis_))
        return;
    for (size_t c = 0; c < channels; ++c) {
        std::vector<float> &acc = analysis_.accumulator[c];
        const std::vector<float> &frame = analysis_.frames[c];
        // Nothing carried over (the first window, or after silence): the first half
        // passes unwindowed.
        if (acc[0] != 0.0f || acc[10] != 0.0f || acc[w / 4] != 0.0f) {
            // The stored, tapered second half of the previous window is summed with this window's
            // tapered first half.
            for (int k = 0; k < half; ++k)
                acc[k] += window_[k] * frame[k];
        } else {
            std::copy(frame.begin(), frame.begin() + half, acc.begin());
        }
        // Only the completed half is written; this window's tapered second half waits in acc for
        // the next step.
        analysis_.analysed[c]->write(acc.data(), floatBytes(half), 0, &analysisMutex_);
        for (int k = 0; k < half; ++k)
            acc[k] = window_[half + k] * frame[half + k];
    }
}

void Gainsteady::limiterLoop(int samples)
{
    const uint32_t bytes = floatBytes(samples);
    while (!stopLimiter_.load()) {
        // Room for a block in every output ring is awaited first, then a full block in every
        // analysed ring.
        if (waitAll(limiterBuffers_.output, false, bytes, &limiterMutex_, stopLimiter_)
            && waitAll(analysis_.analysed, true, bytes, &analysisMutex_, stopLimiter_))
            limiterStep(samples);
    }
}

void Gainsteady::limiterStep(int samples)
{
    const uint32_t bytes = floatBytes(samples);
    std::vector<std::vector<float>> &blocks = limiterBuffers_.blocks;
    for (size_t c = 0; c < blocks.size(); ++c) {
        RingBuffer &in = *analysis_.analysed[c];
        if (in.readFront(blocks[c].data(), bytes, 0, &analysisMutex_))
            in.skip(bytes, 0, &analysisMutex_);
    }

    std::vector<float> &peak = limiterBuffers_.blockPeak;
    peak.assign(samples, 0.0f);
    for (const std::vector<float> &block : blocks)
        for (int k = 0; k < samples; ++k)
            peak[k] = std::max(peak[k], std::fabs(block[k]));

    limiter_->process(blocks, peak, kLimiterRelease, kLimiterHeadroom, outputGain_.load());

    // The limiter's own delay line would add L samples to the unit's delay: the stream's
    // first L outputs are its initial zeros.
    const int drop = std::min(limiterDrop_, samples);
    limiterDrop_ -= drop;
    // Worked at 48 kHz with 2048-sample blocks: 9600 samples are dropped as four whole blocks plus
    // 1408 samples of the fifth, whose last 640 samples are written.
    if (drop == samples)
        return;
    for (size_t c = 0; c < blocks.size(); ++c)
        limiterBuffers_.output[c]->write(blocks[c].data() + drop, floatBytes(samples - drop), 0,
                                         &limiterMutex_);
}
