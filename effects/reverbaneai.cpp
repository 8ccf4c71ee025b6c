#include "effects/reverbaneai.h"

#include "effects/floatmode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned kNetRate = 32000;
constexpr int kBlock = NetworkRunner::kBlock;
// The echo network answers 8 samples fewer than it is given, centre-cropped: answer[k]
// belongs to input[k + kCrop].
constexpr int kAnswer = kBlock - 8;
constexpr int kCrop = 4;
constexpr int kDspBlock = 2048;
constexpr uint32_t kDspBlockBytes = kDspBlock * sizeof(float);
// One network window, 16384 / 32000 s.
constexpr double kWindowSeconds = 0.512;
// The DSP stage: the block being collected and the engine's two-block delay.
constexpr int64_t kDspLatencyFrames = 3 * kDspBlock;
// The fixed amount of the DSP stage, whatever the strength.
constexpr float kDspAmount = 0.68f;
// How long a render in real time waits for room in a network input ring and for output.
constexpr int kInputWaitSeconds = 10;
constexpr int kOutputWaitSeconds = 10;

// A = ceil(0.512 x rate): one network window at the unit's rate.
int windowLength(unsigned rate)
{
    return int((uint64_t(rate) * 512 + 999) / 1000);
}

// m = trunc(6000 / 32000 x rate): the context discarded at each side of a window.
int marginFor(unsigned rate)
{
    return int(6000.0 / 32000.0 * rate);
}

} // namespace

ReverbaneAI::ReverbaneAI(QObject *parent)
    : AUBase(parent)
    , dspBlock(kDspBlock, 0.0f)
    , runner_(QStringLiteral("reverbane_ai"), NetworkRunner::Deferred())
    , dryBands(int(kNetRate), kBlock, std::vector<float>{500, 4000})
    // Applied to 32 kHz data, so these crossovers act at 250 and 2000 Hz.
    , wetBands(int(2 * kNetRate), kBlock, std::vector<float>{500, 4000})
    , netInputCopy(kBlock, 0.0f)
    , netOutput(kBlock, 0.0f)
    , answer_(kAnswer, 0.0f)
    , latency_(runner_, answer_, kWindowSeconds, kDspLatencyFrames)
    , meters_(this, PropertyFamilyA)
{
    name_ = QStringLiteral("ReverbaneAI");
    config.amount = kDspAmount;
    setParameter(ParamOnOff, 0.0f, this);
    setParameter(ParamStrength, 80.0f, this);
    setParameter(ParamOutputGain, 0.0f, this);
    setParameter(ParamLow, 100.0f, this);
    setParameter(ParamMid, 100.0f, this);
    setParameter(ParamHigh, 100.0f, this);
}

ReverbaneAI::~ReverbaneAI()
{
    stopWorkerThread();
    meters_.stop();
}

void ReverbaneAI::stopWorkerThread()
{
    stopWorker = true;
    for (const auto &c : channels)
        c->net.wakeWorker();
    if (workerThread.joinable())
        workerThread.join();
    workerThread = std::thread();
}

int ReverbaneAI::setFormat(QAudioFormat f)
{
    if (!isRunnableFormat(f))
        return -1;
    format = f;
    sampleRate = unsigned(std::max(f.sampleRate(), 0));
    bytesPerFrame = f.bytesPerFrame();
    meters_.display().setCapacity(int(4 * sampleRate));
    return 0;
}

int ReverbaneAI::getPropertyInfo(AudioUnitPropertyID id, int scope, int element, int &size,
                                 bool &writable)
{
    if (meters_.getPropertyInfo(id, scope, size, writable))
        return 0;
    if (scope == 0 && (id == PropEnableHighs || id == PropHighMixType2)) {
        size = 1;
        writable = true;
        return 0;
    }
    return AUBase::getPropertyInfo(id, scope, element, size, writable);
}

