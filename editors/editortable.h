#pragma once

#include "editors/presetfile.h"
#include "effects/aubase.h"

#include <QRgb>

class QLabel;
class QWidget;

// What tells one effect editor from another. Every panel is built and driven by the
// same code (EffectView); this table holds the few names, pictures, colours and
// numbers in which the seven differ.
struct EditorTable
{
    struct ParameterValue {
        int index;
        float value;
    };

    const char *unitName;   // the unit's name: its settings group ("showTips")
    const char *objectName; // the panel's object name ("GustwaneView")
    const char *windowTitle; // shown by the floating window
    // Builds the editor's Designer form on the panel and returns its title label. The
    // panel finds the controls it drives by their object names; a form without band
    // controls (the leveller's) has no band knobs or fields, and its waveform may be a
    // variant of FancyWaveform.
    QLabel *(*buildForm)(QWidget *panel);
    const char *titleLabel; // the title label's object name on this panel
    const char *title;      // its text
    // The editor's own skin folder under ":/plugins/"; a picture it does not have is
    // taken from `skinFallback` (where one is named) or else the shared one of
    // ":/plugins/denoise/".
    const char *skin;
    const char *skinFallback;
    PropertyFamily family;
    // The unit reports falling behind (or, the leveller, being busy) in 64007, and the
    // panel has a warning strip for it.
    bool slowWarning;
    // The output slider's and field's range, and where the slider rests while the unit
    // is off.
    float outputMinimum;
    float outputMaximum;
    float outputRest;
    QRgb waveformInput;
    QRgb waveformOutput;
    bool highAcceptsDrops;
    const char *levelStyle; // the peak display's style sheet
    // What Reset writes, in this order; the On/Off parameter is never among them.
    const ParameterValue *reset;
    int resetCount;
    // Presets: the file layout, the extension (the dialogs' filter is "<unit name>
    // preset (*.<extension>)"), the title of the panel's messages, and whether those are
    // Qt's plain message boxes with their own short texts instead of the styled ones.
    PresetFile::Layout presetLayout;
    const char *presetExtension;
    const char *messageTitle;
    bool plainMessages;
};

namespace EditorTables {

extern const EditorTable gustwane;
extern const EditorTable plosivex;
extern const EditorTable clothmute;
extern const EditorTable reverbaneAI;
extern const EditorTable hushwell;
extern const EditorTable reverbane;
extern const EditorTable gainsteady;

} // namespace EditorTables
