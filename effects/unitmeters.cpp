/*
 * Answers the meter properties of one unit's numbering family in scope 0, and returns false for
 * anything else so the unit can handle the call itself. The level meter, display rings and slow
 * flag hold the data. The flag's callback emits the unit's propertyChanged signal, and the level
 * meter's thread calls expire on the flag.
 */
#include "effects/unitmeters.h"

#include "effects/waveformpair.h"

#include <cstring>

UnitMeters::UnitMeters(AUBase *unit, const PropertyFamily &family, double lateLimitSeconds)
    : family_(family)
    , slow_(lateLimitSeconds, [unit] { emit unit->propertyChanged(PropTooSlow); })
    , level_([this] { slow_.expire(); })
{
}

bool UnitMeters::hasSlowFlag() const
{
    // Only the family whose level number equals family A's answers the two flag properties.
    return family_.level == PropertyFamilyA.level;
}

bool UnitMeters::getPropertyInfo(AudioUnitPropertyID id, int scope, int &size,
                                 bool &writable) const
{
    if (scope != 0)
        return false;
    if (id == family_.level || id == family_.waveforms) {
        size = 8;
        writable = false;
    } else if (id == family_.peakLevel) {
        size = 8;
        writable = true;
    } else if (id == family_.waveformCapacity) {
        size = 4;
        writable = false;
    } else if (id == family_.waveformStep) {
        size = 4;
        writable = true;
    } else if (hasSlowFlag() && (id == PropTooSlow || id == PropSpareFlag)) {
        size = 1;
        writable = false;
    } else {
        return false;
    }
    return true;
}

bool UnitMeters::getProperty(AudioUnitPropertyID id, int scope, void *data)
{
    if (scope != 0)
        return false;
    // The step is only written; a read succeeds without touching `data`.
    if (id == family_.waveformStep)
        return true; // write-only
    if (!data)
        return false;
    // Each branch writes a value of the size getPropertyInfo reports: 8-byte doubles, a
    // WaveformPair pointer the caller deletes, a 4-byte int or a 1-byte flag. The spare flag
    // always reads 0.
    if (id == family_.level) {
        *static_cast<double *>(data) = level_.level();
    } else if (id == family_.peakLevel) {
        *static_cast<double *>(data) = level_.peak();
    } else if (id == family_.waveforms) {
        *static_cast<WaveformPair **>(data) = display_.snapshot();
    } else if (id == family_.waveformCapacity) {
        *static_cast<int *>(data) = display_.capacity();
    } else if (hasSlowFlag() && id == PropTooSlow) {
        *static_cast<uint8_t *>(data) = slow_.value();
    } else if (hasSlowFlag() && id == PropSpareFlag) {
        *static_cast<uint8_t *>(data) = 0;
    } else {
        return false;
    }
    return true;
}

bool UnitMeters::setProperty(AudioUnitPropertyID id, int scope, const void *data, int size)
{
    if (scope != 0)
        return false;
    if (id == family_.peakLevel) {
        double db;
        // A null or short write is ignored but still answered with true.
        if (data && size >= int(sizeof db)) {
            std::memcpy(&db, data, sizeof db);
            level_.setPeak(db);
        }
        return true;
    }
    if (id == family_.waveformStep) {
        int step;
        if (data && size >= int(sizeof step)) {
            std::memcpy(&step, data, sizeof step);
            display_.setStep(step);
        }
        return true;
    }
    return false;
}
