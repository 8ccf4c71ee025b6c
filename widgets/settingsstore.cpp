#include "widgets/settingsstore.h"

#include <QCoreApplication>

// qAppName() is the executable's base name, unlike applicationName(), which main() sets
// to the product's display name.
SettingsStore::SettingsStore(QObject *parent)
    : QSettings(QSettings::UserScope, QStringLiteral("vantorel"), qAppName().toLower(), parent)
{
}
