#pragma once

#include "effects/aubase.h"
#include "effects/unitmeters.h"

// A unit that outputs its input unchanged with no latency, under any unit name, with
// the standard defaults, meters and waveform display. It stands in for a unit that is
// not built yet and serves the engine's tests.
class PassThroughUnit : public AUBase
{
    Q_OBJECT

public:
    explicit PassThroughUnit(const QString &unitName, QObject *parent = nullptr);
    ~PassThroughUnit() override;

    int setFormat(QAudioFormat format) override;
    int getPropertyInfo(AudioUnitPropertyID id, int scope, int element, int &size,
                        bool &writable) override;
    int getProperty(AudioUnitPropertyID id, int scope, int element, void *data) override;
    int setProperty(AudioUnitPropertyID id, int scope, int element, const void *data,
                    int size) override;
    int render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
               double &sampleTime, unsigned frames) override;
    double latency() override { return 0.0; }
    double totalDelay() override { return latency(); }
    void reset() override {}

private:
    // --- set by setFormat (GUI or node thread before rendering), read by render
    int channels_ = 0;
    double rate_ = 0;
    // --- render thread only
    std::vector<float> inputMix_;
    std::vector<float> outputMix_;

    UnitMeters meters_;
};