int ReverbaneAI::getProperty(AudioUnitPropertyID id, int scope, int element, void *data)
{
    if (meters_.getProperty(id, scope, data))
        return 0;
    if (scope == 0 && (id == PropEnableHighs || id == PropHighMixType2)) {
        if (data)
            *static_cast<uint8_t *>(data) = (id == PropEnableHighs ? enableHighs : highMixType2)
                                                ? 1 : 0;
        return 0;
    }
    return AUBase::getProperty(id, scope, element, data);
}

int ReverbaneAI::setProperty(AudioUnitPropertyID id, int scope, int element, const void *data,
                             int size)
{
    if (meters_.setProperty(id, scope, data, size))
        return 0;
    if (scope == 0 && (id == PropEnableHighs || id == PropHighMixType2)) {
        if (data && size >= 1) {
            const bool value = *static_cast<const uint8_t *>(data) != 0;
            (id == PropEnableHighs ? enableHighs : highMixType2) = value;
        }
        return 0;
    }
    int listedSize = 0;
    bool writable = false;
    const bool own = meters_.getPropertyInfo(id, scope, listedSize, writable)
                     || id == PropCreateView;
    if (scope == 0 && !own && id != PropControlsEnabled && id != PropUnitEnabled) {
        std::printf("Unknown property %u\n", unsigned(id));
        std::fflush(stdout);
    }
    return AUBase::setProperty(id, scope, element, data, size);
}

double ReverbaneAI::latency()
{
    return latency_.seconds(sampleRate);
}

int64_t ReverbaneAI::latencyFrames()
{
    return latency_.frames(sampleRate);
}

void ReverbaneAI::configure(int channelCount, unsigned rate)
{
    if (!takeRestart() && int(channels.size()) == channelCount && rate == builtRate)
        return;
    if (workerThread.joinable())
        stopWorkerThread();
    builtRate = rate;
    contextMargin = marginFor(rate);
    blockLength = windowLength(rate);
    toNetRate = std::make_unique<CDSPResampler>(rate, kNetRate, 2 * blockLength);
    fromNetRate = std::make_unique<CDSPResampler>(kNetRate, rate, 64000);
    wetAtRate.resize(size_t(blockLength));
    const int64_t lead = latency_.frames(rate);
    channels.clear();
    for (int c = 0; c < channelCount; ++c)
        channels.push_back(std::make_unique<ReverbaneAIChannel>(uint32_t(8 * lead)));
    renderedFrames = 0;
    meters_.display().allocate(uint32_t(6 * rate + lead), 6 * rate, int(4 * rate));
}

void ReverbaneAI::runDspStage(ReverbaneAIChannel &ch, bool on)
{
    if (!ch.engine)
        ch.engine = std::make_unique<DereverbEngine>(kDspBlock, int(builtRate), true, 2, config);
    RingBuffer &input = ch.dspInputRing;
    while (input.available() >= kDspBlockBytes) {
        input.readFront(dspBlock.data(), kDspBlockBytes, 0);
        if (ch.warmup == -1) {
            // The start goes in twice: its first pass fills the engine's history and its
            // two-block delay, so that the second comes out clean.
            const uint32_t queued = input.available();
            if (queued < 2 * kDspBlockBytes)
                break;
            rewriteScratch.resize(queued);
            input.readFront(rewriteScratch.data(), queued, 0);
            input.clear();
            input.write(rewriteScratch.data(), 2 * kDspBlockBytes, 0);
            input.write(rewriteScratch.data(), queued, 0);
            ch.warmup = 2;
        }
        input.skip(kDspBlockBytes, 0);
        ch.dryRing.write(dspBlock.data(), kDspBlockBytes, 0, &ch.dryMutex);

        // The engine runs on or off, so that switching finds it in step. Its refused
        // blocks and then the two repeated ones are dropped either way.
        const bool ready = ch.engine->processBlock(dspBlock, config.shortTime, config.longTime,
                                                   kDspAmount, 1.0f, 1.0f, 1.0f, config.lowCut,
                                                   &config.ratios, &config.volumes);
        if (!ready)
            continue;
        if (ch.warmup >= 1) {
            --ch.warmup;
            continue;
        }
        // Off: the oldest of the three blocks held is as old as the engine's output.
        if (!on) {
            ch.dryRing.readFront(dspBlock.data(), kDspBlockBytes, 0, &ch.dryMutex);
            ch.dryRing.skip(kDspBlockBytes, 0, &ch.dryMutex);
        }
        // The first block primes its window; a priming given up is owed as silence, which
        // then stands in for it.
        const int wait = renderWaitMs(kInputWaitSeconds);
        if (ch.net.inputRing.available(&inputMutex) == 0 && ch.net.inputPlace.owed() == 0) {
            priming_.resize(size_t(contextMargin));
            for (int k = 0; k < contextMargin; ++k)
                priming_[k] = dspBlock[k % kDspBlock];
            ch.net.writeInput(priming_.data(), uint32_t(contextMargin), wait, &inputMutex,
                              stopWorker);
        }
        if (!ch.net.writeInput(dspBlock.data(), kDspBlock, wait, &inputMutex, stopWorker) && on)
            meters_.slow().raise();
    }
}

