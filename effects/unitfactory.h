#pragma once

#include <QString>
#include <QStringList>

class AUBase;
class QObject;

// Creates an effect unit by its unit name: "Gustwane", "Plosivex", "Clothmute",
// "ReverbaneAI", "Hushwell", "Reverbane", "Gainsteady". Null for any other name.
// The caller owns the unit (an effect node takes it over).
AUBase *createUnit(const QString &name, QObject *parent = nullptr);

// The seven unit names in processing order.
QStringList unitNames();
