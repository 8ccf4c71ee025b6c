/*
 * Holds an effect's parameters and its shared properties. Values and presence flags are atomics
 * indexed by parameter. setParameter clamps the value, pushes the previous value as an 8-byte undo
 * state and emits parameterChanged for any sender but the unit itself. restoreState decodes such a
 * state, pushes the current value for the opposite direction and writes the stored one with no
 * sender. Properties answer only scope 0.
 */
#include "effects/aubase.h"

#include "effects/editorfactory.h"
#include "effects/undomanager.h"

#include <QMetaType>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

void registerPropertyType()
{
    // Without the name, queued deliveries of propertyChanged are dropped with a warning.
    static const int id = qRegisterMetaType<AudioUnitPropertyID>("AudioUnitPropertyID");
    Q_UNUSED(id);
}

constexpr size_t StateSize = 8;

// The state is an int32 index, then a float32 value, both little-endian; index 3 with -6 dB gives
// 03 00 00 00 followed by the float's four bytes.
std::vector<uint8_t> parameterState(int index, float value)
{
    std::vector<uint8_t> state(StateSize);
    qToLittleEndian<qint32>(index, state.data());
    qToLittleEndian<float>(value, state.data() + 4);
    return state;
}

} // namespace

QString formatLevelDb(double db)
{
    // The width is 5 below zero and 4 otherwise, zero-padded after the sign with one decimal: -6.5
    // gives "-06.5dB" and 3 gives "03.0dB".
    return QStringLiteral("%1dB").arg(db, db < 0 ? 5 : 4, 'f', 1, QLatin1Char('0'));
}

AUBase::AUBase(QObject *parent)
    : QObject(parent)
{
    registerPropertyType();
    for (int i = 0; i < ParameterCount; ++i) {
        values_[i].store(0.0f);
        present_[i].store(false);
        low_[i] = 0.0f;
        high_[i] = 100.0f;
    }
    // On/off spans 0..1, parameter 2 is effectively unbounded, output gain spans -24..24 dB, and
    // all others 0..100.
    high_[ParamOnOff] = 1.0f;
    low_[ParamSpecific] = std::numeric_limits<float>::lowest();
    high_[ParamSpecific] = std::numeric_limits<float>::max();
    low_[ParamOutputGain] = -24.0f;
    high_[ParamOutputGain] = 24.0f;
    parameterNames_ = {{ParamOnOff, QStringLiteral("On/Off")},
                       {ParamStrength, QStringLiteral("Strength")},
                       {ParamOutputGain, QStringLiteral("Output gain")},
                       {ParamLow, QStringLiteral("Low")},
                       {ParamMid, QStringLiteral("Mid")},
                       {ParamHigh, QStringLiteral("High")}};
}

AUBase::~AUBase() = default;

void AUBase::setParameterRange(int index, float low, float high)
{
    if (index < 0 || index >= ParameterCount)
        return;
    low_[index] = low;
    high_[index] = high;
}

QString AUBase::parameterName(int index) const
{
    const auto it = parameterNames_.find(index);
    return it == parameterNames_.end() ? QString() : it->second;
}

QString AUBase::undoName(int index) const
{
    const QString display = parameterName(index);
    return name_ + QLatin1Char(' ') + (display.isEmpty() ? QStringLiteral("value") : display)
        + QStringLiteral(" change");
}

bool AUBase::isRunnableFormat(const QAudioFormat &format)
{
    return format.sampleRate() >= MinSampleRate && format.sampleRate() <= MaxSampleRate
           && format.channelCount() >= 1;
}

float AUBase::getParameter(int index) const
{
    if (index < 0 || index >= ParameterCount)
        return 0.0f;
    // Reading makes the index present, as an absent entry would be inserted.
    if (!present_[index].load(std::memory_order_relaxed))
        present_[index].store(true);
    return values_[index].load();
}

void AUBase::setParameter(int index, float value, void *sender)
{
    if (index < 0 || index >= ParameterCount || !std::isfinite(value))
        return;
    // The switch is stored as exactly 0 or 1 and other values are clamped, so 0.3 turns it on and
    // a strength of 150 becomes 100.
    if (index == ParamOnOff)
        value = value > 0.0f ? 1.0f : 0.0f;
    else
        value = std::clamp(value, low_[index], high_[index]);

    const bool wasPresent = present_[index].load();
    const float previous = values_[index].load();
    // An unchanged value pushes no undo entry and emits nothing.
    if (value == previous)
        return;
    // A null sender (undo or redo) pushes nothing. A write by the unit itself to a parameter never
    // read or written pushes nothing either, so its initial values are not undoable.
    if (sender && (wasPresent || sender != this)) {
        UndoManager::instance()->push(static_cast<BaseUndo *>(this), undoName(index),
                                      parameterState(index, previous),
                                      UndoManager::NewAction);
    }
    values_[index].store(value);
    present_[index].store(true);
    // The unit's own writes are not signalled; any other sender is, including the null sender from
    // restoreState.
    if (sender != this)
        emit parameterChanged(index, value, sender);
}

void AUBase::restoreState(std::vector<uint8_t> state, bool isUndo)
{
    if (state.size() != StateSize)
        return;
    const int index = qFromLittleEndian<qint32>(state.data());
    const float stored = qFromLittleEndian<float>(state.data() + 4);
    if (index < 0 || index >= ParameterCount)
        return;
    const UndoManager::Mode mode = isUndo ? UndoManager::FromUndo : UndoManager::FromRedo;
    // The current value is saved first, so that the opposite direction can bring it back.
    UndoManager::instance()->push(static_cast<BaseUndo *>(this), undoName(index),
                                  parameterState(index, getParameter(index)), mode);
    // A null sender adds no undo entry here, since the push above already covers this change.
    setParameter(index, stored, nullptr);
}

int AUBase::getPropertyInfo(AudioUnitPropertyID id, int scope, int, int &size,
                            bool &writable)
{
    // Other scopes leave size and writable untouched.
    if (scope != 0)
        return 0;
    switch (id) {
    case PropCreateView:
        size = sizeof(void *);
        writable = false;
        break;
    case PropControlsEnabled:
    case PropUnitEnabled:
        size = 1;
        writable = true;
        break;
    default:
        break;
    }
    return 0;
}

int AUBase::getProperty(AudioUnitPropertyID id, int scope, int, void *data)
{
    if (scope != 0 || !data)
        return 0;
    switch (id) {
    case PropCreateView:
        *static_cast<QWidget **>(data) = EditorFactory::create(this);
        break;
    case PropControlsEnabled:
        *static_cast<bool *>(data) = controlsEnabled_.load();
        break;
    case PropUnitEnabled:
        *static_cast<bool *>(data) = unitEnabled_.load();
        break;
    default:
        break;
    }
    return 0;
}

int AUBase::setProperty(AudioUnitPropertyID id, int scope, int, const void *data, int size)
{
    if (scope == 0 && data && size >= 1) {
        if (id == PropControlsEnabled)
            controlsEnabled_.store(*static_cast<const uint8_t *>(data) != 0);
        else if (id == PropUnitEnabled)
            unitEnabled_.store(*static_cast<const uint8_t *>(data) != 0);
    }
    // Emitted for every id and scope, even when data is null or the id is not stored here.
    emit propertyChanged(id);
    return 0;
}
