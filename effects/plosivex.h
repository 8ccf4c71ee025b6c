#pragma once

#include "effects/neuralwaveformunit.h"

// Pop and plosive removal. Up to 80 % strength one pass at full mix by 80 %; above, a
// second pass over the first, mixed in by the strength beyond 80 %.
class Plosivex : public NeuralWaveformUnit
{
    Q_OBJECT

public:
    explicit Plosivex(QObject *parent = nullptr);

private:
    static Mix mixFor(double strength);
};
