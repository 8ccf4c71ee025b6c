#pragma once

#include "effects/aubase.h"
#include "effects/bandsplitterlr.h"
#include "effects/unitmeters.h"
#include "engine/ringbuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class NoiseModel;

// One channel's frame state of the noise-reduction unit.
struct DenoiseChannel
{
    explicit DenoiseChannel(int sampleRate);

    // -1 until the first frame has been primed, then hops (or blocks) to skip; 0 after.
    int primeCount = -1;
    // Whether the last frame went through the model (false: passed through).
    bool processed = false;
    RingBuffer inputRing;  // input not yet consumed
    RingBuffer outputRing; // finished output
    std::vector<float> accumulator; // overlap-add buffer in its first 2048 samples
    BandSplitterLr dryBands;
    // Built for twice the rate: on the unit's audio its crossovers fall an octave lower.
    BandSplitterLr wetBands;
};

// "Hushwell", the room-noise effect: every channel runs through one shared NoiseModel in
// frames of 2048 samples at a hop of 256, mixed back with the dry signal per band and by
// strength. It processes only while on (parameter 0) and once a noise sample was taken
// (parameter 2): until then it passes the audio through. Either way the output is the
// input delayed by exactly 2048 frames, the first 2048 frames being silent.
//
// Processing that starts in the middle of the stream (a noise sample taken, or the
// effect switched on, while audio flows) fades from the dry input into the model's
// output over one frame instead of starting from an empty overlap-add.
//
// Properties (family B, scope 0):
//   64002-64007  meters and waveforms (UnitMeters); 64001 is listed, answers nothing.
//   64008        the noise model. getPropertyInfo: its serialised length (0 without a
//                model). getProperty: `data` is a std::vector<uint8_t> * that receives
//                all bytes in one call (emptied without a model), so a model created
//                between a size query and the read can never overrun a buffer.
//                setProperty: `size` bytes at `data`; creates a model when there is none;
//                0 when taken, -2 when rejected (the model stays as it was).
//   65001        drops the model (the next render creates a fresh one that learns); writes
//                int 1, which the caller stores in parameter 2.
//
// Threads: render on the effect node's thread; format, properties and reset on the GUI
// thread; all of them take unitMutex_, so a model is never exchanged within a frame.
class DenoiseUnit : public AUBase
{
    Q_OBJECT

public:
    static constexpr int FrameLength = 2048;
    static constexpr int Hop = 256;

    explicit DenoiseUnit(QObject *parent = nullptr);
    ~DenoiseUnit() override;

    // Always 0. A change of the channel count rebuilds the channels and drops the model;
    // the same count keeps both.
    int setFormat(QAudioFormat format) override;
    int getPropertyInfo(AudioUnitPropertyID id, int scope, int element, int &size,
                        bool &writable) override;
    int getProperty(AudioUnitPropertyID id, int scope, int element, void *data) override;
    int setProperty(AudioUnitPropertyID id, int scope, int element, const void *data,
                    int size) override;
    int render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
               double &sampleTime, unsigned frames) override;
    double latency() override;
    double totalDelay() override { return latency(); }
    // Clears the frames, rings and displays; keeps the noise model.
    void reset() override;

private:
    void dropModel();
    void ensureModel();
    // One channel's frames while its input ring holds a whole frame.
    void processChannel(DenoiseChannel &ch, bool active, float strength,
                        const std::vector<float> &bandGains);

    // --- guarded by unitMutex_
    std::mutex unitMutex_;
    QAudioFormat format_;
    int bytesPerFrame_ = 0;
    std::vector<float> frameScratch_;
    std::vector<uint8_t> primeScratch_;
    std::vector<float> hop_;
    std::vector<float> dryHop_;
    std::vector<float> inputMix_;
    std::vector<float> outputMix_;
    // 64 bits: an int overflows after 2^31 frames (13.5 h at 44.1 kHz) and silences the
    // output through the lead computation.
    int64_t renderedFrames_ = 0;
    std::vector<std::unique_ptr<DenoiseChannel>> channels_;
    NoiseModel *noiseModel_ = nullptr; // one reference, or null
    // --- written under unitMutex_, read by latency() from any thread
    std::atomic<unsigned> sampleRate_{44100};

    UnitMeters meters_;
};
