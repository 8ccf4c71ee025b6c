#include "editors/gainsteadyview.h"

#include "editors/editortable.h"
#include "widgets/fancywaveformgainsteady.h"

GainsteadyView::GainsteadyView(QWidget *parent) : EffectView(EditorTables::gainsteady, parent)
{
    // Before binding, which steps the unit's waveform by the bars that fit.
    auto *wave = static_cast<FancyWaveformGainsteady *>(ui.viewWaveform);
    wave->setBarGeometry(2, 2);
    wave->setOverlapColor(QColor(223, 142, 129));
}
