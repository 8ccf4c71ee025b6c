#pragma once

#include "editors/editortable.h"
#include "editors/effectview.h"

// The wind effect's editor panel: the shared panel with its table, nothing more.
class GustwaneView : public EffectView
{
    Q_OBJECT

public:
    explicit GustwaneView(QWidget *parent = nullptr) : EffectView(EditorTables::gustwane, parent) {}
};
