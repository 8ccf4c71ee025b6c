/*
 * Hands the network base the unit's names and a mix rule returning strength unchanged.
 */
#include "effects/gustwane.h"

Gustwane::Gustwane(QObject *parent)
    : NeuralWaveformUnit(QStringLiteral("Gustwane"), QStringLiteral("gustwane"), &Gustwane::mixFor,
                         parent)
{
}

NeuralWaveformUnit::Mix Gustwane::mixFor(double strength)
{
    return {strength, false};
}
