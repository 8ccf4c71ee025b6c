#pragma once

#include "editors/auviewbase.h"
#include "editors/editortable.h"

#include <QList>
#include <QVector>
#include <QTimer>

class FancyButton;
class FancyDisplay;
class FancyKnob;
class FancyLevelView;
class FancyLineEdit;
class FancySlider;
class FancyWaveform;
class ImageLabel;
class QLabel;
class QPushButton;

// The editor panel of one effect, driven by its EditorTable: on/off switch, strength
// knob and field, output slider and field, low/mid/high knobs and fields (where the
// effect has bands), level bar and peak display, before/after waveform, preset, reset
// and tips buttons, and the tips picture, the disabled cover and the falling-behind
// strip over it.
//
// Binding shows the unit, connects its signals, reads the waveform capacity, writes the
// waveform step (samples per bar) and starts two 100 ms polls: levels and waveform.
// The polls ask the unit nothing while the panel is hidden.
//
// Refresh: the effect is on when the integer part of parameter 0 is above 0. The switch
// is enabled while the effect node is paused or stopped (65002). While an export runs
// (65003 false) the disabled cover lies over the panel and every control is disabled,
// so neither the mouse nor the keyboard reaches them. While the effect is off its value
// controls and the preset and reset buttons are disabled and the knobs and slider rest
// (the knobs at 0, the slider where the table says; the fields keep their text and the
// unit its values).
//
// Every control writes its parameter with the panel as sender, so the panel's own
// changes do not come back to it; any other sender's change (a row, undo) refreshes it.
//
// GUI thread only.
class EffectView : public AUViewBase
{
    Q_OBJECT

public:
    // A panel for the effect of `table`; the wind, pop and rustle editors are nothing
    // more. Editors with controls of their own derive from it.
    explicit EffectView(const EditorTable &table, QWidget *parent = nullptr);
    ~EffectView() override;

    void setAudioUnit(AUBase *unit) override;
    void updateFromParameters() override;
    void onPropertyChanged(AudioUnitPropertyID id) override;
    void onParameterChanged(int paramIndex, float value, void *sender) override;

    const EditorTable &table() const { return table_; }

    // The level bar's value for a level in dB: -57 dB shows 0, 0 dB and above 100;
    // a non-finite or lower level never wraps round to a full bar.
    static unsigned meterValue(double db);
    // The peak display's text: "--" at the -57 dB floor (and for anything that is not
    // above it), else the level as "%1dB".
    static QString peakText(double db);

    // Presets (the Save and Load buttons ask for the file, then call these). Saving writes
    // strength, output and bands (the noise editor also its unit's model; the leveller
    // strength and target only) to `path`, with the editor's extension appended where the
    // name lacks it, through a temporary file that replaces an older one only once every
    // byte is written, and never onto anything but a regular file. Loading reads a
    // regular file of at most PresetFile::MaxFileSize bytes, checks all of it, and only
    // then writes the values (clamped to their ranges) in the order strength, output,
    // high, mid, low, each an undoable change. Any failure is told to the user in a
    // message box, and a refused file changes nothing. True on success.
    bool savePreset(const QString &path);
    bool loadPreset(const QString &path);
    // Where the preset dialogs start: "Mirelune/" in the documents folder (not created).
    static QString presetFolder();

protected:
    // The controls of the form that every editor has, found by their object names. The
    // band controls are null in a form without bands; `slowWarning` is null where the
    // unit reports no falling behind.
    struct Controls {
        FancyButton *btnToggle;
        FancyKnob *knobStrength;
        FancyLineEdit *editStrength;
        FancySlider *sliderOutput;
        FancyLineEdit *editOutput;
        FancyKnob *smallKnobLow, *smallKnobMid, *smallKnobHigh;
        FancyLineEdit *editLow, *editMid, *editHigh;
        FancyLevelView *viewLevel;
        FancyDisplay *displayLevel;
        FancyWaveform *viewWaveform;
        QPushButton *btnSave, *btnLoad, *btnReset, *btnInfo;
        ImageLabel *imgLogo;
        QLabel *title;
        FancyDisplay *viewTips, *viewDisabled, *slowWarning;
    };

    // The path of skin picture `name`: the editor's own where its skin has it, the
    // shared one otherwise.
    QString skinImage(const QString &name) const;

    // Controls that work only while the effect is on, beyond the shared thirteen.
    void addValueControl(QWidget *control);
    // For what an editor adds to the refresh (after the shared steps); `exporting`
    // while the disabled cover lies over the panel.
    virtual void updateExtras(bool on, bool exporting);
    // Noise presets, once their parameters are written: the file's model bytes, already
    // accepted by a trial on a noise model.
    virtual void applyNoiseModel(const QByteArray &model);

    enum PresetMessage { SaveFailed, OpenFailed, Unsupported, Corrupted, ModelCorrupted };
    // Tells the user, in a modal message box in the editor's style and with its title.
    void showPresetMessage(PresetMessage message);

    Controls ui;

protected slots:
    void toggled();
    void resetPressed();
    void infoPressed();
    void tipsPressed();
    void levelDisplayPressed();
    virtual void savePressed();
    virtual void loadPressed();

private:
    // The form's child `name`; a form that lacks a control the panel needs is a fault of
    // the build, unless `optional`.
    template<typename T>
    T *control(const char *name, bool optional = false) const;
    void setUpImages();
    // A knob or the slider and its field, both showing `parameter` within its range.
    template<typename Control>
    void connectValue(int parameter, Control *control, FancyLineEdit *field, float minimum,
                      float maximum);
    QString presetFilter() const;
    void onMeterTimer();
    void onWaveformTimer();
    void updateSlowWarning();
    bool flag(AudioUnitPropertyID id) const;

    struct Band {
        FancyKnob *knob;
        FancyLineEdit *field;
    };

    const EditorTable &table_;
    // Low, mid and high, in the order of their parameters; none in a form without bands.
    QVector<Band> bands;
    QTimer meterTimer;
    QTimer waveformTimer;
    bool showTips = true;
    // The thirteen controls that work only while the effect is on (fewer without bands,
    // plus an editor's own).
    QList<QWidget *> valueControls;
};
