#pragma once

#include <QSettings>

// The user's settings store, shared by the main window and the effect editors: user
// scope, organisation "vantorel", application name the lower-cased base name of the
// running executable ("mirelune" for the product, so ~/.config/vantorel/mirelune.conf).
// Opened anew wherever it is used; QSettings keeps the instances of one process in step.
// GUI thread.
class SettingsStore : public QSettings
{
public:
    explicit SettingsStore(QObject *parent = nullptr);
};
