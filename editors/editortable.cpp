#include "editors/editortable.h"

#include "ui_effectview.h"
#include "ui_gainsteadyview.h"

namespace {

// The form with bands, which every editor but the leveller's shares.
QLabel *bandForm(QWidget *panel)
{
    Ui_EffectView form; // holds only pointers; the widgets belong to the panel
    form.setupUi(panel);
    return form.labelGustwane;
}

QLabel *levelForm(QWidget *panel)
{
    Ui_GainsteadyView form;
    form.setupUi(panel);
    return form.labelGainsteady;
}

constexpr const char *levelStyle = "color: #C7E0DE;\nfont: 10px 'PT Mono';\n";
constexpr const char *levelStyleTrimmed = "color: #C7E0DE;\nfont: 10px 'PT Mono';";

// The defaults of the editors with bands: strength 80, output 0 dB, every band 100.
constexpr EditorTable::ParameterValue bandReset[] = {
    {ParamStrength, 80}, {ParamOutputGain, 0}, {ParamHigh, 100}, {ParamMid, 100}, {ParamLow, 100}};
// The leveller's: strength 80, target -12 dB.
constexpr EditorTable::ParameterValue levelReset[] = {{ParamStrength, 80}, {ParamOutputGain, -12}};

} // namespace

namespace EditorTables {

// Rows: unit, panel object, window title; form, its title label and text; skin folder
// and fallback; property family, warning strip; output range and resting value;
// waveform input and output colours; drops on the high field; peak display style;
// reset list; preset layout, extension, message title, plain messages.

// The wind editor's waveform colours are given as fractions: (0.067, 0.337, 0.878) and
// (0.718, 0.929, 1.0), which are these 8-bit values.
const EditorTable gustwane{"Gustwane", "GustwaneView", "Gustwane AI",
                           &bandForm, "labelGustwane", "Gustwane AI", "gustwane", nullptr,
                           PropertyFamilyA, true, -24, 24, 0,
                           qRgb(17, 86, 224), qRgb(183, 237, 255),
                           false, levelStyle, bandReset, 5,
                           PresetFile::EffectLayout, "gwpreset", "Gustwane", false};
// The window title's spelling differs from the label's.
const EditorTable plosivex{"Plosivex", "PlosivexView", "Plosivvex AI",
                           &bandForm, "labelGustwane", "Plosivex AI", "plosivex", nullptr,
                           PropertyFamilyA, true, -24, 24, 0,
                           qRgb(242, 126, 172), qRgb(244, 241, 207),
                           true, levelStyle, bandReset, 5,
                           PresetFile::EffectLayout, "pxpreset", "Plosivex", false};
const EditorTable clothmute{"Clothmute", "ClothmuteView", "Clothmute AI",
                            &bandForm, "labelGustwane", "Clothmute AI", "clothmute", nullptr,
                            PropertyFamilyA, true, -24, 24, 0,
                            qRgb(38, 163, 110), qRgb(244, 241, 207),
                            false, levelStyleTrimmed, bandReset, 5,
                            PresetFile::EffectLayout, "cmpreset", "Clothmute", false};
// Its displays are the wind editor's. Its presets are interchangeable with the DSP echo
// editor's.
const EditorTable reverbaneAI{"ReverbaneAI", "ReverbaneViewAI", "Reverbane AI",
                              &bandForm, "labelGustwane", "Reverbane AI", "reverbane_ai", "gustwane",
                              PropertyFamilyA, true, -24, 24, 0,
                              qRgb(242, 126, 172), qRgb(244, 241, 207),
                              false, levelStyle, bandReset, 5,
                              PresetFile::EffectLayout, "rbpreset", "ReverbaneAI", true};
const EditorTable hushwell{"Hushwell", "HushwellView", "Hushwell",
                           &bandForm, "labelHushwell", "Hushwell", "denoise", nullptr,
                           PropertyFamilyB, false, -24, 24, -24,
                           qRgb(240, 110, 26), qRgb(244, 241, 207),
                           false, levelStyle, bandReset, 5,
                           PresetFile::NoiseLayout, "hwpreset", "Hushwell 2", false};
const EditorTable reverbane{"Reverbane", "ReverbaneView", "Reverbane",
                            &bandForm, "labelReverbane", "Reverbane", "reverbane", nullptr,
                            PropertyFamilyB, false, -24, 24, -24,
                            qRgb(245, 166, 35), qRgb(234, 234, 234),
                            false, levelStyleTrimmed, bandReset, 5,
                            PresetFile::EffectLayout, "rbpreset", "Reverbane 2", false};
// The target level stops at 0 dB; the warning strip says the leveller is busy.
const EditorTable gainsteady{"Gainsteady", "GainsteadyView", "Gainsteady",
                             &levelForm, "labelGainsteady", "Gainsteady", "gainsteady", nullptr,
                             PropertyFamilyA, true, -24, 0, -24,
                             qRgb(171, 60, 61), qRgb(220, 217, 190),
                             false, levelStyle, levelReset, 2,
                             PresetFile::LevelLayout, "gspreset", "Gainsteady", false};

} // namespace EditorTables
