#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QWidget>

#include <vector>

// The editors' before/after waveform: per bar, the mean of the unit's input and, on top
// of it, of its output, above the centre for positive samples and below for negative
// ones, so that what the effect removed shows in the input colour around the output.
// The view spans sampleCount samples; a shorter history is drawn right-aligned, so the
// view fills from the right. The drawing normalises to the loudest bar but amplifies
// at most ten times.
//
// Bars and the centre band stay inside the well that the background draws: 2 px from
// the sides, and at full scale 4 px from the top and bottom, clear of its rounded border.
// Bars under a pixel high are left out.
//
// The buffers are 32-bit float mono samples, oldest first. A widget too narrow for one
// bar, or a sample count below one sample per bar, paints only its background.
class FancyWaveform : public QWidget
{
    Q_OBJECT

public:
    explicit FancyWaveform(QWidget *parent = nullptr);

    // Stores both buffers and repaints.
    void setSamples(const QByteArray &input, const QByteArray &output);
    // The number of samples the full width stands for (no repaint).
    void setSampleCount(int count);
    void setBarGeometry(int barWidth, int barGap);
    void setColors(const QColor &input, const QColor &output, const QColor &centreLine);
    // Repaints.
    void setBackground(const QIcon &background);

    // The number of samples each bar stands for: the sample count divided by the bars
    // that fit the width; 0 when no bar fits.
    int samplesPerBar() const;

protected:
    // Mean of the samples above 0 and mean magnitude of the samples below 0 (0 when none).
    struct HalfMeans {
        float pos = 0;
        float neg = 0;
    };
    struct BarMeans {
        HalfMeans input;
        HalfMeans output;
    };

    static HalfMeans halfMeans(const float *samples, int n);

    static constexpr int kSideInset = 2;     // px between the bars or the band and a side
    static constexpr int kFullScaleInset = 4; // px between a full-scale bar and the top or bottom

    void paintEvent(QPaintEvent *event) override;
    // Paints the bars over the centre band. Bar b has its left edge at b * pitch + x0;
    // `centre` is half the height, and a mean m reaches m * `scale` px from it.
    virtual void paintBars(QPainter &p, const std::vector<BarMeans> &bars, int x0, int centre,
                           double scale);

    QByteArray inputSamples;
    QByteArray outputSamples;
    int sampleCount = 0;
    QIcon background;
    QColor inputColour;
    QColor outputColour;
    QColor centreLineColour;
    int barWidth = 3;
    int barGap = 2;
};
