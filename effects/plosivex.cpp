#include "effects/plosivex.h"

Plosivex::Plosivex(QObject *parent)
    : NeuralWaveformUnit(QStringLiteral("Plosivex"), QStringLiteral("plosivex"), &Plosivex::mixFor,
                         parent)
{
}

// The strength arrives rounded to single precision, so the default 80 % (0.800000011920929)
// counts as above 0.8 and runs the second pass with a factor of about 6e-8.
NeuralWaveformUnit::Mix Plosivex::mixFor(double strength)
{
    if (strength > 0.8)
        return {(strength - 0.8) * 5.0, true};
    return {strength / 0.8, false};
}
