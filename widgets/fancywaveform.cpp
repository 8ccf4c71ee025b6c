/*
 * Paints a bar waveform over a skin background: the buffers are cut into groups of samplesPerBar
 * floats, halfMeans reduces each group to a positive and a negative mean, and paintBars draws
 * these around a centre band. paintEvent does the layout, choosing where the bars start, how many
 * there are and one scale for all of them from the loudest mean. paintBars only draws and can be
 * replaced by a subclass. The count, geometry and colour setters store without repainting.
 */
#include "widgets/fancywaveform.h"

#include "widgets/skinicon.h"

#include <QPainter>

#include <algorithm>

FancyWaveform::FancyWaveform(QWidget *parent) : QWidget(parent) {}

void FancyWaveform::setSamples(const QByteArray &input, const QByteArray &output)
{
    inputSamples = input;
    outputSamples = output;
    update();
}

void FancyWaveform::setSampleCount(int count)
{
    sampleCount = count;
}

void FancyWaveform::setBarGeometry(int width, int gap)
{
    barWidth = width;
    barGap = gap;
}

void FancyWaveform::setColors(const QColor &input, const QColor &output, const QColor &centreLine)
{
    inputColour = input;
    outputColour = output;
    centreLineColour = centreLine;
}

void FancyWaveform::setBackground(const QIcon &icon)
{
    background = icon;
    update();
}

int FancyWaveform::samplesPerBar() const
{
    const int pitch = barWidth + barGap;
    // n bars take n * pitch - barGap px, hence the gap added back: width 100, bar 3 and gap 2 give
    // 19 bars, and 4800 samples then give 252 per bar, the remainder dropped.
    const int fit = pitch > 0 ? (width() - barGap) / pitch : 0;
    return fit > 0 ? sampleCount / fit : 0;
}

FancyWaveform::HalfMeans FancyWaveform::halfMeans(const float *s, int n)
{
    double pos = 0, neg = 0;
    int nPos = 0, nNeg = 0;
    for (int i = 0; i < n; ++i) {
        // Zero samples count in neither mean.
        if (s[i] > 0) {
            pos += s[i];
            ++nPos;
        } else if (s[i] < 0) {
            neg -= s[i];
            ++nNeg;
        }
    }
    HalfMeans m;
    m.pos = nPos ? float(pos / nPos) : 0.0f;
    m.neg = nNeg ? float(neg / nNeg) : 0.0f;
    return m;
}

void FancyWaveform::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintSkinIcon(p, background, rect());

    // Nothing but the background without one sample per bar: no bar fits the width, or
    // the view spans fewer samples than bars.
    const int perBar = samplesPerBar();
    if (sampleCount <= 0 || perBar <= 0)
        return;
    const int pitch = barWidth + barGap;
    // Both buffers are read only as far as the shorter one reaches.
    const int available = int(std::min(inputSamples.size(), outputSamples.size()) / sizeof(float));
    int x0 = kSideInset;
    int count = sampleCount;
    if (available < sampleCount) {
        // Bars for the missing samples stay empty on the left: sampleCount 4800, 252 per bar, 2400
        // available and pitch 5 put x0 at 47 + 2 = 49, with 9 bars after it.
        x0 = int(qint64(pitch) * (sampleCount - available) / perBar) + kSideInset;
        count = available;
    }
    // Samples past the last whole bar are not drawn.
    const int barCount = count / perBar;
    if (barCount == 0)
        return;

    const auto *in = reinterpret_cast<const float *>(inputSamples.constData());
    const auto *out = reinterpret_cast<const float *>(outputSamples.constData());
    std::vector<BarMeans> bars(static_cast<size_t>(barCount));
    float peak = 0;
    for (int b = 0; b < barCount; ++b) {
        BarMeans &m = bars[size_t(b)];
        m.input = halfMeans(in + qint64(b) * perBar, perBar);
        m.output = halfMeans(out + qint64(b) * perBar, perBar);
        peak = std::max({peak, m.input.pos, m.input.neg, m.output.pos, m.output.neg});
    }
    // A peak of 0.05 would give 20 and is capped at 10; silence keeps a gain of 1.
    const double gain = std::min(peak > 0 ? 1.0 / peak : 1.0, 10.0);

    const int centre = height() / 2;
    p.fillRect(x0, centre - 3, width() - kSideInset - x0, 6, centreLineColour);
    // The loudest mean then reaches centre - kFullScaleInset px from the centre; the scale is 0
    // when the half height is at most kFullScaleInset.
    paintBars(p, bars, x0, centre, gain * qMax(0, centre - kFullScaleInset));
}

void FancyWaveform::paintBars(QPainter &p, const std::vector<BarMeans> &bars, int x0, int centre,
                              double scale)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double c = centre;
    const int pitch = barWidth + barGap;
    auto bar = [&](double x, const HalfMeans &m, const QColor &colour) {
        // A thinner bar would only smudge the centre band.
        if ((m.pos + m.neg) * scale < 1)
            return;
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(QPointF(x, c - m.pos * scale), QPointF(x + barWidth, c + m.neg * scale)),
                          1, 1, Qt::AbsoluteSize);
    };
    for (size_t b = 0; b < bars.size(); ++b) {
        const double x = double(b) * pitch + x0;
        // Output is painted after input, so where it is smaller the input shows around it.
        bar(x, bars[b].input, inputColour);
        bar(x, bars[b].output, outputColour);
    }
}
