/*
 * Runs a waveform network over overlapping blocks on a worker thread, while render() only feeds
 * and drains per-channel rings. configure() sizes the rings from the latency L, and render()
 * starts the worker lazily, primes each channel with m samples on the first call, emits L silent
 * frames and then reads the worker's output. workerLoop waits until every channel holds a block of
 * a samples, keeps the last 2m for the next block and either passes the middle through (unit off)
 * or calls processBlock. processBlock resamples to 44100 Hz, runs one or two passes, applies the
 * band mix, resamples back and hands each channel to writeHop, which blends by the strength factor
 * and writes a - 2m samples.
 */
#include "effects/neuralwaveformunit.h"

#include "effects/floatmode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

constexpr int kNetRate = 44100;
constexpr int kBlock = NetworkRunner::kBlock;
// One network block in seconds, 16384 / 44100.
constexpr double kBlockSeconds = 0.37151927437641724;
// Summed absolute difference of neighbouring channels' blocks above which each channel
// is processed from its own input.
constexpr double kChannelsDiffer = 0.1;
// A second pass mixed in with less than this weight is left out.
constexpr double kNegligibleMix = 1e-6;
// How long a render in real time waits for room in an input ring and for output.
constexpr int kInputWaitSeconds = 10;
constexpr int kOutputWaitSeconds = 3;

// The span of one network block at `rate`: a = ceil(rate x 16384 / 44100) samples cut,
// c = trunc(rate x 16384 / 44100) samples resampled back.
int blockSpan(unsigned rate)
{
    // Rounds up, computed in 64 bits so the product cannot overflow at high rates. Example: at
    // 48000 Hz, 48000 x 16384 / 44100 = 17832.9, so a = 17833; at 44100 Hz a = 16384.
    return int((uint64_t(rate) * kBlock + kNetRate - 1) / kNetRate);
}

int hopSpan(unsigned rate)
{
    // Rounds down: 17832 at 48000 Hz, 16384 at 44100 Hz, so c is a or a - 1.
    return int(uint64_t(rate) * kBlock / kNetRate);
}

int marginFor(unsigned rate)
{
    // Truncated: 44100 Hz gives m = 2100 and 48000 Hz gives 2285.
    return int(rate * 0.047619047619047616); // rate / 21
}

// Linear interpolation of `src` (n samples) at position p; beyond the last pair, the
// last sample.
inline float interpolate(const float *src, int n, double p)
{
    // Truncation gives the sample at or below p, and the fraction p - j weights its right
    // neighbour; p = 3.25 gives src[3] + 0.25 x (src[4] - src[3]).
    const int j = int(p);
    if (j < n - 1)
        return float(src[j] + (src[j + 1] - src[j]) * (p - j));
    return src[n - 1];
}

// n samples at `rate` to one network block at 44100 Hz.
void toNetRate(const float *src, int n, unsigned rate, float *dst)
{
    // At 44100 Hz the span a equals kBlock, so a plain copy replaces the interpolation.
    if (rate == kNetRate) {
        std::memcpy(dst, src, kBlock * sizeof(float));
        return;
    }
    // Sample k of the output sits at k x rate / 44100 input samples; at 48000 Hz the last one, k =
    // 16383, reads position 17831.8, inside the a = 17833 samples.
    for (int k = 0; k < kBlock; ++k)
        dst[k] = interpolate(src, n, double(k) / kNetRate * rate);
}

// One network block at 44100 Hz to `count` samples at `rate`.
void fromNetRate(const float *src, unsigned rate, float *dst, int count)
{
    // At 44100 Hz this copies kBlock samples whatever `count` is; count is then c = 16384, and hop
    // is sized to at least kBlock for this copy.
    if (rate == kNetRate) {
        std::memcpy(dst, src, kBlock * sizeof(float));
        return;
    }
    // Output sample k reads the block at k x 44100 / rate; at 48000 Hz the last of c = 17832, k =
    // 17831, reads position 16382.5.
    for (int k = 0; k < count; ++k)
        dst[k] = interpolate(src, kBlock, double(k) / rate * kNetRate);
}

} // namespace

