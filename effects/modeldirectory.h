#pragma once

#include <QString>

// Where the neural units load their networks from: empty means the resources
// (":/plugins/"). Test drivers point it at a folder of model folders before they create
// a unit. Any thread.
class ModelDirectory
{
public:
    static void set(const QString &directory);
    static QString get();
};
