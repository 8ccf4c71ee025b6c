/*
 * Passes per-channel dB levels to the meter view as percentages and keeps the peak readout.
 * setLevels records the channel count, so a click on the readout can clear the hold and send that
 * many floor levels.
 */
#include "widgets/outputlevelwidget.h"

#include "effects/aubase.h"
#include "widgets/striplook.h"

#include "ui_outputlevelwidget.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

static const float floorDb = -57;

OutputLevelWidget::OutputLevelWidget(QWidget *parent) : QWidget(parent), ui(new Ui_OutputLevelWidget)
{
    ui->setupUi(this);
    ui->verticalLayout_2->setAlignment(ui->labelLevel, Qt::AlignHCenter);
    // Starts with two empty channels, which also sets channelCount to 2.
    setLevels({floorDb, floorDb});
}

OutputLevelWidget::~OutputLevelWidget()
{
    delete ui;
}

void OutputLevelWidget::setLevels(std::vector<float> levelsDb)
{
    channelCount = unsigned(levelsDb.size());
    float loudest = floorDb;
    // -57 dB maps to 0, -28.5 dB to 50 and 0 dB to 100; +3 dB gives about 105.
    for (float &level : levelsDb) {
        loudest = std::max(loudest, level);
        // -57 dB is an empty column, 0 dB a full one; the meter caps what lies above.
        level = level * 100 / 57 + 100;
    }
    ui->viewLevel->setLevels(std::move(levelsDb));
    peakHold = std::max(peakHold, loudest);
    // A peak above 0 dB is clamped to 0 and kept as the hold, so the readout shows 0 until the
    // next click.
    if (peakHold > 0) {
        peakHold = 0;
        ui->labelLevel->setText(formatLevelDb(0));
    } else if (peakHold > floorDb) {
        ui->labelLevel->setText(formatLevelDb(peakHold));
    } else {
        // A hold at or below -57 dB reads as "--".
        ui->labelLevel->setText(QStringLiteral("--"));
    }
}

void OutputLevelWidget::setControlsEnabled(bool enabled)
{
    for (QLabel *label : findChildren<QLabel *>())
        label->setEnabled(enabled);
    ui->viewLevel->setEnabled(enabled);
    ui->labelLevel->setEnabled(enabled);
}

void OutputLevelWidget::on_labelLevel_clicked()
{
    peakHold = floorDb;
    setLevels(std::vector<float>(channelCount, floorDb));
}

void OutputLevelWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    StripLook::paint(p, this);
}
