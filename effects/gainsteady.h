#pragma once

#include "effects/aubase.h"
#include "effects/levelsegments.h"
#include "effects/peaklimiter.h"
#include "effects/placekeeper.h"
#include "effects/unitmeters.h"
#include "engine/ringbuffer.h"

#include <QAudioFormat>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Per channel, render thread only.
struct GainsteadyChannel
{
    RingBuffer stageRing; // input waiting for the analysis ring
    RingBuffer dryRing;   // exactly 1.5 W of dry input: the dry path and the strength mix
    PlaceKeeper analysisPlace; // the render's writes to the channel's analysis ring
    PlaceKeeper limitedPlace;  // the render's reads from the channel's limiter output ring
};

// Built on the first render. The rings are shared with the render thread (analysisIn)
// and the limiter thread (analysed) under analysisMutex; the vectors belong to the
// analysis thread.
struct GainsteadyAnalysisBuffers
{
    std::vector<std::unique_ptr<RingBuffer>> analysisIn;
    std::vector<std::unique_ptr<RingBuffer>> analysed;
    std::vector<std::vector<float>> frames;      // the current window, W per channel
    std::vector<std::vector<float>> accumulator; // the overlap-add, first W / 2 used
    std::vector<float> peak;                     // loudest channel per sample
};

// Built on the first render. The output rings are shared with the render thread under
// limiterMutex; the vectors belong to the limiter thread.
struct GainsteadyLimiterBuffers
{
    std::vector<std::vector<float>> blocks;
    std::vector<float> blockPeak;
    std::vector<std::unique_ptr<RingBuffer>> output;
};

// The automatic leveller ("Gainsteady"): long-window segment levelling followed by a
// look-ahead peak limiter whose output gain is the target level plus 1.6 dB, mixed with
// the dry input by strength.
//
// The render call only copies, mixes and meters. Its input (raised by a pre-gain above
// strength 80) goes to the analysis thread, which levels windows of W samples
// (W = levelWindowSeconds x rate) every W / 2 samples; the limiter thread streams the
// result through the limiter into output rings that render reads. The output is the
// input delayed by exactly 1.5 W frames, on or off, silence first; latency() reports it.
// A render that had to wait for the limiter raises the busy flag (64007) while on; it
// falls 1 s after the last slow read.
//
// Threads: the analysis, limiter and meter threads start on the first render and run
// until reset() (analysis and limiter) or destruction. Parameters and properties come
// from the GUI thread. Family-A properties; 64004 answers 10 x rate.
//
// Waiting rule. The analysis thread waits without limit for a whole window in every
// channel's analysis ring and for room in the analysed rings; the limiter thread for a
// block in every analysed ring and room in every output ring; both until their stop
// flags (stopThreads wakes them). The render waits for room in the analysis rings and
// for limited output: in real time (isRealTime) up to 3 s, after which the input block
// is left out or the output block is silence and the stream keeps its place
// (PlaceKeeper), so that the delay stays exactly 1.5 W; otherwise as long as the threads
// take, so that nothing depends on time.
class Gainsteady : public AUBase
{
    Q_OBJECT

public:
    explicit Gainsteady(QObject *parent = nullptr);
    ~Gainsteady() override;

    int setFormat(QAudioFormat format) override;
    int getPropertyInfo(AudioUnitPropertyID id, int scope, int element, int &size,
                        bool &writable) override;
    int getProperty(AudioUnitPropertyID id, int scope, int element, void *data) override;
    int setProperty(AudioUnitPropertyID id, int scope, int element, const void *data,
                    int size) override;
    int render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
               double &sampleTime, unsigned frames) override;
    // 1.5 analysis windows (6.0 s at common rates).
    double latency() override;
    double totalDelay() override { return latency(); }
    // Stops the analysis and limiter threads and drops all buffered audio; the next render
    // starts again with the silent lead. The limiter keeps its gain state.
    void reset() override;

protected:
    // Limiter thread, once every analysed ring holds `samples` and every output ring has
    // room for them: takes them, limits them and writes them to the output rings (the
    // first L of the stream are the limiter's own delay and are dropped, once). Virtual
    // so that a test can make the limiter slow.
    virtual void limiterStep(int samples);
    // Analysis thread, once every analysis ring holds a window: levels it and writes its
    // first half to the analysed rings. Virtual so that a test can watch the thread.
    virtual void analysisStep();
    // Stops and joins the analysis and limiter threads; idempotent. Every subclass calls
    // it from its own destructor: both threads make virtual calls.
    void stopThreads();

private:
    int windowLength() const;
    void build(size_t channels, unsigned frames);
    void startThreads();
    void pushInput(const std::vector<float *> &inputs, size_t channels, unsigned frames);
    // Waits without limit until every ring holds (readable) or has room for `bytes`, or
    // `stop`; false on stop.
    static bool waitAll(const std::vector<std::unique_ptr<RingBuffer>> &rings, bool readable,
                        uint32_t bytes, std::mutex *mutex, const std::atomic<bool> &stop);
    void analysisLoop();
    void limiterLoop(int samples);

    // --- set by setFormat before rendering
    QAudioFormat format_;
    int sampleRate_ = 0;

    // --- render thread only
    float mixRatio_ = 1.0f;
    float preGain_ = 1.0f;
    std::vector<float> scratch_;
    std::vector<float> inputMix_;
    std::vector<float> outputMix_;
    std::vector<std::unique_ptr<GainsteadyChannel>> channels_;
    std::mutex dryMutex_; // the dry rings' overwrite mode wants one; never contended
    int64_t renderedFrames_ = 0;
    bool built_ = false;

    // Written by render, read by the limiter thread.
    std::atomic<float> outputGain_{1.0f};

    // --- built by render while the analysis and limiter threads are stopped
    std::vector<float> window_;
    std::unique_ptr<LevelSettings> settings_;
    std::unique_ptr<PeakLimiter> limiter_;
    int blockSamples_ = 0;
    GainsteadyAnalysisBuffers analysis_;
    GainsteadyLimiterBuffers limiterBuffers_;
    int limiterDrop_ = 0; // limiter thread: outputs still to drop from the stream's start

    std::mutex analysisMutex_;
    std::mutex limiterMutex_;
    std::atomic<bool> stopAnalysis_{false};
    std::atomic<bool> stopLimiter_{false};
    std::thread analysisThread_;
    std::thread limiterThread_;

    UnitMeters meters_;
};
