#pragma once

#include "editors/editortable.h"
#include "editors/effectview.h"

// The rustle effect's editor panel: the shared panel with its table, nothing more.
class ClothmuteView : public EffectView
{
    Q_OBJECT

public:
    explicit ClothmuteView(QWidget *parent = nullptr) : EffectView(EditorTables::clothmute, parent) {}
};
