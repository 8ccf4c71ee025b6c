#pragma once

#include "editors/editortable.h"
#include "editors/effectview.h"

// The DSP echo effect's editor panel: the shared panel with its table, nothing more.
class ReverbaneView : public EffectView
{
    Q_OBJECT

public:
    explicit ReverbaneView(QWidget *parent = nullptr) : EffectView(EditorTables::reverbane, parent) {}
};
