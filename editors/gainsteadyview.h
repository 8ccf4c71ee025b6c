#pragma once

#include "editors/effectview.h"

// The automatic leveller's editor panel: the shared panel on the shorter form without
// bands, its slider the target level (-24 to 0 dB, resting at -24 while off), its
// warning strip the leveller's busy flag, and a ten-second waveform in 2 px bars that
// marks where input and output overlap.
class GainsteadyView : public EffectView
{
    Q_OBJECT

public:
    explicit GainsteadyView(QWidget *parent = nullptr);
};
