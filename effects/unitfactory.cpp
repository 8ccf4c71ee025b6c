/*
 * Maps unit names to unit classes with a plain chain of exact, case-sensitive comparisons. The
 * list from unitNames gives the order in which the audio processor builds its effect chain.
 */
#include "effects/unitfactory.h"

#include "effects/clothmute.h"
#include "effects/denoiseunit.h"
#include "effects/gainsteady.h"
#include "effects/gustwane.h"
#include "effects/plosivex.h"
#include "effects/reverbaneai.h"
#include "effects/reverbaneau.h"

AUBase *createUnit(const QString &name, QObject *parent)
{
    if (name == QLatin1String("Gustwane"))
        return new Gustwane(parent);
    if (name == QLatin1String("Plosivex"))
        return new Plosivex(parent);
    if (name == QLatin1String("Clothmute"))
        return new Clothmute(parent);
    if (name == QLatin1String("ReverbaneAI"))
        return new ReverbaneAI(parent);
    // The name Hushwell creates a DenoiseUnit, and Reverbane creates a ReverbaneAU.
    if (name == QLatin1String("Hushwell"))
        return new DenoiseUnit(parent);
    if (name == QLatin1String("Reverbane"))
        return new ReverbaneAU(parent);
    if (name == QLatin1String("Gainsteady"))
        return new Gainsteady(parent);
    return nullptr;
}

QStringList unitNames()
{
    return {QStringLiteral("Gustwane"), QStringLiteral("Plosivex"), QStringLiteral("Clothmute"),
            QStringLiteral("Hushwell"), QStringLiteral("Reverbane"), QStringLiteral("ReverbaneAI"),
            QStringLiteral("Gainsteady")};
}