int ReverbaneAI::render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
                        double &, unsigned frames)
{
    std::lock_guard<std::mutex> lock(renderMutex);
    const bool on = getParameter(ParamOnOff) != 0.0f;
    unitOn = on;
    strength = double(getParameter(ParamStrength) / 100.0f);
    lowAmount = getParameter(ParamLow) / 100.0f;
    midAmount = getParameter(ParamMid) / 100.0f;
    highAmount = getParameter(ParamHigh) / 100.0f;
    outputGain = float(std::pow(10.0, getParameter(ParamOutputGain) / 20.0));

    const unsigned rate = sampleRate;
    if (rate == 0)
        return 0;
    configure(format.channelCount(), rate);
    const int n = int(std::min({channels.size(), inputs.size(), outputs.size()}));
    if (n == 0 || frames == 0)
        return 0;
    if (!workerThread.joinable()) {
        stopWorker = false;
        workerThread = startAudioThread([this] { workerLoop(); });
    }

    const int64_t lead = std::clamp<int64_t>(latencyFrames() - renderedFrames, 0, frames);
    const unsigned out = frames - unsigned(lead);
    inputMix.assign(frames, 0.0f);
    outputMix.assign(frames, 0.0f);
    if (!on)
        meters_.slow().clear();

    float largest = 0.0f;
    for (int c = 0; c < n; ++c) {
        ReverbaneAIChannel &ch = *channels[c];
        const float *in = inputs[c];
        for (unsigned k = 0; k < frames; ++k)
            inputMix[k] += in[k] / float(n);
        // Drained below in the same call: 1 MiB never fills.
        ch.dspInputRing.write(in, frames * 4, 0);
        runDspStage(ch, on);

        float *dst = outputs[c];
        std::fill(dst, dst + lead, 0.0f);
        if (out == 0)
            continue;
        float *plane = dst + lead;
        ch.net.readOutput(plane, out, renderWaitMs(kOutputWaitSeconds), &outputMutex, stopWorker,
                          meters_.slow(), rate, on);
        for (unsigned k = 0; k < out; ++k) {
            outputMix[k] += plane[k] / float(n);
            if (outputGain != 1.0f)
                plane[k] *= outputGain;
            largest = std::max(largest, std::fabs(plane[k]));
        }
    }
    renderedFrames += frames;
    meters_.display().append(inputMix.data(), frames, outputMix.data(), out);
    meters_.level().record(largest, frames, rate);
    return 0;
}

