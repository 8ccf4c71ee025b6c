#pragma once

#include "editors/effectview.h"

class QCheckBox;

// The neural echo effect's editor panel: the shared panel with two check boxes for the
// unit's high-band options, "Enable highs" (65004) and "High mix type 2" (65005), one
// byte each. "Enable highs" can be changed only while "High mix type 2" is off. The boxes
// work while the effect is off too; only the disabled cover of an export takes them.
// They push no undo entry. Its messages are Qt's plain boxes.
class ReverbaneViewAI : public EffectView
{
    Q_OBJECT

public:
    explicit ReverbaneViewAI(QWidget *parent = nullptr);

protected slots:
    void on_checkEnableHighs_stateChanged(int state);
    void on_checkHighMixType2_stateChanged(int state);

protected:
    void updateExtras(bool on, bool exporting) override;

private:
    quint8 option(AudioUnitPropertyID id) const;
    void setOption(AudioUnitPropertyID id, int state);

    QCheckBox *checkEnableHighs;
    QCheckBox *checkHighMixType2;
    bool exporting = false;
};
