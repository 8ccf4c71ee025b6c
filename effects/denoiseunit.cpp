/*
 * Runs every channel through the shared noise model in 2048-sample frames stepped by 256, holding
 * unitMutex_ through each render. render queues input in each channel's input ring. processChannel
 * turns whole queued frames into finished hops in the output ring, or into unchanged whole frames
 * while inactive. render reads them back after a silent lead of 2048 frames. setFormat must come
 * first, as it builds the channels; ensureModel creates the model lazily.
 */
#include "effects/denoiseunit.h"

#include "effects/noisemodel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t RingBytes = 1048576;
constexpr uint32_t FrameBytes = DenoiseUnit::FrameLength * sizeof(float);
constexpr uint32_t HopBytes = DenoiseUnit::Hop * sizeof(float);
constexpr int Overlap = DenoiseUnit::FrameLength / DenoiseUnit::Hop;
constexpr AudioUnitPropertyID PropFamilyBSpare = 64001;

// Overlap-add scale of the model's frames. With the window product summing to
// 8 x 0.53836, frames whose gains are all 1 come out at about 0.779 of the input.
inline float overlapAdd(float acc, float y)
{
    // Each model sample is weighted by 0.125 x 0.5 / 0.34546, about 0.181.
    return float(acc + double(y * 0.125f) * 0.5 / 0.34546);
}

// Shared by both splitters of each channel; the three band gains go low, mid, high.
const std::vector<double> Crossovers{500.0, 4000.0};

// For each place of a frame, the share of its full overlap that this frame and the ones
// after it add: the running sum of the window product (a periodic Hamming window) over
// the frames that start at or before it, divided by the sum over all eight. It rises from
// about 0.018 to 1 over the first 1792 samples and stays 1 after.
const std::vector<float> &overlapRamp()
{
    // Built once, on the first call. At i = 0 only frame k = 0 counts: 0.53836 - 0.46164 = 0.07672
    // out of 8 x 0.53836 = 4.30688 (the eight cosines cancel), which is 0.0178.
    static const std::vector<float> ramp = [] {
        constexpr int n = DenoiseUnit::FrameLength, hop = DenoiseUnit::Hop;
        auto product = [](int i) { return 0.53836 - 0.46164 * std::cos(2.0 * M_PI * i / n); };
        std::vector<float> r(n);
        for (int i = 0; i < n; ++i) {
            double partial = 0, full = 0;
            for (int k = 0; k < Overlap; ++k) {
                const double h = product(i % hop + k * hop);
                full += h;
                // Frame k starts at i % hop + k x hop, so every k up to i / 256 counts; from i =
                // 1792 all eight do.
                if (i % hop + k * hop <= i)
                    partial += h;
            }
            r[i] = float(partial / full);
        }
        return r;
    }();
    return ramp;
}

} // namespace

DenoiseChannel::DenoiseChannel(int sampleRate)
    : accumulator(4 * DenoiseUnit::FrameLength, 0.0f)
    , dryBands(sampleRate, DenoiseUnit::Hop, Crossovers)
    , wetBands(2 * sampleRate, DenoiseUnit::Hop, Crossovers)
{
    inputRing.allocate(RingBytes);
    outputRing.allocate(RingBytes);
}

DenoiseUnit::DenoiseUnit(QObject *parent)
    : AUBase(parent)
    , frameScratch_(FrameLength, 0.0f)
    , hop_(Hop)
    , dryHop_(Hop)
    , meters_(this, PropertyFamilyB)
{
    name_ = QStringLiteral("Hushwell");
    setParameter(ParamStrength, 80.0f, this);
    setParameter(ParamOnOff, 0.0f, this);
    setParameter(ParamSpecific, 0.0f, this);
    setParameter(ParamOutputGain, 0.0f, this);
    setParameter(ParamLow, 100.0f, this);
    setParameter(ParamMid, 100.0f, this);
    setParameter(ParamHigh, 100.0f, this);
}

