#pragma once

#include "effects/aubase.h"
#include "effects/bandsplitterlr.h"
#include "effects/cdspresampler.h"
#include "effects/dereverbconfig.h"
#include "effects/networklatency.h"
#include "effects/networkrunner.h"
#include "effects/reverbaneaichannel.h"
#include "effects/unitmeters.h"

#include <QAudioFormat>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// "ReverbaneAI", the neural echo removal unit, in two stages.
//
// DSP stage, in render() (effect node thread, at most 256 frames): every channel runs
// through its own DereverbEngine in 2048-sample blocks. The first two blocks are fed
// twice, so that once the engine has refused its two start-up blocks and the two repeats
// are dropped, the first block that leaves the stage is the dereverberated start of the
// signal. Switched off, the stage passes the dry blocks at the engine's delay instead.
//
// Network stage, on the worker: windows of A = ceil(0.512 s x rate) samples overlapping
// by 2m (m = 6000 samples at 32 kHz, at the unit's rate) are cut from every channel at
// once; their mono mix goes to 32 kHz, through the echo network and back, and is mixed
// per channel with the DSP stage's output by strength (100 %: the DSP stage alone,
// 50 %: the network alone), optionally by band and with the channel's content above
// 16 kHz. The A - 2m new samples of each window go to the output rings; each channel's
// first window is primed with m samples so that the output lines up with the input.
//
// Latency: L = 6144 + ceil((1.1 x pass + 0.512 s) x rate) frames, the pass timed once per
// model and process, in the background from the first isLatencyKnown(), which also loads
// the network (NetworkLatency): the DSP
// stage's collection block and two-block delay, then one window. The first
// L output frames are silent; latency() answers L / rate, on or off.
//
// Threads: render(), configure() and latency() on the node thread (renders are
// serialised by renderMutex); the worker; the meter thread; parameters and properties
// from the GUI thread. The network is used by the latency measurement before the worker
// exists (the first latency() waits for it), then by the worker only.
//
// Waiting rule. The DSP stage never waits: its 1 MiB input ring is drained in the same
// render. The worker waits without limit, for a whole window in every channel's network
// input ring and for room in the output rings, until stopWorker (stopWorkerThread wakes
// it). The render waits for room in the network input rings and for output: in real
// time (isRealTime) up to 10 s each, after which the block is left out or replaced by
// silence, the too-slow flag rises and the stream keeps its place (NeuralChannel);
// otherwise as long as the worker takes.
class ReverbaneAI : public AUBase
{
    Q_OBJECT

public:
    explicit ReverbaneAI(QObject *parent = nullptr);
    ~ReverbaneAI() override;

    int setFormat(QAudioFormat format) override;
    // 65004 (enableHighs) and 65005 (highMixType2): one byte each, stored without a
    // signal. Writing a number that is not the unit's own, 65002 or 65003 prints
    // "Unknown property N" on standard output before the base handles it.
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

    // Rebuilds everything channel-related (engines, rings, resamplers) when the channel
    // count or rate changed, stopping the worker first; silent lead and warm-up restart.
    void configure(int channels, unsigned rate);
    // L at the format's rate.
    int64_t latencyFrames();
    bool hasNetwork() { return runner_.load(); }

protected:
    // Worker, unit on: mixes the windows cut from every channel with the network's answer
    // to their mono mix, in place. Virtual so that a test can watch or hold back the worker.
    virtual void processWindow();
    // Sets the stop flag, wakes the worker out of its ring waits and joins it; idempotent.
    // A subclass calls it from its own destructor: the worker makes a virtual call.
    void stopWorkerThread();

private:
    void runDspStage(ReverbaneAIChannel &channel, bool on);
    void workerLoop();
    // The network's answer to the input blob in netOutput, aligned with its input.
    void runEchoNetwork();

    // --- set by setFormat before rendering
    QAudioFormat format;
    int bytesPerFrame = 0;
    std::atomic<unsigned> sampleRate{0};

    // --- copied from the parameters by render, read by the worker
    std::atomic<bool> unitOn{false};
    std::atomic<double> strength{0.8};
    std::atomic<float> lowAmount{1.0f}, midAmount{1.0f}, highAmount{1.0f};
    float outputGain = 1.0f; // render only
    // --- the options, written by the GUI thread, read by the worker
    std::atomic<bool> enableHighs{true};
    std::atomic<bool> highMixType2{true};

    std::mutex renderMutex;
    // --- render thread (and configure, while no worker runs)
    DereverbConfig config;
    std::vector<float> dspBlock;
    std::vector<uint8_t> rewriteScratch;
    std::vector<float> inputMix, outputMix, priming_;
    int64_t renderedFrames = 0;
    unsigned builtRate = 0;
    int blockLength = 0;   // A
    int contextMargin = 0; // m

    // --- rings: inputMutex guards the network input rings, outputMutex the output rings
    std::mutex inputMutex;
    std::mutex outputMutex;
    std::vector<std::unique_ptr<ReverbaneAIChannel>> channels;

    // --- worker (and the first latency() before it runs)
    NetworkRunner runner_;
    BandSplitterLr dryBands;
    BandSplitterLr wetBands;
    std::vector<float> netInputCopy;
    std::vector<float> netOutput;
    std::vector<float> answer_; // the network's 16376 samples
    std::vector<float> wetAtRate;
    std::vector<float> monoBlock_;
    std::vector<float> lowPassed_;
    std::vector<std::vector<float>> channelBlocks;
    std::unique_ptr<CDSPResampler> toNetRate;
    std::unique_ptr<CDSPResampler> fromNetRate;
    NetworkLatency latency_;

    std::thread workerThread;
    std::atomic<bool> stopWorker{false};

    UnitMeters meters_;
};
