#pragma once

#include "editors/effectview.h"

class FancySampleButton;

// The room-noise effect's editor panel: the shared panel (family B, no warning strip,
// the output slider resting at -24 dB while off) with the Sample button, which makes the
// unit forget its noise model and learn a new one from the audio that follows. The
// button shows whether a sample was taken (parameter 2) and works only while the effect
// is on, playing or not. Its presets carry the unit's noise model.
class HushwellView : public EffectView
{
    Q_OBJECT

public:
    explicit HushwellView(QWidget *parent = nullptr);

protected slots:
    // The unit drops its model (65001) and answers 1; that answer goes to parameter 2
    // and the effect is switched on, both in the undo step "Hushwell sample".
    void samplePressed();

protected:
    void updateExtras(bool on, bool exporting) override;
    // Takes a sample first, so that the unit starts afresh, then gives it the file's
    // model; an empty model leaves it learning.
    void applyNoiseModel(const QByteArray &model) override;

private:
    FancySampleButton *btnSample;
};