DenoiseUnit::~DenoiseUnit()
{
    meters_.stop();
    // Released under the mutex, so a render in progress finishes its frames with the model first.
    std::lock_guard<std::mutex> lock(unitMutex_);
    dropModel();
}

void DenoiseUnit::dropModel()
{
    // Gives back the unit's one reference; the next ensureModel builds a new model.
    if (noiseModel_)
        noiseModel_->release();
    noiseModel_ = nullptr;
}

void DenoiseUnit::ensureModel()
{
    if (noiseModel_)
        return;
    noiseModel_ = new NoiseModel(int(sampleRate_), FrameLength);
    noiseModel_->addRef();
}

int DenoiseUnit::setFormat(QAudioFormat format)
{
    if (!isRunnableFormat(format))
        return -1;
    std::lock_guard<std::mutex> lock(unitMutex_);
    sampleRate_ = unsigned(std::max(1, format.sampleRate()));
    const size_t count = size_t(std::max(0, format.channelCount()));
    // Only a count change rebuilds; the same count keeps channels, rings, band splitters and model
    // even if the rate changed. Clearing renderedFrames_ restarts the silent lead.
    if (channels_.size() != count) {
        dropModel();
        channels_.clear();
        for (size_t c = 0; c < count; ++c)
            channels_.push_back(std::make_unique<DenoiseChannel>(int(sampleRate_)));
        renderedFrames_ = 0;
    }
    // capacity is four times the rate: at 48 kHz the three sizes are 290048, 288000 and 192000.
    const uint32_t capacity = 4 * sampleRate_;
    meters_.display().allocate(uint32_t(capacity * 1.5) + FrameLength,
                               uint32_t(capacity * 1.5), int(capacity));
    format_ = format;
    bytesPerFrame_ = format.bytesPerFrame();
    return 0;
}

int DenoiseUnit::getPropertyInfo(AudioUnitPropertyID id, int scope, int element, int &size,
                                 bool &writable)
{
    if (meters_.getPropertyInfo(id, scope, size, writable))
        return 0;
    if (scope == 0 && id == PropFamilyBSpare) {
        size = 4;
        writable = false;
        return 0;
    }
    if (scope == 0 && id == PropNoiseModel) {
        std::lock_guard<std::mutex> lock(unitMutex_);
        size = noiseModel_ ? int(NoiseModel::serializedSize(FrameLength)) : 0;
        writable = true;
        return 0;
    }
    return AUBase::getPropertyInfo(id, scope, element, size, writable);
}

int DenoiseUnit::getProperty(AudioUnitPropertyID id, int scope, int element, void *data)
{
    if (meters_.getProperty(id, scope, data))
        return 0;
    if (scope == 0 && id == PropFamilyBSpare)
        return 0;
    if (scope == 0 && id == PropNoiseModel) {
        auto *out = static_cast<std::vector<uint8_t> *>(data);
        std::lock_guard<std::mutex> lock(unitMutex_);
        if (!out)
            return 0;
        out->clear();
        if (noiseModel_)
            noiseModel_->serialize(*out);
        return 0;
    }
    if (scope == 0 && id == PropResetNoiseModel) {
        {
            std::lock_guard<std::mutex> lock(unitMutex_);
            dropModel();
        }
        if (data)
            *static_cast<int *>(data) = 1;
        return 0;
    }
    return AUBase::getProperty(id, scope, element, data);
}

int DenoiseUnit::setProperty(AudioUnitPropertyID id, int scope, int element,
                             const void *data, int size)
{
    if (meters_.setProperty(id, scope, data, size))
        return 0;
    if (scope == 0 && id == PropNoiseModel) {
        // Copied before locking, so only the model change holds the mutex; null data or a
        // non-positive size passes empty bytes.
        std::vector<uint8_t> bytes;
        if (data && size > 0) {
            const auto *begin = static_cast<const uint8_t *>(data);
            bytes.assign(begin, begin + size);
        }
        std::lock_guard<std::mutex> lock(unitMutex_);
        // Without a model a fresh one is made first, and it stays even when deserialize rejects
        // the bytes.
        ensureModel();
        return noiseModel_->deserialize(bytes) ? 0 : -2;
    }
    return AUBase::setProperty(id, scope, element, data, size);
}

