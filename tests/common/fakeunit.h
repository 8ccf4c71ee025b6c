#pragma once

#include "effects/aubase.h"

#include <QByteArray>
#include <QList>
#include <QVector>

#include <vector>

// An effect unit for tests of what talks to units (editors, rows): it renders nothing of
// its own, answers the meter and waveform properties of its family from values the test
// sets, and records every property access, every connection to its signals and every
// parameter write that reaches its listeners. Link `effects` to use it.
//
// GUI thread, except emitFromThread().
class FakeUnit : public AUBase
{
public:
    enum Family { A, B };

    struct PropertyAccess {
        enum Kind { Get, Set, Connect } kind;
        AudioUnitPropertyID id; // 0 for a connection
        QByteArray data;        // what a set wrote; the signal's name for a connection
    };
    struct ParameterWrite {
        int index;
        float value;
        void *sender;
    };

    // `name` is the unit name (the editors' settings group). The parameters start at the
    // units' defaults: off, strength 80, 0 dB, bands 100.
    FakeUnit(const QString &name, Family family);

    int setFormat(QAudioFormat) override { return 0; }
    int getPropertyInfo(AudioUnitPropertyID id, int scope, int element, int &size,
                        bool &writable) override;
    int getProperty(AudioUnitPropertyID id, int scope, int element, void *data) override;
    int setProperty(AudioUnitPropertyID id, int scope, int element, const void *data,
                    int size) override;
    int render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
               double &sampleTime, unsigned frames) override;
    double latency() override { return 0; }
    double totalDelay() override { return 0; }
    void reset() override {}

    const PropertyFamily &family() const { return family_; }

    // --- what the unit answers
    double level = -57.0;
    double peak = -57.0;
    int capacity = 0;
    quint8 tooSlow = 0;
    // The neural echo unit's two options (65004, 65005), one byte each; writes set them.
    quint8 enableHighs = 0;
    quint8 highMixType2 = 0;
    // 65001, as the noise unit answers it when it drops its model.
    int resetNoiseModelAnswer = 1;
    // Every waveform answer is a new pair holding copies of these (null while empty).
    QVector<float> waveformInput;
    QVector<float> waveformOutput;

    // --- what it was asked
    QList<PropertyAccess> accesses;
    QList<ParameterWrite> writes;
    // The last step written to the waveform-step property; -1 before any.
    int step = -1;
    int reads(AudioUnitPropertyID id) const;
    // How many of the pairs handed out are still referenced by anyone but this unit (a
    // reader that deletes its pairs and keeps at most the buffers of the last one shows
    // at most 1).
    int referencedPairs() const;

    // Emits propertyChanged(id) from a thread of its own, as units do from their
    // workers, and waits until it has been emitted.
    void emitFromThread(AudioUnitPropertyID id);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    PropertyFamily family_;
    // Copies of the buffers of every pair handed out; a buffer whose data nobody else
    // shares any more belongs to a pair that was deleted (and no widget kept it).
    QList<QByteArray> handedOut;
};
