#pragma once

#include "effects/aubase.h"
#include "effects/dereverbconfig.h"
#include "effects/reverbaneauchannel.h"
#include "effects/unitmeters.h"

#include <QAudioFormat>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// "Reverbane", the DSP echo removal unit: every channel runs through its own
// DereverbEngine in blocks of 2048 samples. Strength, Low/Mid/High and the output gain
// come from the parameters at every render.
//
// Latency: exactly 10240 frames (five blocks) on or off: the engine's two blocks and a
// warm-up in which a channel's first block is fed four times. The first 10240 output
// frames after the channels are built are silent. Switched off, the engines keep running
// and the output is the dry input through an equal delay, so switching never shifts the
// audio.
//
// Threads: setFormat(), render() and reset() take the unit lock; render runs on the
// effect node's thread and the engines' band loops on TBB workers inside it. Meter and
// waveform properties may be read from the GUI thread at any time.
class ReverbaneAU : public AUBase
{
    Q_OBJECT

public:
    static constexpr int BlockFrames = 2048;
    static constexpr int LatencyFrames = 5 * BlockFrames;

    explicit ReverbaneAU(QObject *parent = nullptr);
    ~ReverbaneAU() override;

    // Always 0. A new channel count rebuilds the channels (engines included) and
    // restarts the silent lead; the same count keeps them.
    int setFormat(QAudioFormat format) override;
    int getPropertyInfo(AudioUnitPropertyID id, int scope, int element, int &size,
                        bool &writable) override;
    int getProperty(AudioUnitPropertyID id, int scope, int element, void *data) override;
    int setProperty(AudioUnitPropertyID id, int scope, int element, const void *data,
                    int size) override;
    // 0, or -2 when a channel's output queue holds less than the block needs (never in
    // steady operation); then that call's remaining output is left as it was.
    int render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
               double &sampleTime, unsigned frames) override;
    double latency() override;
    double totalDelay() override { return latency(); }
    // Every channel starts over: unprimed, empty queues, no engine; the display is cleared.
    void reset() override;

private:
    // Runs the channel's complete input blocks through its engine into its output queue.
    void processChannel(ReverbaneAUChannel &ch, bool off, float amount, float low, float mid,
                        float high);

    std::atomic<int> sampleRate_{0};

    std::mutex unitMutex_;
    // --- guarded by unitMutex_
    QAudioFormat format_;
    int bytesPerFrame_ = 0;
    DereverbConfig config_;
    std::vector<float> frameScratch_;
    std::vector<uint8_t> primeScratch_;
    std::vector<float> inputMix_;
    std::vector<float> outputMix_;
    int64_t renderedFrames_ = 0;
    std::vector<std::unique_ptr<ReverbaneAUChannel>> channels_;

    UnitMeters meters_;
};
