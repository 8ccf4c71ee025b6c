#pragma once

#include <QStringList>

// mirelune-probe peaks: the arguments after the command word.
int peaksCommand(const QStringList &args);
