#include "effects/clothmute.h"

Clothmute::Clothmute(QObject *parent)
    : NeuralWaveformUnit(QStringLiteral("Clothmute"), QStringLiteral("clothmute"), &Clothmute::mixFor,
                         parent)
{
}

// As for the pop unit, the default 80 % counts as above 0.8.
NeuralWaveformUnit::Mix Clothmute::mixFor(double strength)
{
    if (strength > 0.8)
        return {(strength - 0.8) * 5.0, true};
    return {strength, false};
}
