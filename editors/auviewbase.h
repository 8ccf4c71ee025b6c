#pragma once

#include "effects/aubase.h"
#include "widgets/fancydisplay.h"

// The base of every effect editor panel: a display widget (its background is the
// panel's picture) bound to one effect unit. A unit creates its panel for property
// 65000, binds it at once with setAudioUnit and hands it to the caller, which owns it.
// The panel talks to its unit only through parameters, properties and the unit's two
// signals, whose handlers are the last two operations here.
//
// GUI thread only; units emit propertyChanged from their own threads too, which
// reaches the panel queued.
class AUViewBase : public FancyDisplay
{
public:
    explicit AUViewBase(QWidget *parent = nullptr) : FancyDisplay(parent) {}

    // Once, right after construction: shows the unit and starts polling it.
    virtual void setAudioUnit(AUBase *unit) = 0;
    virtual AUBase *audioUnit() const { return unit; }
    // Sets every control from the unit.
    virtual void updateFromParameters() = 0;
    virtual void onPropertyChanged(AudioUnitPropertyID id) = 0;
    // A change the panel made itself (sender == this) is already shown and refreshes
    // nothing; every other sender's, undo and redo (null) included, refreshes the panel.
    virtual void onParameterChanged(int paramIndex, float value, void *sender) = 0;

protected:
    AUBase *unit = nullptr; // not owned
};