double DenoiseUnit::latency()
{
    return double(FrameLength) / double(sampleRate_);
}

void DenoiseUnit::reset()
{
    std::lock_guard<std::mutex> lock(unitMutex_);
    for (auto &ch : channels_) {
        // -1 makes the next frame prime again; with renderedFrames_ set to 0 below, the silent
        // lead and the 2048-frame delay start anew.
        ch->primeCount = -1;
        ch->processed = false;
        ch->inputRing.clear();
        ch->outputRing.clear();
        std::fill(ch->accumulator.begin(), ch->accumulator.end(), 0.0f);
    }
    renderedFrames_ = 0;
    meters_.display().clear();
}

void DenoiseUnit::processChannel(DenoiseChannel &ch, bool active, float strength,
                                 const std::vector<float> &bandGains)
{
    // Band mixing runs only when some gain is below 1: the model's bands are merged with weights g
    // and the dry bands with 1 - g, e.g. 0.6 and 0.4.
    const bool bandMix = bandGains[0] < 1.0f || bandGains[1] < 1.0f || bandGains[2] < 1.0f;
    const std::vector<float> dryGains{1.0f - bandGains[0], 1.0f - bandGains[1],
                                      1.0f - bandGains[2]};
    while (ch.inputRing.available() >= FrameBytes) {
        // Read without consuming; the skips below consume a hop when active, a whole frame when
        // not.
        ch.inputRing.readFront(frameScratch_.data(), FrameBytes, 0);

        // The first frame overlaps a copy of itself, so the first finished hop already
        // has its full eight-fold overlap.
        if (ch.primeCount == -1 && ch.outputRing.available() == 0) {
            // The held bytes go back behind a copy of the first frame, which frameScratch_ already
            // holds. With primeCount 8 the next eight active frames consume that copy hop by hop
            // and write nothing, so the ninth, starting at real sample 0, finishes the first hop.
            const uint32_t held = ch.inputRing.available();
            primeScratch_.resize(held);
            ch.inputRing.readFront(primeScratch_.data(), held, 0);
            ch.inputRing.skip(held, 0);
            ch.inputRing.write(primeScratch_.data(), FrameBytes, 0);
            ch.inputRing.write(primeScratch_.data(), held, 0);
            ch.primeCount = Overlap;
        }

        // True only for the first active frame after passed-through ones, once priming is over; an
        // active start right after priming is covered by the copy.
        const bool entering = active && !ch.processed && ch.primeCount == 0;
        ch.processed = active;
        if (!active) {
            ch.inputRing.skip(FrameBytes, 0);
            // Just after priming (8), one inactive step drops the whole copied frame and reaches
            // 0; after that, input frames go out unchanged, with the same 2048-frame delay.
            if (ch.primeCount != 0)
                ch.primeCount -= Overlap;
            else
                ch.outputRing.write(frameScratch_.data(), FrameBytes, 0);
            continue;
        }

        ch.inputRing.skip(HopBytes, 0);
        const std::vector<float> y = noiseModel_->processFrame(frameScratch_, 1.0f);
        float *acc = ch.accumulator.data();
        // The frames before this one passed through: in their place the overlap-add
        // starts with the dry input, weighted by what those frames would have added, so
        // that the output fades from the input into the model's output instead of
        // starting near silence and building up over a frame.
        if (entering) {
            const std::vector<float> &ramp = overlapRamp();
            for (int i = 0; i < FrameLength; ++i)
                acc[i] = frameScratch_[i] * (1.0f - ramp[i]);
        }
        for (int i = 0; i < FrameLength; ++i)
            acc[i] = overlapAdd(acc[i], y[i]);

        // While priming, the finished hop still contains the copy and is discarded.
        if (ch.primeCount > 0) {
            --ch.primeCount;
        } else {
            std::copy(acc, acc + Hop, hop_.begin());
            if (bandMix) {
                // The first hop of the same frame, so the dry signal lines up with the finished
                // hop.
                std::copy(frameScratch_.begin(), frameScratch_.begin() + Hop, dryHop_.begin());
                ch.dryBands.split(dryHop_);
                ch.wetBands.split(hop_);
                const std::vector<float> dry = ch.dryBands.merge(dryGains);
                const std::vector<float> wet = ch.wetBands.merge(bandGains);
                for (int i = 0; i < Hop; ++i)
                    hop_[i] = dry[i] + wet[i];
            }
            // Crossfade by strength: at 0.8 each sample is 0.2 dry, 0.8 processed.
            if (strength < 1.0f) {
                for (int i = 0; i < Hop; ++i)
                    hop_[i] = frameScratch_[i] * (1.0f - strength) + strength * hop_[i];
            }
            ch.outputRing.write(hop_.data(), HopBytes, 0);
        }
        std::copy(acc + Hop, acc + FrameLength, acc);
        std::fill(acc + FrameLength - Hop, acc + FrameLength, 0.0f);
    }
}

