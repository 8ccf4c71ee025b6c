#pragma once

#include "widgets/fancywaveform.h"

// The levelling editor's waveform, where the output may be louder than the input: per
// bar and half, the level common to both in the overlap colour and the excess in the
// colour of whichever signal is larger (the input's on a tie). It draws the positive
// half below the centre line and the negative half above it, the mirror of
// FancyWaveform; excesses of 1 px or less and overlaps under 1 px are not drawn.
class FancyWaveformGainsteady : public FancyWaveform
{
    Q_OBJECT

public:
    explicit FancyWaveformGainsteady(QWidget *parent = nullptr);

    // No repaint.
    void setOverlapColor(const QColor &colour);

protected:
    void paintBars(QPainter &p, const std::vector<BarMeans> &bars, int x0, int centre,
                   double scale) override;

private:
    QColor overlapColour;
};