// Members are built in declaration order, so runner_ and netOutput already exist when latency_ is
// given references to them; the runner loads nothing until first used.
NeuralWaveformUnit::NeuralWaveformUnit(const QString &unitName, const QString &modelFolder,
                                       MixLaw law, QObject *parent)
    : AUBase(parent)
    , runner_(modelFolder, NetworkRunner::Deferred())
    , dryBands(kNetRate, kBlock, std::vector<double>{500, 4000})
    // The network's output is at 44100 Hz, so these crossovers act at 250 and 2000 Hz.
    , wetBands(2 * kNetRate, kBlock, std::vector<double>{500, 4000})
    , netInputCopy(kBlock, 0.0f)
    , netOutput(kBlock, 0.0f)
    , latency_(runner_, netOutput, kBlockSeconds)
    , mixFor_(law)
    , meters_(this, PropertyFamilyA)
{
    name_ = unitName;
    // Starts switched off at strength 80, 0 dB gain and every band fully wet (100).
    setParameter(ParamOnOff, 0.0f, this);
    setParameter(ParamStrength, 80.0f, this);
    setParameter(ParamOutputGain, 0.0f, this);
    setParameter(ParamLow, 100.0f, this);
    setParameter(ParamMid, 100.0f, this);
    setParameter(ParamHigh, 100.0f, this);
}

NeuralWaveformUnit::~NeuralWaveformUnit()
{
    // The worker must be joined before the members it reads (channels, runner, blocks) are
    // destroyed.
    stopWorkerThread();
    meters_.stop();
}

void NeuralWaveformUnit::stopWorkerThread()
{
    // The flag alone cannot end a wait that is blocked on a ring, so every ring is woken after it
    // is set and before the join.
    stopWorker = true;
    for (NeuralChannel &c : channels)
        c.wakeWorker();
    if (workerThread.joinable())
        workerThread.join();
    workerThread = std::thread();
}

int NeuralWaveformUnit::setFormat(QAudioFormat f)
{
    // A format that cannot run is refused with -1 and the previous format stays in force.
    if (!isRunnableFormat(f))
        return -1;
    format = f;
    sampleRate = unsigned(f.sampleRate());
    bytesPerFrame = f.bytesPerFrame();
    // The display keeps four seconds of samples at the new rate.
    meters_.display().setCapacity(int(4 * sampleRate));
    return 0;
}

int NeuralWaveformUnit::getPropertyInfo(AudioUnitPropertyID id, int scope, int element,
                                        int &size, bool &writable)
{
    // The meters answer the properties they own first; every other property goes to the base.
    if (meters_.getPropertyInfo(id, scope, size, writable))
        return 0;
    return AUBase::getPropertyInfo(id, scope, element, size, writable);
}

int NeuralWaveformUnit::getProperty(AudioUnitPropertyID id, int scope, int element, void *data)
{
    if (meters_.getProperty(id, scope, data))
        return 0;
    return AUBase::getProperty(id, scope, element, data);
}

int NeuralWaveformUnit::setProperty(AudioUnitPropertyID id, int scope, int element,
                                    const void *data, int size)
{
    if (meters_.setProperty(id, scope, data, size))
        return 0;
    return AUBase::setProperty(id, scope, element, data, size);
}

double NeuralWaveformUnit::latency()
{
    return latency_.seconds(sampleRate);
}

int64_t NeuralWaveformUnit::latencyFrames()
{
    return latency_.frames(sampleRate);
}

void NeuralWaveformUnit::configure(int channelCount, unsigned rate)
{
    // Nothing is rebuilt while the channel count and rate are unchanged and takeRestart() reports
    // no restart.
    if (!takeRestart() && int(channels.size()) == channelCount && rate == builtRate)
        return;
    // The worker is stopped before the channels are replaced, because it reads and writes their
    // rings.
    if (workerThread.joinable())
        stopWorkerThread();
    builtRate = rate;
    margin = marginFor(rate);
    const int64_t lead = latencyFrames();
    // A negative channel count yields no channels, and render() then returns at once.
    channels = std::vector<NeuralChannel>(size_t(std::max(channelCount, 0)));
    for (NeuralChannel &c : channels) {
        c.inputRing.allocate(uint32_t(8 * lead));
        c.outputRing.allocate(uint32_t(8 * lead));
    }
    // Zeroing the rendered count restarts both the silent lead and the priming on the next render.
    renderedFrames = 0;
    meters_.display().allocate(uint32_t(6 * rate + lead), 6 * rate, int(4 * rate));
}