int DenoiseUnit::render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
                        double &, unsigned frames)
{
    std::lock_guard<std::mutex> lock(unitMutex_);
    // Percent to factor; the output gain is in dB, so 6 gives about 1.995.
    const float strength = getParameter(ParamStrength) / 100.0f;
    const std::vector<float> bands{getParameter(ParamLow) / 100.0f,
                                   getParameter(ParamMid) / 100.0f,
                                   getParameter(ParamHigh) / 100.0f};
    const float gain = float(std::pow(10.0, getParameter(ParamOutputGain) / 20.0));
    const bool on = getParameter(ParamOnOff) != 0.0f;
    const bool sampled = int(getParameter(ParamSpecific)) != 0;
    const bool active = on && sampled;

    // Called on every render, so a model dropped by 65001 or by a channel-count change is rebuilt
    // here at the current rate.
    ensureModel();

    const size_t count = std::min({channels_.size(), inputs.size(), outputs.size()});
    inputMix_.assign(frames, 0.0f);
    outputMix_.assign(frames, 0.0f);
    // The input is taken in before any output is written: the planes may be shared.
    for (size_t c = 0; c < count; ++c) {
        channels_[c]->inputRing.write(inputs[c], frames * sizeof(float), 0);
        for (unsigned k = 0; k < frames; ++k)
            inputMix_[k] += inputs[c][k] / float(count);
    }

    // Frames within the first 2048 since reset or a count change stay silent: 1920 already
    // rendered and 512 given make lead 128, tail 384.
    const unsigned lead =
        unsigned(std::clamp<int64_t>(FrameLength - renderedFrames_, 0, int64_t(frames)));
    const unsigned tail = frames - lead;
    float peak = 0.0f;
    for (size_t c = 0; c < count; ++c) {
        DenoiseChannel &ch = *channels_[c];
        processChannel(ch, active, strength, bands);

        float *out = outputs[c];
        std::fill(out, out + lead, 0.0f);
        if (!tail)
            continue;
        // When readFront fails, the tail is silenced and nothing is consumed.
        if (ch.outputRing.readFront(out + lead, tail * sizeof(float), 0))
            ch.outputRing.skip(tail * sizeof(float), 0);
        else
            std::fill(out + lead, out + frames, 0.0f);
        for (unsigned k = 0; k < tail; ++k) {
            float &s = out[lead + k];
            // The display's output mix is taken before the gain, which applies only while active;
            // the peak is measured after it.
            outputMix_[k] += s / float(count);
            if (active && gain != 1.0f)
                s *= gain;
            peak = std::max(peak, std::fabs(s));
        }
    }
    renderedFrames_ += frames;

    meters_.display().append(inputMix_.data(), frames, outputMix_.data(), tail);
    meters_.level().record(peak, frames, double(sampleRate_));
    return 0;
}
