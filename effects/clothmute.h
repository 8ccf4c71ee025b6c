#pragma once

#include "effects/neuralwaveformunit.h"

// Microphone-rustle removal. Up to 80 % strength one pass mixed by strength; above, a
// second pass over the first, mixed in by the strength beyond 80 %.
class Clothmute : public NeuralWaveformUnit
{
    Q_OBJECT

public:
    explicit Clothmute(QObject *parent = nullptr);

private:
    static Mix mixFor(double strength);
};
