#pragma once

#include "effects/aubase.h"
#include "effects/displayrings.h"
#include "effects/levelmeter.h"
#include "effects/slowflag.h"

// The meters every unit keeps, written once: the output level with its decay thread,
// the too-slow (busy) flag and the before/after display rings, and the answers to their
// properties in the unit's numbering family (family A also answers 64007 and 64008).
//
// A unit holds one as a member, feeds it from render (level().record(),
// slow().noteRead(), display().append()) and hands its property calls to it first:
//     if (meters_.getProperty(id, scope, data)) return 0;
// Flag changes are announced as propertyChanged(PropTooSlow) of the unit, from the
// render or meter thread. The unit's destructor calls stop() once its own threads have
// ended, before its other members go.
class UnitMeters
{
public:
    // `lateLimitSeconds`: late audio that must add up before the too-slow flag rises.
    UnitMeters(AUBase *unit, const PropertyFamily &family, double lateLimitSeconds = 0.1);

    LevelMeter &level() { return level_; }
    SlowFlag &slow() { return slow_; }
    DisplayRings &display() { return display_; }
    const PropertyFamily &family() const { return family_; }

    // True when the number (in scope 0) is one of the meters'; then the call is answered.
    bool getPropertyInfo(AudioUnitPropertyID id, int scope, int &size, bool &writable) const;
    bool getProperty(AudioUnitPropertyID id, int scope, void *data);
    // Peak and step writes are stored without a signal.
    bool setProperty(AudioUnitPropertyID id, int scope, const void *data, int size);

    void stop() { level_.stop(); }

private:
    bool hasSlowFlag() const;

    PropertyFamily family_;
    DisplayRings display_;
    SlowFlag slow_;
    LevelMeter level_; // last: its thread calls into slow_
};