int NeuralWaveformUnit::render(const std::vector<float *> &inputs,
                               const std::vector<float *> &outputs, double &, unsigned frames)
{
    const bool on = getParameter(ParamOnOff) != 0.0f;
    unitOn = on;
    // The parameters are copied into atomics every render so the worker reads the current values
    // without the GUI thread.
    strength = double(getParameter(ParamStrength) / 100.0f);
    lowAmount = getParameter(ParamLow) / 100.0f;
    midAmount = getParameter(ParamMid) / 100.0f;
    highAmount = getParameter(ParamHigh) / 100.0f;
    // Decibels to a linear factor: 0 dB gives 1.0 and -6 dB gives about 0.501.
    outputGain = float(std::pow(10.0, getParameter(ParamOutputGain) / 20.0));

    const unsigned rate = sampleRate;
    configure(format.channelCount(), rate);
    const int n = int(std::min({channels.size(), inputs.size(), outputs.size()}));
    if (n == 0 || frames == 0 || rate == 0)
        return 0;
    // The worker starts lazily; stopWorker is cleared first, or a flag left from stopWorkerThread
    // would end the new loop at once.
    if (!workerThread.joinable()) {
        stopWorker = false;
        workerThread = startAudioThread([this] { workerLoop(); });
    }

    // The part of this call still inside the silent lead. Example: L = 20000, 19900 frames
    // rendered and 256 requested give lead = 100 and out = 156.
    const int64_t lead = std::clamp<int64_t>(latencyFrames() - renderedFrames, 0, frames);
    const unsigned out = frames - unsigned(lead);
    inputMix.assign(frames, 0.0f);
    outputMix.assign(frames, 0.0f);
    if (!on)
        meters_.slow().clear();

    const int inputWait = renderWaitMs(kInputWaitSeconds);
    const int outputWait = renderWaitMs(kOutputWaitSeconds);
    float largest = 0.0f;
    for (int ch = 0; ch < n; ++ch) {
        NeuralChannel &channel = channels[ch];
        const float *in = inputs[ch];
        float *dst = outputs[ch];
        // Priming: m samples taken from this call's input, repeated when m exceeds `frames`, go
        // into the ring ahead of the real input so that the block offset m lines up with the first
        // real sample.
        if (renderedFrames == 0) {
            priming_.resize(size_t(margin));
            for (int k = 0; k < margin; ++k)
                priming_[k] = in[k % frames];
            channel.writeInput(priming_.data(), uint32_t(margin), inputWait, &inputMutex,
                               stopWorker);
        }
        for (unsigned k = 0; k < frames; ++k)
            inputMix[k] += in[k] / float(n);
        // Input given up in real time raises the too-slow flag, but only while the unit is on.
        if (!channel.writeInput(in, frames, inputWait, &inputMutex, stopWorker) && on)
            meters_.slow().raise();

        // The silent lead is written as zeros before any output is read into the rest of the
        // buffer.
        std::fill(dst, dst + lead, 0.0f);
        if (out > 0) {
            float *plane = dst + lead;
            channel.readOutput(plane, out, outputWait, &outputMutex, stopWorker, meters_.slow(),
                               rate, on);
            for (unsigned k = 0; k < out; ++k) {
                // The display mix takes the output before the gain; the peak for the level meter
                // is taken after it.
                outputMix[k] += plane[k] / float(n);
                if (outputGain != 1.0f)
                    plane[k] *= outputGain;
                largest = std::max(largest, std::fabs(plane[k]));
            }
        }
    }
    renderedFrames += frames;
    meters_.display().append(inputMix.data(), frames, outputMix.data(), out);
    meters_.level().record(largest, frames, rate);
    return 0;
}

void NeuralWaveformUnit::workerLoop()
{
    // Rate, span and margin are fixed for the life of this worker; configure() stops it before any
    // of them changes.
    const unsigned rate = builtRate;
    const int n = int(channels.size());
    const int a = blockSpan(rate);
    const int m = margin;
    span_ = a;
    hopSpan_ = hopSpan(rate);
    // Blocks are reallocated only when the channel count changed or they are shorter than a, so a
    // restart at the same size keeps its buffers.
    if (int(channelBlocks.size()) != n || (n > 0 && int(channelBlocks[0].size()) < a))
        channelBlocks.assign(size_t(n), std::vector<float>(size_t(a), 0.0f));
    monoBlock_.resize(size_t(a));
    // fromNetRate at 44100 Hz copies a full kBlock, so hop must hold max(a, kBlock) samples.
    hop.resize(size_t(std::max(a, kBlock)));
    const uint32_t blockBytes = uint32_t(a * 4);
    // readFront copies a samples and skip then removes only a - 2m, leaving the last 2m in the
    // ring to start the next block. Example: at 44100 Hz, a = 16384 and m = 2100, so 12184 new
    // samples per block and 4200 kept.
    const uint32_t newBytes = uint32_t((a - 2 * m) * 4);

    while (!stopWorker && n > 0) {
        // Only this thread takes from the input rings: once a ring holds a block it keeps it.
        bool ready = true;
        for (int ch = 0; ch < n && ready; ++ch)
            ready = channels[ch].inputRing.waitReadable(blockBytes, -1, &inputMutex, stopWorker);
        if (!ready)
            continue;
        for (int ch = 0; ch < n; ++ch) {
            RingBuffer &ring = channels[ch].inputRing;
            ring.readFront(channelBlocks[ch].data(), blockBytes, 0, &inputMutex);
            ring.skip(newBytes, 0, &inputMutex);
        }
        // While off, the middle a - 2m samples go out unchanged, so the stream keeps its timing
        // and the rings keep moving.
        if (!unitOn) {
            for (int ch = 0; ch < n; ++ch)
                channels[ch].writeOutput(channelBlocks[ch].data() + m, a - 2 * m, &outputMutex,
                                         stopWorker);
            continue;
        }
        bool differ = false;
        // Only neighbouring channels are compared. Identical stereo sums to 0 and takes the single
        // mono pass; with one channel the loop never runs, so that channel also takes the mono
        // path.
        for (int ch = 1; ch < n && !differ; ++ch) {
            const float *x = channelBlocks[ch - 1].data(), *y = channelBlocks[ch].data();
            double sum = 0;
            for (int k = 0; k < a; ++k)
                sum += std::fabs(double(x[k]) - double(y[k]));
            differ = sum > kChannelsDiffer;
        }
        if (differ) {
            for (int ch = 0; ch < n && !stopWorker; ++ch)
                processBlock(ch);
        } else {
            std::copy(channelBlocks[0].begin(), channelBlocks[0].begin() + a, monoBlock_.begin());
            processBlock(-1);
        }
    }
}

