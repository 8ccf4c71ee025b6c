/*
 * Builds the neural echo panel with two check boxes bound to the unit's one-byte high-band
 * options. The constructor creates and orders the boxes, and connectSlotsByName wires their
 * stateChanged signals to the on_ slots. Each refresh reads both options back with signals
 * blocked. Each toggle writes its own option, and checking mix type 2 disables the highs box.
 */
#include "editors/reverbaneviewai.h"

#include "editors/editortable.h"
#include "widgets/fancydisplay.h"
#include "widgets/fancylineedit.h"

#include <QCheckBox>
#include <QSignalBlocker>

namespace {

QCheckBox *checkBox(QWidget *panel, const char *name, const QRect &geometry, const char *text)
{
    auto *box = new QCheckBox(QLatin1String(text), panel);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    return box;
}

} // namespace

ReverbaneViewAI::ReverbaneViewAI(QWidget *parent)
    : EffectView(EditorTables::reverbaneAI, parent)
    , checkEnableHighs(checkBox(this, "checkEnableHighs", {120, 250, 161, 20}, "Enable highs"))
    , checkHighMixType2(checkBox(this, "checkHighMixType2", {120, 270, 181, 20}, "High mix type 2"))
{
    // Its messages are Qt's own, so the panel styles nothing but its labels.
    setStyleSheet(QStringLiteral("QLabel\n{\ncolor: #FF999999;\nfont-family: \"Montserrat\";\n"
                                 "font-size: 13px;\n}"));
    for (QWidget *cover : {static_cast<QWidget *>(ui.viewTips), static_cast<QWidget *>(ui.viewDisabled)})
        cover->resize(401, 536);
    // Above the form's controls, under the warning strip and the covers.
    for (QCheckBox *box : {checkEnableHighs, checkHighMixType2})
        box->stackUnder(ui.slowWarning);
    // Puts the boxes in the keyboard path between the strength field and the low field.
    setTabOrder(ui.editStrength, checkEnableHighs);
    setTabOrder(checkEnableHighs, checkHighMixType2);
    setTabOrder(checkHighMixType2, findChild<FancyLineEdit *>(QStringLiteral("editLow")));
    // Runs after both boxes exist with their object names, since the slots are matched by those
    // names.
    QMetaObject::connectSlotsByName(this);
}

quint8 ReverbaneViewAI::option(AudioUnitPropertyID id) const
{
    quint8 value = 0;
    unit->getProperty(id, 0, 0, &value);
    return value;
}

void ReverbaneViewAI::setOption(AudioUnitPropertyID id, int state)
{
    // Only Qt::Checked gives 1; unchecked and partially checked both give 0.
    const quint8 value = state == Qt::Checked;
    unit->setProperty(id, 0, 0, &value, 1);
}

void ReverbaneViewAI::updateExtras(bool, bool covered)
{
    // Kept so that the mix-type slot can keep the highs box disabled under the cover between
    // refreshes.
    exporting = covered;
    // What the unit holds is shown, not written back.
    const QSignalBlocker highs(checkEnableHighs);
    const QSignalBlocker mix(checkHighMixType2);
    checkEnableHighs->setChecked(option(PropEnableHighs) != 0);
    const bool mixType2 = option(PropHighMixType2) != 0;
    checkHighMixType2->setChecked(mixType2);
    // Under the cover of an export the keyboard must not reach them either.
    checkEnableHighs->setEnabled(!mixType2 && !exporting);
    checkHighMixType2->setEnabled(!exporting);
}

void ReverbaneViewAI::on_checkEnableHighs_stateChanged(int state)
{
    setOption(PropEnableHighs, state);
}

void ReverbaneViewAI::on_checkHighMixType2_stateChanged(int state)
{
    setOption(PropHighMixType2, state);
    // The same rule as the refresh, applied at once rather than waiting for the next refresh.
    checkEnableHighs->setEnabled(state != Qt::Checked && !exporting);
}
