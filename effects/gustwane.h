#pragma once

#include "effects/neuralwaveformunit.h"

// Wind-noise removal: one network pass, mixed by strength.
class Gustwane : public NeuralWaveformUnit
{
    Q_OBJECT

public:
    explicit Gustwane(QObject *parent = nullptr);

private:
    static Mix mixFor(double strength);
};
