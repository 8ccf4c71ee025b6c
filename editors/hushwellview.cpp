/*
 * Adds the Sample button to the shared panel. The refresh checks the button from parameter 2. A
 * click and a loaded noise preset both go through samplePressed, which resets the unit's model and
 * records the answer and the switch as one undo step.
 */
#include "editors/hushwellview.h"

#include "editors/editortable.h"
#include "effects/undomanager.h"
#include "widgets/fancybutton.h"
#include "widgets/fancysamplebutton.h"

HushwellView::HushwellView(QWidget *parent)
    : EffectView(EditorTables::hushwell, parent), btnSample(new FancySampleButton(this))
{
    btnSample->setObjectName(QStringLiteral("btnSample"));
    btnSample->setGeometry(111, 255, 178, 34);
    btnSample->setFocusPolicy(Qt::ClickFocus);
    btnSample->setText(QStringLiteral("Sample"));
    // Under the switch, so that the tips and the disabled cover lie over it.
    btnSample->stackUnder(ui.btnToggle);
    // Counted among the value controls, so it is disabled with them while the effect is off.
    addValueControl(btnSample);
    connect(btnSample, &QPushButton::clicked, this, &HushwellView::samplePressed);
}

void HushwellView::updateExtras(bool, bool)
{
    btnSample->setChecked(int(unit->getParameter(ParamSpecific)) > 0);
}

void HushwellView::samplePressed()
{
    int answer = 0;
    unit->getProperty(PropResetNoiseModel, 0, 0, &answer);
    UndoManager::instance()->beginGroup(QStringLiteral("Hushwell sample"));
    unit->setParameter(ParamSpecific, float(answer), this);
    unit->setParameter(ParamOnOff, 1.0f, this);
    UndoManager::instance()->endGroup();
    // The panel's own writes are not reported back to it, so it refreshes itself here.
    updateFromParameters();
}

void HushwellView::applyNoiseModel(const QByteArray &model)
{
    samplePressed();
    if (unit->setProperty(PropNoiseModel, 0, 0, model.constData(), model.size()) != 0)
        showPresetMessage(ModelCorrupted);
}
