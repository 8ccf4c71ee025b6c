#include "editors/editortable.h"

#include "ui_effectview.h"

namespace {

// Builds a Designer form on `panel`. The record holds only pointers; the widgets belong
// to the panel.
template<typename Form>
void build(QWidget *panel)
{
    Form form;
    form.setupUi(panel);
}

constexpr const char *levelStyle = "color: #C7E0DE;\nfont: 10px 'PT Mono';\n";
constexpr const char *levelStyleTrimmed = "color: #C7E0DE;\nfont: 10px 'PT Mono';";

// The defaults of the editors with bands: strength 80, output 0 dB, every band 100.
constexpr EditorTable::ParameterValue bandReset[] = {
    {ParamStrength, 80}, {ParamOutputGain, 0}, {ParamHigh, 100}, {ParamMid, 100}, {ParamLow, 100}};

} // namespace

namespace EditorTables {

// Rows: unit, panel object, window title; form, its title label and text; skin folder;
// property family, warning strip; output range and resting value; waveform input and
// output colours; drops on the high field; peak display style; reset list.

// The wind editor's waveform colours are given as fractions: (0.067, 0.337, 0.878) and
// (0.718, 0.929, 1.0), which are these 8-bit values.
const EditorTable gustwane{"Gustwane", "GustwaneView", "Gustwane AI",
                           &build<Ui_EffectView>, "labelGustwane", "Gustwane AI", "gustwane",
                           PropertyFamilyA, true, -24, 24, 0,
                           qRgb(17, 86, 224), qRgb(183, 237, 255),
                           false, levelStyle, bandReset, 5};
// The window title's spelling differs from the label's.
const EditorTable plosivex{"Plosivex", "PlosivexView", "Plosivvex AI",
                           &build<Ui_EffectView>, "labelGustwane", "Plosivex AI", "plosivex",
                           PropertyFamilyA, true, -24, 24, 0,
                           qRgb(242, 126, 172), qRgb(244, 241, 207),
                           true, levelStyle, bandReset, 5};
const EditorTable clothmute{"Clothmute", "ClothmuteView", "Clothmute AI",
                            &build<Ui_EffectView>, "labelGustwane", "Clothmute AI", "clothmute",
                            PropertyFamilyA, true, -24, 24, 0,
                            qRgb(38, 163, 110), qRgb(244, 241, 207),
                            false, levelStyleTrimmed, bandReset, 5};

} // namespace EditorTables