void ReverbaneAI::workerLoop()
{
    const int n = int(channels.size());
    const int a = blockLength, m = contextMargin;
    if (int(channelBlocks.size()) != n || (n > 0 && int(channelBlocks[0].size()) != a))
        channelBlocks.assign(size_t(n), std::vector<float>(size_t(a), 0.0f));
    monoBlock_.resize(size_t(a));
    lowPassed_.resize(size_t(a));
    const uint32_t blockBytes = uint32_t(a * 4);
    const uint32_t newBytes = uint32_t((a - 2 * m) * 4);

    while (!stopWorker && n > 0) {
        // Every channel must hold a whole window: the remix writes all of them. Only this
        // thread takes from the input rings, so a ring that holds a window keeps it.
        bool ready = true;
        for (int c = 0; c < n && ready; ++c)
            ready = channels[c]->net.inputRing.waitReadable(blockBytes, -1, &inputMutex, stopWorker);
        if (!ready)
            continue;
        for (int c = 0; c < n; ++c) {
            RingBuffer &ring = channels[c]->net.inputRing;
            ring.readFront(channelBlocks[c].data(), blockBytes, 0, &inputMutex);
            ring.skip(newBytes, 0, &inputMutex);
        }
        if (unitOn) {
            processWindow();
            if (stopWorker)
                break;
        }
        for (int c = 0; c < n; ++c)
            channels[c]->net.writeOutput(channelBlocks[c].data() + m, a - 2 * m, &outputMutex,
                                         stopWorker);
    }
}

void ReverbaneAI::runEchoNetwork()
{
    if (!runner_.runNetwork(runner_.inputBlob(), answer_)) {
        std::copy(netInputCopy.begin(), netInputCopy.end(), netOutput.begin());
        return;
    }
    // The outer samples lie in the discarded context; the input stands in for them.
    std::copy(answer_.begin(), answer_.end(), netOutput.begin() + kCrop);
    std::copy(netInputCopy.begin(), netInputCopy.begin() + kCrop, netOutput.begin());
    std::copy(netInputCopy.end() - kCrop, netInputCopy.end(), netOutput.end() - kCrop);
}

void ReverbaneAI::processWindow()
{
    const unsigned rate = builtRate;
    const int n = int(channels.size());
    const int a = blockLength, m = contextMargin;

    const float share = 1.0f / float(n);
    std::fill(monoBlock_.begin(), monoBlock_.end(), 0.0f);
    for (int c = 0; c < n; ++c)
        for (int k = 0; k < a; ++k)
            monoBlock_[k] += channelBlocks[c][k] * share;

    float *input = runner_.input();
    toNetRate->oneshot(monoBlock_.data(), a, input, kBlock);
    // The mono mix without what lies above 16 kHz, for the restored highs.
    const bool aboveNet = rate > kNetRate;
    const float *lowPassed = monoBlock_.data();
    if (aboveNet) {
        fromNetRate->oneshot(input, kBlock, lowPassed_.data(), a);
        lowPassed = lowPassed_.data();
    }
    std::memcpy(netInputCopy.data(), input, kBlock * sizeof(float));
    runEchoNetwork();

    const float low = lowAmount, mid = midAmount, high = highAmount;
    if (low < 1.0f || mid < 1.0f || high < 1.0f) {
        dryBands.split(netInputCopy);
        wetBands.split(netOutput);
        const std::vector<float> wet = wetBands.merge({low, mid, high});
        const std::vector<float> dry = dryBands.merge({1.0f - low, 1.0f - mid, 1.0f - high});
        for (int k = 0; k < kBlock; ++k)
            netOutput[k] = wet[k] + dry[k];
    }
    fromNetRate->oneshot(netOutput.data(), kBlock, wetAtRate.data(), a);

    // y = w + l (x - w) with l = 2 s - 1, written so that l = 1 gives x and l = 0 gives w
    // exactly.
    const float l = float(2.0 * strength - 1.0);
    const float keep = 1.0f - l;
    const bool type2 = highMixType2;
    const bool highs = aboveNet && enableHighs;
    for (int c = 0; c < n; ++c) {
        float *block = channelBlocks[c].data();
        for (int k = m; k < a - m; ++k) {
            const float x = block[k], w = wetAtRate[k], p = lowPassed[k];
            if (type2)
                block[k] = keep * w + l * x;
            else
                block[k] = keep * w + l * p + (highs ? x - p : 0.0f);
        }
    }
}
