/*
 * Answers property queries from the public fields a test sets, and logs every get, set and signal
 * connection in accesses. Rendering only copies each input channel to its output. Each waveform
 * answer is a newly allocated pair of deep copies. The unit also keeps a shared copy of each
 * pair's input buffer, so referencedPairs() can tell by sharing whether the reader has since
 * deleted that pair.
 */
#include "common/fakeunit.h"

#include "effects/waveformpair.h"

#include <QMetaMethod>

#include <cstring>
#include <thread>

namespace {

// A deep copy, so that no two answers share their data.
QByteArray bytesOf(const QVector<float> &samples)
{
    return QByteArray(reinterpret_cast<const char *>(samples.constData()),
                      int(samples.size() * sizeof(float)));
}

} // namespace

FakeUnit::FakeUnit(const QString &name, Family family)
    : family_(family == A ? PropertyFamilyA : PropertyFamilyB)
{
    name_ = name;
    setParameter(ParamOnOff, 0, this);
    setParameter(ParamStrength, 80, this);
    setParameter(ParamOutputGain, 0, this);
    for (int i = ParamLow; i <= ParamHigh; ++i)
        setParameter(i, 100, this);
    // Connected only after the defaults are set, so the constructor's own parameter values never
    // appear in writes.
    connect(this, &AUBase::parameterChanged, this, [this](int index, float value, void *sender) {
        writes << ParameterWrite{index, value, sender};
    });
}

int FakeUnit::reads(AudioUnitPropertyID id) const
{
    int n = 0;
    for (const PropertyAccess &a : accesses)
        n += a.kind == PropertyAccess::Get && a.id == id;
    return n;
}

int FakeUnit::referencedPairs() const
{
    int n = 0;
    for (const QByteArray &b : handedOut)
        n += !b.isDetached();
    return n;
}

int FakeUnit::getPropertyInfo(AudioUnitPropertyID id, int scope, int element, int &size,
                              bool &writable)
{
    return AUBase::getPropertyInfo(id, scope, element, size, writable);
}

int FakeUnit::getProperty(AudioUnitPropertyID id, int scope, int element, void *data)
{
    accesses << PropertyAccess{PropertyAccess::Get, id, {}};
    // The get is logged before this, so accesses also holds gets of other scopes and unlisted ids,
    // which AUBase answers.
    if (scope != 0)
        return AUBase::getProperty(id, scope, element, data);
    if (id == family_.level) {
        std::memcpy(data, &level, sizeof level);
    } else if (id == family_.peakLevel) {
        std::memcpy(data, &peak, sizeof peak);
    } else if (id == family_.waveformCapacity) {
        std::memcpy(data, &capacity, sizeof capacity);
    } else if (id == family_.waveforms) {
        WaveformPair *pair = nullptr;
        // With no output samples set, the answer is a null pointer and handedOut gains nothing.
        if (!waveformOutput.isEmpty()) {
            pair = new WaveformPair{bytesOf(waveformInput), bytesOf(waveformOutput)};
            handedOut << pair->input;
        }
        // The pointer itself is written into data, so data must have room for a WaveformPair
        // pointer.
        std::memcpy(data, &pair, sizeof pair);
    } else if (id == PropTooSlow && family_.level == PropertyFamilyA.level) {
        std::memcpy(data, &tooSlow, 1);
    } else if (id == PropEnableHighs) {
        std::memcpy(data, &enableHighs, 1);
    } else if (id == PropHighMixType2) {
        std::memcpy(data, &highMixType2, 1);
    } else if (id == PropResetNoiseModel) {
        std::memcpy(data, &resetNoiseModelAnswer, sizeof resetNoiseModelAnswer);
    } else {
        return AUBase::getProperty(id, scope, element, data);
    }
    return 0;
}

int FakeUnit::setProperty(AudioUnitPropertyID id, int scope, int element, const void *data,
                          int size)
{
    accesses << PropertyAccess{PropertyAccess::Set, id,
                                QByteArray(static_cast<const char *>(data), size)};
    // Peak and step writes of exactly the field's size are kept and end here; other sizes or
    // scopes reach AUBase.
    if (scope == 0 && id == family_.peakLevel && size == int(sizeof peak)) {
        std::memcpy(&peak, data, sizeof peak);
        return 0;
    }
    if (scope == 0 && id == family_.waveformStep && size == int(sizeof step)) {
        std::memcpy(&step, data, sizeof step);
        return 0;
    }
    // The two option bytes are stored here and still passed on to AUBase.
    if (scope == 0 && (id == PropEnableHighs || id == PropHighMixType2) && size == 1)
        std::memcpy(id == PropEnableHighs ? &enableHighs : &highMixType2, data, 1);
    return AUBase::setProperty(id, scope, element, data, size);
}

int FakeUnit::render(const std::vector<float *> &inputs, const std::vector<float *> &outputs,
                     double &, unsigned frames)
{
    for (size_t c = 0; c < inputs.size() && c < outputs.size(); ++c)
        std::memcpy(outputs[c], inputs[c], frames * sizeof(float));
    return 0;
}

void FakeUnit::emitFromThread(AudioUnitPropertyID id)
{
    // join() makes the call return only after the emit has run on the other thread.
    std::thread([this, id] { emit propertyChanged(id); }).join();
}

void FakeUnit::connectNotify(const QMetaMethod &signal)
{
    accesses << PropertyAccess{PropertyAccess::Connect, 0, signal.name()};
}
