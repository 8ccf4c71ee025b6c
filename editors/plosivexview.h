#pragma once

#include "editors/editortable.h"
#include "editors/effectview.h"

// The pop effect's editor panel: the shared panel with its table, nothing more.
class PlosivexView : public EffectView
{
    Q_OBJECT

public:
    explicit PlosivexView(QWidget *parent = nullptr) : EffectView(EditorTables::plosivex, parent) {}
};
