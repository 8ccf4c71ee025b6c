#pragma once

#include "effects/aubase.h"
#include "effects/bandsplitterlr.h"
#include "effects/neuralchannel.h"
#include "effects/networklatency.h"
#include "effects/networkrunner.h"
#include "effects/unitmeters.h"

#include <QAudioFormat>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// The common design of the wind, pop and rustle units: a waveform network run by a
// worker thread over overlapping blocks of 16384 samples at 44100 Hz.
//
// render() (effect node thread, at most 256 frames) only moves audio: it feeds each
// channel into its input ring and, after a silent lead of exactly L frames, takes
// finished samples from the output ring. The worker cuts blocks of a samples (the span
// of one network block at the unit's rate) that overlap by 2m, resamples them to 44100
// Hz, runs the network, mixes the answer with the dry signal by strength and by band,
// resamples back and writes the a - 2m new samples to the output rings. The first block
// of each channel is primed with m samples so that the output lines up with the input.
//
// Latency: the pass time (five timed passes, once per model and process, in the background
// from the first isLatencyKnown(), which also loads the network: NetworkLatency) x 1.1 +
// one network block, then
// L = ceil(latency x rate) frames per rate, and latency() answers L / rate so that the
// effect node drops exactly the L silent frames.
//
// Threads: render(), configure() and latency() on the node thread; the worker; the
// meter thread (level decay, too-slow expiry); parameters and properties from the GUI
// thread. The network is used by the latency measurement before the worker exists (the
// first latency() waits for it), then by the worker only.
//
// Waiting rule. The worker waits without limit, for a whole block in every channel's
// input ring and for room in the output rings, until stopWorker (stopWorkerThread wakes
// it). The render waits for room in the input rings and for output: in real time
// (isRealTime) up to 10 s and 3 s, after which the block is left out or replaced by
// silence, the too-slow flag rises and the stream keeps its place (NeuralChannel);
// otherwise as long as the worker takes, so that nothing depends on time. Neither side
// waits for the other while holding a ring mutex.
class NeuralWaveformUnit : public AUBase
{
    Q_OBJECT

public:
    ~NeuralWaveformUnit() override;

    int setFormat(QAudioFormat format) override;
    int getPropertyInfo(AudioUnitPropertyID id, int scope, int element, int &size,
                        bool &writable) override;
    int getProperty(AudioUnitPropertyID id, int scope, int element, void *data) override;
    int setProperty(AudioUnitPropertyID id, int scope, int element, const void *data,
                    int size) override;
    int render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
               double &sampleTime, unsigned frames) override;
    double latency() override;
    bool isLatencyKnown() override { return latency_.isKnown(); }
    double totalDelay() override { return latency(); }
    void reset() override {}

    // Rebuilds the channels and rings for `channels` at `rate` when either changed
    // (stopping the worker first); the silent lead and the priming start again.
    void configure(int channels, unsigned rate);
    // L at the format's rate: the frames of the silent lead.
    int64_t latencyFrames();
    bool hasNetwork() { return runner_.load(); }

protected:
    // How the strength s (0 to 1) mixes the network's answer with the dry block.
    struct Mix
    {
        double factor;   // f: output = f x wet + (1 - f) x dry
        bool secondPass; // the first pass becomes the dry side of a second pass
    };

    // The strength law. A plain function, not a virtual: the worker calls it and may
    // still run while a derived unit's destructor is done.
    using MixLaw = Mix (*)(double strength);

    NeuralWaveformUnit(const QString &unitName, const QString &modelFolder, MixLaw law,
                       QObject *parent);

private:
    void workerLoop();
    // Sets the stop flag, wakes the worker out of its ring waits and joins it.
    void stopWorkerThread();
    // channel < 0: the mono block, written to every channel.
    void processBlock(int channel);
    void writeHop(int channel, double factor);

    // --- set by setFormat before rendering
    QAudioFormat format;
    int bytesPerFrame = 0;
    std::atomic<unsigned> sampleRate{0};

    // --- copied from the parameters by render, read by the worker
    std::atomic<bool> unitOn{false};
    std::atomic<double> strength{0.8};
    std::atomic<float> lowAmount{1.0f}, midAmount{1.0f}, highAmount{1.0f};
    float outputGain = 1.0f; // render only

    // --- rings: inputMutex guards the input rings, outputMutex the output rings
    std::mutex inputMutex;
    std::mutex outputMutex;
    std::vector<NeuralChannel> channels;
    unsigned builtRate = 0;
    int margin = 0;

    // --- render thread
    int64_t renderedFrames = 0;
    std::vector<float> inputMix, outputMix, priming_;

    // --- worker (and the first latency() before it runs)
    NetworkRunner runner_;
    BandSplitterLr dryBands;
    BandSplitterLr wetBands;
    std::vector<float> netInputCopy;
    std::vector<float> netOutput;
    std::vector<float> hop;
    std::vector<float> monoBlock_;
    std::vector<std::vector<float>> channelBlocks;
    int span_ = 0; // a
    int hopSpan_ = 0; // c
    // Loaded and timed in the background from the first isLatencyKnown(); the first
    // latency() waits for that, or loads and times itself.
    NetworkLatency latency_;

    const MixLaw mixFor_;
    std::thread workerThread;
    std::atomic<bool> stopWorker{false};

    UnitMeters meters_;
};
