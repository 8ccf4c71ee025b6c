#pragma once

#include "effects/baseundo.h"

#include <QAudioFormat>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

class QWidget;

// The number of a unit property. Registered with Qt's meta-type system under this name:
// propertyChanged is emitted from unit threads and reaches editors queued.
typedef uint32_t AudioUnitPropertyID;

// Property numbers shared by all units (scope 0, element ignored).
enum : AudioUnitPropertyID {
    PropTooSlow = 64007,         // family A: byte, 1 while processing falls behind
    PropSpareFlag = 64008,       // family A: byte, always 0
    PropNoiseModel = 64008,      // family B noise unit: the serialised noise model
    PropCreateView = 65000,      // QWidget *: a new editor bound to the unit, caller owns it
    PropResetNoiseModel = 65001, // noise unit: drops the learned model
    PropControlsEnabled = 65002, // bool: false while the effect node runs
    PropUnitEnabled = 65003,     // bool: false while an export runs
    PropEnableHighs = 65004,     // ReverbaneAI option
    PropHighMixType2 = 65005     // ReverbaneAI option
};

// The numbers of the meter and waveform properties, which differ by one between the
// two families of units.
struct PropertyFamily
{
    AudioUnitPropertyID level;            // double dB, floor -57, read-only
    AudioUnitPropertyID peakLevel;        // double dB, writable (editors write -57 to reset)
    AudioUnitPropertyID waveforms;        // WaveformPair *, caller deletes; null when empty
    AudioUnitPropertyID waveformCapacity; // int samples, read-only
    AudioUnitPropertyID waveformStep;     // int samples, write-only
};
// Gustwane, Plosivex, Clothmute, ReverbaneAI, Gainsteady.
constexpr PropertyFamily PropertyFamilyA{64001, 64002, 64003, 64004, 64006};
// Hushwell, Reverbane.
constexpr PropertyFamily PropertyFamilyB{64002, 64003, 64004, 64005, 64007};

// Parameter indices, the same in every unit.
enum UnitParameter {
    ParamOnOff = 0,    // 0 off, 1 on
    ParamStrength = 1, // percent
    ParamSpecific = 2, // unit-specific
    ParamOutputGain = 3, // dB; the leveller's target level
    ParamLow = 4,      // percent
    ParamMid = 5,
    ParamHigh = 6,
    ParameterCount = 7
};

// Text of a level in dB: "%1dB" with one decimal, zero-padded to 4 characters (5 when
// negative): 3.24 -> "03.2dB", -3 -> "-03.0dB". Level displays show "--" at -57 instead.
QString formatLevelDb(double db);

// Base of the effect units: indexed float parameters with undo, a numbered property
// protocol, a format call, a render call of at most 256 frames given as one float plane
// per channel, and a latency in seconds.
//
// Threads: setParameter, properties and format come from the GUI thread (the effect
// node also writes 65002 from the thread that starts, pauses or stops it); render and
// the units' own threads read parameters. Parameters 0-6 exist from construction and
// are atomics, so reading them from any thread is safe. propertyChanged is emitted on
// whichever thread writes a property, so receivers connect queued (or automatic).
class AUBase : public QObject, public BaseUndo
{
    Q_OBJECT

public:
    explicit AUBase(QObject *parent = nullptr);
    ~AUBase() override;

