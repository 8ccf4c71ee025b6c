#include "editors/editortable.h"

namespace {

constexpr const char *levelStyle = "color: #C7E0DE;\nfont: 10px 'PT Mono';\n";
constexpr const char *levelStyleTrimmed = "color: #C7E0DE;\nfont: 10px 'PT Mono';";

// The defaults of the editors with bands: strength 80, output 0 dB, every band 100.
constexpr EditorTable::ParameterValue bandReset[] = {
    {ParamStrength, 80}, {ParamOutputGain, 0}, {ParamHigh, 100}, {ParamMid, 100}, {ParamLow, 100}};

} // namespace

namespace EditorTables {

// The wind editor's waveform colours are given as fractions: (0.067, 0.337, 0.878) and
// (0.718, 0.929, 1.0), which are these 8-bit values.
const EditorTable gustwane{"Gustwane", "GustwaneView", "Gustwane AI", "Gustwane AI", "gustwane",
                           PropertyFamilyA, true, 0, qRgb(17, 86, 224), qRgb(183, 237, 255),
                           false, levelStyle, bandReset, 5};
// The window title's spelling differs from the label's.
const EditorTable plosivex{"Plosivex", "PlosivexView", "Plosivvex AI", "Plosivex AI", "plosivex",
                           PropertyFamilyA, true, 0, qRgb(242, 126, 172), qRgb(244, 241, 207),
                           true, levelStyle, bandReset, 5};
const EditorTable clothmute{"Clothmute", "ClothmuteView", "Clothmute AI", "Clothmute AI",
                            "clothmute", PropertyFamilyA, true, 0, qRgb(38, 163, 110),
                            qRgb(244, 241, 207), false, levelStyleTrimmed, bandReset, 5};

} // namespace EditorTables
