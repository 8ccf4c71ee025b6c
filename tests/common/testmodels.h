#pragma once

#include <QString>
#include <QStringList>

// Network model folders written by the model tool (mirelune-modelgen --net all), cached
// with the other fixtures: one sub-folder per network, as the resources name them.
namespace TestModels {

// `options` go to the tool: {"--gain", "0.5"}, {"--broken", "empty"}, ...
QString make(const QString &name, const QStringList &options);

// Known-answer models: the waveform networks answer 0.5 x input exactly.
inline QString halfGain()
{
    return make(QStringLiteral("models-gain0.5"), {QStringLiteral("--gain"), QStringLiteral("0.5")});
}

// The echo network answers input[k + 4] over its central 8192 samples (and 0 outside).
inline QString identity()
{
    return make(QStringLiteral("models-gain1"), {QStringLiteral("--gain"), QStringLiteral("1")});
}

// Every network answers 0.
inline QString zero()
{
    return make(QStringLiteral("models-gain0"), {QStringLiteral("--gain"), QStringLiteral("0")});
}

} // namespace TestModels
