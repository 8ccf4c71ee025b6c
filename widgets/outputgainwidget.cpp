/*
 * Keeps a slider in tenths of a dB and a typed dB field in step, and records each user change with
 * the UndoManager. A slider action or a finished entry first pushes the gain from before the
 * change, then updates the other control and emits valueChanged. restoreState pushes the gain it
 * is about to replace before it applies the stored one. Undo states are the float's raw bytes,
 * written by pushGain and read back by restoreState.
 */
#include "widgets/outputgainwidget.h"

#include "effects/undomanager.h"
#include "widgets/striplook.h"
#include "widgets/outputvalidator.h"

#include "ui_outputgainwidget.h"

#include <QLabel>
#include <QPainter>

#include <cstring>

static const QString undoName = QStringLiteral("Main output gain change");

// The slider holds tenths of a dB. Rounded, not truncated: the field's 0.7f times ten
// is 6.99999988 in double arithmetic, so truncating misses 188 of the 481 tenths.
static int tenths(float db)
{
    return qRound(double(db) * 10);
}

OutputGainWidget::OutputGainWidget(QWidget *parent) : QWidget(parent), ui(new Ui_OutputGainWidget)
{
    ui->setupUi(this);
    auto *validator = new OutputValidator(this);
    validator->setRange(-24, 24);
    ui->editGain->setValidator(validator);
    const QString groove = QStringLiteral(":/main/slider+scale.png");
    ui->sliderGain->setImages(groove, groove, QStringLiteral(":/main/knob-enabled.png"),
                              QStringLiteral(":/main/knob-hovered.png"),
                              QStringLiteral(":/main/knob-disabled.png"));
    // -240..240 tenths matches the validator's -24..24 dB.
    ui->sliderGain->setRange(-240, 240);
    ui->sliderGain->setValue(0);
    ui->sliderGain->setHandleMargin(6);
    ui->editGain->setValue(0);
    connect(ui->editGain, &QLineEdit::editingFinished, this, &OutputGainWidget::outputFieldChanged);
}

OutputGainWidget::~OutputGainWidget()
{
    delete ui;
}

void OutputGainWidget::setGain(float db)
{
    ui->sliderGain->setValue(tenths(db));
    ui->editGain->setValue(db);
}

void OutputGainWidget::setControlsEnabled(bool enabled)
{
    ui->sliderGain->setEnabled(enabled);
    ui->editGain->setEnabled(enabled);
    for (QLabel *label : findChildren<QLabel *>())
        label->setEnabled(enabled);
}

void OutputGainWidget::pushGain(float db, int mode)
{
    std::vector<uint8_t> state(sizeof db);
    std::memcpy(state.data(), &db, sizeof db);
    UndoManager::instance()->push(this, undoName, state, mode);
}

// Emitted by QAbstractSlider for a user move before the value follows the position.
void OutputGainWidget::on_sliderGain_actionTriggered(int)
{
    // sliderPosition is where the user moved the knob; value() still holds the old value here, so
    // the push records the gain from before the move.
    const float gain = ui->sliderGain->sliderPosition() / 10.0f;
    ui->editGain->setValue(gain);
    pushGain(ui->sliderGain->value() / 10.0f, UndoManager::NewAction);
    emit valueChanged(gain);
}

void OutputGainWidget::outputFieldChanged()
{
    const int typed = tenths(ui->editGain->value());
    // An entry that rounds to the current tenth adds no undo step, but it still resets the slider
    // and emits.
    if (typed != ui->sliderGain->value())
        pushGain(ui->sliderGain->value() / 10.0f, UndoManager::NewAction);
    ui->sliderGain->setValue(typed);
    emit valueChanged(ui->sliderGain->value() / 10.0f);
}

void OutputGainWidget::restoreState(std::vector<uint8_t> state, bool isUndo)
{
    float gain = 0;
    // A state of any other size is not a gain and is ignored.
    if (state.size() != sizeof gain)
        return;
    std::memcpy(&gain, state.data(), sizeof gain);
    // The gain being replaced is pushed first, marked as coming from undo or redo.
    pushGain(ui->sliderGain->sliderPosition() / 10.0f,
             isUndo ? UndoManager::FromUndo : UndoManager::FromRedo);
    ui->sliderGain->setValue(tenths(gain));
    ui->editGain->setValue(gain);
    emit valueChanged(gain);
}

void OutputGainWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    StripLook::paint(p, this);
}
