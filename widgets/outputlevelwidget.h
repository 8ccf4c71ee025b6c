#pragma once

#include <QWidget>

#include <vector>

class Ui_OutputLevelWidget;

// The main window's master output level strip: one LED column per channel over a scale
// from -57 to 0 dB, and a readout of the peak held since the last click on it ("--" at
// the -57 dB floor; the hold is clamped at 0 dB).
class OutputLevelWidget : public QWidget
{
    Q_OBJECT

public:
    explicit OutputLevelWidget(QWidget *parent = nullptr);
    ~OutputLevelWidget() override;

    // One level per channel in dB.
    void setLevels(std::vector<float> levelsDb);
    void setControlsEnabled(bool enabled);

public slots:
    // Drops the hold to the floor and empties the meter until the next levels come.
    void on_labelLevel_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui_OutputLevelWidget *ui;
    float peakHold = -57;
    unsigned channelCount = 2;
};