void NeuralWaveformUnit::processBlock(int channel)
{
    const unsigned rate = builtRate;
    const int a = span_, c = hopSpan_, m = margin;
    // The mono block is a copy of channel 0, kept apart because processBlock overwrites the
    // channel blocks with the first pass.
    const float *block = channel < 0 ? monoBlock_.data() : channelBlocks[channel].data();
    float *input = runner_.input();
    toNetRate(block, a, rate, input);
    // The network input is kept because a second pass overwrites the runner's input, and the band
    // mix needs the original as its dry side.
    std::memcpy(netInputCopy.data(), input, kBlock * sizeof(float));
    runner_.runNetwork(runner_.inputBlob(), netOutput);

    const int first = channel < 0 ? 0 : channel;
    // For the mono pass every channel receives the same answer; otherwise only the given channel
    // does.
    const int last = channel < 0 ? int(channels.size()) - 1 : channel;
    const Mix mix = mixFor_(strength);
    if (mix.secondPass) {
        if (mix.factor < 1.0) {
            // The first pass becomes the dry side of the final mix.
            fromNetRate(netOutput.data(), rate, hop.data(), c);
            for (int ch = first; ch <= last; ++ch)
                std::copy(hop.begin() + m, hop.begin() + (a - m), channelBlocks[ch].begin() + m);
        }
        if (mix.factor < kNegligibleMix) {
            // The first pass is the output to within the factor: the default strength's
            // second pass (a factor of about 6e-8) would double the work for nothing.
            for (int ch = first; ch <= last; ++ch)
                writeHop(ch, 0.0);
            return;
        }
        // The second pass runs on the first pass's answer.
        std::memcpy(input, netOutput.data(), kBlock * sizeof(float));
        runner_.runNetwork(runner_.inputBlob(), netOutput);
    }

    const float low = lowAmount, mid = midAmount, high = highAmount;
    // Band mixing only happens when some band is below 100 %. Each band is amount x wet + (1 -
    // amount) x dry; with low = 0.5 the low band is half network answer and half network input.
    if (low < 1.0f || mid < 1.0f || high < 1.0f) {
        dryBands.split(netInputCopy);
        wetBands.split(netOutput);
        const std::vector<float> wet = wetBands.merge({low, mid, high});
        const std::vector<float> dry = dryBands.merge({1.0f - low, 1.0f - mid, 1.0f - high});
        for (int k = 0; k < kBlock; ++k)
            netOutput[k] = wet[k] + dry[k];
    }

    // Resamples the final answer back to c samples at the unit's rate; writeHop reads hop from
    // offset m.
    fromNetRate(netOutput.data(), rate, hop.data(), c);
    for (int ch = first; ch <= last; ++ch)
        writeHop(ch, mix.factor);
}

void NeuralWaveformUnit::writeHop(int channel, double factor)
{
    const int a = span_, m = margin;
    float *block = channelBlocks[channel].data();
    const float *source = hop.data() + m;
    // Below 1 the answer is blended into the channel's own block. Example: factor 0.25 gives 0.25
    // x wet + 0.75 x dry. In the mono case each channel blends the shared answer with its own dry
    // block.
    if (factor < 1.0) {
        for (int k = 0; k < a - 2 * m; ++k)
            block[m + k] = float(factor * hop[m + k] + (1.0 - factor) * block[m + k]);
        source = block + m;
    }
    // Only the middle a - 2m samples are written, matching the samples the worker removed from the
    // input ring.
    channels[channel].writeOutput(source, a - 2 * m, &outputMutex, stopWorker);
}
