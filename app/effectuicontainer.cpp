/*
 * Binds one effect row's controls to a filter node's audio unit. The slider and the field write
 * their moves to the unit as parameters, with the row as sender. The unit's parameterChanged
 * signal comes back through onEffectParamChanged, which copies strength values from other senders
 * and always works out the enabled state again. Until setUnit gives a node, the handlers that need
 * a unit return at once. The editor window is built on first use from the unit's view property and
 * dropped on rebinding.
 */
#include "app/effectuicontainer.h"

#include "editors/auviewwrapper.h"
#include "effects/aubase.h"
#include "engine/filteraudiounit.h"
#include "widgets/strengthvalidator.h"

#include "ui_effectuicontainer.h"

EffectUIContainer::EffectUIContainer(QWidget *parent)
    : QWidget(parent), ui(new Ui_EffectUIContainer)
{
    ui->setupUi(this);
    setMouseTracking(true);
    // The pointer passes through the title, so a pointer over it counts as over the row and still
    // reveals the buttons.
    ui->labelEffectTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui->btnOnOff->hide();
    ui->btnEffectUI->hide();
}

EffectUIContainer::~EffectUIContainer()
{
    // The editor is parented to the row's parent, not the row, so the row's own destruction would
    // not remove it; it is released here.
    if (editor)
        editor->deleteLater();
    delete ui;
}

void EffectUIContainer::setup(const QString &skinFolder, const QString &title, int min, int max,
                              int value)
{
    auto *validator = new StrengthValidator(this);
    validator->setRange(min, max);
    ui->sliderStrength->setImages(
        QStringLiteral(":/main/%1/slider+scale-filled.png").arg(skinFolder),
        QStringLiteral(":/main/disabled/slider+scale-empty.png"),
        QStringLiteral(":/main/%1/knob-enabled.png").arg(skinFolder),
        QStringLiteral(":/main/%1/knob-hovered.png").arg(skinFolder),
        QStringLiteral(":/main/disabled/knob-disabled.png"));
    ui->sliderStrength->setRange(min, max);
    ui->sliderStrength->setValue(value);
    ui->editStrength->setValidator(validator);
    ui->editStrength->setAppearance(QString(), QStringLiteral("7f7f7f"));
    ui->editStrength->setValue(value);
    ui->horizontalLayout_2->setContentsMargins(12, 0, 0, 0);
    ui->labelEffectTitle->setText(title);
}

void EffectUIContainer::setUnit(FilterAudioUnit *node)
{
    // The old unit's signal is cut before rebinding, so a late change from it cannot refresh this
    // row.
    if (unit)
        disconnect(unit->audioUnit(), &AUBase::parameterChanged, this,
                   &EffectUIContainer::onEffectParamChanged);
    // Closed, the panel asks its unit nothing more before it goes.
    if (editor) {
        editor->close();
        editor->deleteLater();
        editor = nullptr;
    }
    unit = node;
    if (unit)
        connect(unit->audioUnit(), &AUBase::parameterChanged, this,
                &EffectUIContainer::onEffectParamChanged);
}

void EffectUIContainer::setMode(int m)
{
    mode = m;
    updateEnabled();
}

void EffectUIContainer::setStrength(int value)
{
    ui->sliderStrength->setValue(value);
    ui->editStrength->setValue(value);
}

void EffectUIContainer::updateEnabled()
{
    if (!unit) {
        ui->btnEffectUI->setEnabled(false);
        ui->labelEffectTitle->setEnabled(false);
        ui->btnOnOff->setEnabled(false);
        ui->sliderStrength->setEnabled(false);
        ui->editStrength->setEnabled(false);
        return;
    }
    ui->btnEffectUI->setEnabled(true);
    ui->labelEffectTitle->setEnabled(true);
    // Effects switch on or off only while playback is paused or stopped.
    ui->btnOnOff->setEnabled(mode == 0);
    // While playing, the strength controls keep their current state. In any other mode they are
    // enabled only when idle and On/Off reads non-zero, so exporting disables them.
    if (mode == 1)
        return;
    const bool on = mode == 0 && int(unit->audioUnit()->getParameter(ParamOnOff)) != 0;
    ui->sliderStrength->setEnabled(on);
    ui->editStrength->setEnabled(on);
}

void EffectUIContainer::mouseMoveEvent(QMouseEvent *)
{
    if (!unit)
        return;
    ui->btnOnOff->show();
    ui->btnEffectUI->show();
}

void EffectUIContainer::leaveEvent(QEvent *)
{
    ui->btnOnOff->hide();
    ui->btnEffectUI->hide();
}

// Anything but exactly 1 counts as off, so 0.5 switches on.
void EffectUIContainer::on_btnOnOff_clicked()
{
    if (!unit)
        return;
    AUBase *au = unit->audioUnit();
    au->setParameter(ParamOnOff, int(au->getParameter(ParamOnOff)) != 1 ? 1.0f : 0.0f, this);
}

// The panel is made once per binding; the window keeps it while it is closed.
void EffectUIContainer::on_btnEffectUI_clicked()
{
    if (!unit)
        return;
    if (!editor) {
        AUBase *au = unit->audioUnit();
        if (!au)
            return;
        QWidget *panel = nullptr;
        // The unit fills `panel` through the property; a null result leaves the editor unbuilt, so
        // the next press tries again.
        au->getProperty(PropCreateView, 0, 0, &panel);
        if (!panel)
            return;
        editor = new AUViewWrapper(parentWidget());
        editor->setView(panel);
    }
    // All three calls run on every press, so an editor that is hidden or behind other windows
    // comes to the front.
    editor->show();
    editor->activateWindow();
    editor->raise();
}

// Comes for user actions only, before the value follows the position.
void EffectUIContainer::on_sliderStrength_actionTriggered(int)
{
    // Hence the position is read here, as value() would still give the old one.
    const int position = ui->sliderStrength->sliderPosition();
    ui->editStrength->setValue(position);
    if (unit)
        unit->audioUnit()->setParameter(ParamStrength, position, this);
}

void EffectUIContainer::on_editStrength_editingFinished()
{
    // The unit gets the field's float, while the slider gets it truncated: 3.7 shows as 3 on the
    // slider but reaches the unit as 3.7.
    const float value = ui->editStrength->value();
    ui->sliderStrength->setValue(int(value));
    if (unit)
        unit->audioUnit()->setParameter(ParamStrength, value, this);
}

void EffectUIContainer::onEffectParamChanged(int paramIndex, float value, void *sender)
{
    // The row's own writes carry `this` as sender and are skipped, so its controls are not moved
    // back while a drag is under way. The enabled state is refreshed for every parameter, On/Off
    // included.
    if (unit && sender != this && paramIndex == ParamStrength) {
        ui->sliderStrength->setValue(int(value));
        ui->editStrength->setValue(value);
    }
    updateEnabled();
}