    // Takes the graph format (32-bit float, the file's rate and channels); 0 = accepted.
    // The seven effect units refuse (-1) a format outside isRunnableFormat and keep the
    // one they had.
    virtual int setFormat(QAudioFormat format) = 0;
    // Properties a unit does not answer are handed here: 65000, 65002 and 65003 are
    // answered, other numbers write nothing (callers preset their out-values). All
    // return 0 except a rejected noise model (-2).
    virtual int getPropertyInfo(AudioUnitPropertyID id, int scope, int element, int &size,
                                bool &writable);
    virtual int getProperty(AudioUnitPropertyID id, int scope, int element, void *data);
    // Stores 65002 and 65003; any number reaching this base emits propertyChanged.
    virtual int setProperty(AudioUnitPropertyID id, int scope, int element, const void *data,
                            int size);
    // Renders `frames` (at most 256) frames; sampleTime counts the frames rendered before.
    virtual int render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
                       double &sampleTime, unsigned frames) = 0;
    // The unit's delay in seconds; the effect node hides it.
    virtual double latency() = 0;
    // Whether latency() answers at once: false while a neural unit still times its
    // network, which latency() would wait for. Any thread, never waits.
    virtual bool isLatencyKnown() { return true; }
    virtual double totalDelay() = 0;
    virtual void reset() = 0;

    void restoreState(std::vector<uint8_t> state, bool isUndo) override;

    // Any thread. Indices outside 0-6 read 0.
    float getParameter(int index) const;
    // GUI thread. Non-finite values and indices outside 0-6 are refused; values are
    // clamped to the index's range. Equal values do nothing. A non-null sender pushes an
    // undo entry (except the unit's own first setting of an index); every sender but the
    // unit itself gets parameterChanged.
    void setParameter(int index, float value, void *sender);

    // The rates the effect units run at. Below, their blocks, windows and resampling
    // ratios grow without bound (one network block is 4.5 hours at 1 Hz); above, their
    // buffers of seconds of audio would not fit in memory. At least one channel.
    static constexpr int MinSampleRate = 8000;
    static constexpr int MaxSampleRate = 768000;
    static bool isRunnableFormat(const QAudioFormat &format);

    // Whether a player waits for the output in real time: set by the effect node while a
    // player is in the loop, false for a new unit. Only in real time may a render give up
    // waiting for the unit's own threads (after the unit's time-out: a silent block, or
    // an input block left out), and the unit then keeps the stream's place (PlaceKeeper).
    // Otherwise (an export, a test harness) it waits as long as they take, so that the
    // output is the same at any machine load. Any thread; renders read it at each wait.
    // Leaving real time (an export starts, after a seek) restarts the unit's stream at
    // its next render, as a new unit's: the export owes nothing to the preview before it
    // (where its blocks fall, samples still owed for a give-up).
    void setRealTime(bool realTime)
    {
        if (realTime_.exchange(realTime) && !realTime)
            restart_.store(true);
    }
    bool isRealTime() const { return realTime_.load(); }

    QString name() const { return name_; }
    QString parameterName(int index) const;
    bool controlsEnabled() const { return controlsEnabled_.load(); }
    bool unitEnabled() const { return unitEnabled_.load(); }

signals:
    void parameterChanged(int paramIndex, float value, void *sender);
    void propertyChanged(AudioUnitPropertyID propertyID);

protected:
    // How long a render waits for the unit's own threads, in milliseconds for the rings'
    // waits: `timeoutSeconds` in real time, else -1 (as long as it takes). Virtual so that
    // a test can give up sooner.
    virtual int renderWaitMs(int timeoutSeconds) const
    {
        return isRealTime() ? timeoutSeconds * 1000 + 1 : -1;
    }

    // True once after the unit left real time: the render rebuilds what carries its
    // stream (rings, blocks, silent lead) as a change of format does.
    bool takeRestart() { return restart_.exchange(false); }

    // For the unit's constructor, before it sets its defaults (the leveller's target).
    void setParameterRange(int index, float low, float high);

    // Set by each unit's constructor; names its settings group and its undo entries.
    QString name_;

private:
    // "<unit> <parameter name or value> change".
    QString undoName(int index) const;

    std::array<std::atomic<float>, ParameterCount> values_;
    // Whether an index has been written or read (the first self-setting pushes nothing).
    mutable std::array<std::atomic<bool>, ParameterCount> present_;
    std::array<float, ParameterCount> low_;
    std::array<float, ParameterCount> high_;
    std::atomic<bool> controlsEnabled_{true};
    std::atomic<bool> unitEnabled_{true};
    std::atomic<bool> realTime_{false};
    std::atomic<bool> restart_{false};
    std::map<int, QString> parameterNames_;
};
