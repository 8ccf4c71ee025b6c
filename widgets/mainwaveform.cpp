#include "widgets/mainwaveform.h"

#include "engine/audioprocessor.h"
#include "engine/waveformdata.h"
#include "widgets/rulerlabel.h"
#include "widgets/skinicon.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

// TBB has a function named emit, which Qt's keyword macro would erase.
#pragma push_macro("emit")
#undef emit
#include "effects/parallelfor.h"
#include <tbb/task_arena.h>
#pragma pop_macro("emit")

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const QColor kGrey(132, 132, 132);
const QColor kDark(49, 49, 49);
const QColor kLight(200, 200, 200);
constexpr int kPlayheadTop = 33;
constexpr int kTickSpacing = 80; // least px between major ticks
// Columns around a kept outline's edges that are drawn again: an antialiased line with
// its square cap reaches up to 2 px beyond its end points.
constexpr int kSeam = 3;
constexpr int kStripWidth = 400; // px of outline worth a painter of their own
constexpr int kRunBars = 2; // bars per polyline of a pen wider than a device pixel
// How long a view that lacks peaks waits for one before it asks for them again.
constexpr int kPeakRetryMs = 250;

// Pixel positions far outside the widget stay far outside without overflowing an int.
int toPixel(double x)
{
    return int(std::trunc(qBound(-1e7, x, 1e7)));
}

// The centre of the pixel row or column that holds `v`. A 1 px line through pixel centres
// covers whole pixels at 1x and 2x; the antialiased painter spreads one along pixel edges
// over two rows at half strength.
double crisp(double v)
{
    return std::floor(v) + 0.5;
}

} // namespace

MainWaveform::MainWaveform(QWidget *parent)
    : QWidget(parent), scaleFont(QStringLiteral("PT Mono")), rulerFont(QStringLiteral("PT Mono"))
{
    setMouseTracking(true);
    addSkinImage(playheadImage, QStringLiteral(":/main/playhead.png"));
    addSkinImage(playheadDisabledImage, QStringLiteral(":/main/playhead-disabled.png"));
    scaleFont.setPointSize(12);
    rulerFont.setPointSize(10);
    scrollTimer = new QTimer(this);
    scrollTimer->setInterval(20);
    connect(scrollTimer, &QTimer::timeout, this, &MainWaveform::scrollTimeline);
    // The peak worker gives up what it could not read (the processor stopped or being
    // sought) until it is asked again, and only a repainted picture asks.
    peakRetry = new QTimer(this);
    peakRetry->setSingleShot(true);
    peakRetry->setInterval(kPeakRetryMs);
    connect(peakRetry, &QTimer::timeout, this, [this] {
        if (hasView() && !outline.complete)
            invalidate();
    });
}

MainWaveform::~MainWaveform()
{
    delete waveform;
}

void MainWaveform::setSources(AudioProcessor *source)
{
    delete waveform;
    waveform = nullptr;
    if (source) {
        waveform = new WaveformData(source);
        format = source->format();
        fileFrames = source->duration(&duration);
        connect(waveform, &WaveformData::waveformReady, this, &MainWaveform::updateWaveform,
                Qt::QueuedConnection);
    }
    outline.complete = false;
    invalidate();
}

qint64 MainWaveform::setView(qint64 start, double fpb)
{
    start = qMax<qint64>(0, start);
    const double inView = visibleBarCount() * fpb;
    if (start + inView > double(totalFrames()))
        start = qMax<qint64>(0, qint64(std::trunc(totalFrames() - inView)));
    startFrame = start;
    framesPerBar = fpb;
    invalidate();
    return start;
}

void MainWaveform::setPlayhead(qint64 frame)
{
    if (dragging || frame == playheadFrame)
        return;
    const QRect before = playheadRect();
    playheadFrame = frame;
    if (frame < startFrame || frame > visibleBarCount() * framesPerBar + startFrame)
        emit playheadOutOfView(frame);
    updatePlayhead(before);
}

void MainWaveform::setPlayheadEnabled(bool enabled)
{
    interactive = enabled;
    update();
}

void MainWaveform::setBarGeometry(int width, int gap)
{
    barWidth = qMax(1, width);
    barGap = qMax(0, gap);
    invalidate();
}

void MainWaveform::setColors(QColor waveformColor, QColor background)
{
    waveformColour = waveformColor;
    backgroundColour = background;
    invalidate();
}

int MainWaveform::visibleBarCount() const
{
    const int area = width() - kScaleWidth;
    return area > 0 ? area / pitch() + 2 : 0;
}

double MainWaveform::levelHeight(double a)
{
    if (a > 1)
        return 1;
    if (a > 0.066)
        return 1 + 20 * std::log10(a) / 24;
    return a;
}

QVector<MainWaveform::LevelMark> MainWaveform::levelMarks(int height, double labelHeight)
{
    static const char *const labels[] = {"-3", "-6", "-12", "-18", "-18", "-12", "-6", "-3"};
    static const double fractions[] = {1.0 / 16, 1.0 / 8, 1.0 / 4, 3.0 / 8, 5.0 / 8, 3.0 / 4, 7.0 / 8, 15.0 / 16};
    constexpr double captionBaseline = 61; // of "dB"; a label's baseline lies 4 px below its mark
    const double area = height - kRulerHeight;
    QVector<LevelMark> out;
    for (int i = 0; i < 8; ++i)
        out.append({area * fractions[i] + kRulerHeight, QLatin1String(labels[i]), false});
    // From the centre out, pairs i (top) and 7 - i (bottom).
    double inner = kRulerHeight + area / 2 + labelHeight / 2; // the -18 pair's distance is its own
    for (int i = 3; i >= 0; --i) {
        const double y = out[i].y;
        if (inner - y < labelHeight || y + 4 - captionBaseline < labelHeight)
            continue;
        out[i].labelled = out[7 - i].labelled = true;
        inner = y;
    }
    return out;
}

QVector<MainWaveform::LevelMark> MainWaveform::levelMarks() const
{
    return levelMarks(height(), QFontMetricsF(scaleFont).height());
}

bool MainWaveform::hasView() const
{
    return waveform && totalFrames() > 0 && format.sampleRate() > 0 && framesPerBar >= 1 &&
           visibleBarCount() > 0;
}

namespace {

// Seconds between major ticks, rising: 1-2-5 steps of seconds from the millisecond, then
// of minutes, then of hours, so that clock labels stay round.
double tickStep(int i)
{
    static const double small[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5,
                                   10,    20,    60,    120,  300,  600,  1200};
    constexpr int n = int(sizeof(small) / sizeof(small[0]));
    if (i < n)
        return small[i];
    static const double hours[] = {1, 2, 5};
    return 3600 * hours[(i - n) % 3] * std::pow(10, (i - n) / 3);
}

// The digits after the second that a step needs (0 to 3).
int stepDecimals(double step)
{
    int d = 0;
    for (double scaled = step; d < 3 && std::fabs(scaled - std::round(scaled)) > 1e-9; scaled *= 10)
        ++d;
    return d;
}

} // namespace

MainWaveform::Ruler MainWaveform::ruler() const
{
    const int area = width() - kScaleWidth;
    Ruler out{kTickSpacing, 0, 0, {}};
    if (!hasView()) {
        for (int j = 0; j <= area / kTickSpacing + 1; ++j)
            out.ticks.append({j * kTickSpacing, 0, QString()});
        return out;
    }
    const double rate = format.sampleRate();
    const double pxPerSecond = rate * pitch() / framesPerBar;
    const QFontMetricsF fm(rulerFont);
    // A label starts 5 px after its tick and keeps 3 px before the next one, whose line
    // runs through the label's row. The file's end gives the widest label.
    auto labelRoom = [&](int decimals) {
        return 5 + fm.horizontalAdvance(rulerLabel(duration, duration, decimals)) + 3;
    };
    for (int i = 0;; ++i) {
        const double step = tickStep(i);
        const int decimals = stepDecimals(step);
        const double spacing = step * pxPerSecond;
        if ((spacing >= kTickSpacing && spacing >= labelRoom(decimals)) || step > 1e9) {
            out.spacing = spacing;
            out.step = step;
            out.decimals = decimals;
            break;
        }
    }
    // Frame f lies at x = gap + (f - start) x pitch / frames per bar, as the bars and the
    // playhead do; ticks from the last one at or left of x 0.
    auto xOf = [&](double seconds) { return barGap + (seconds * rate - startFrame) * pitch() / framesPerBar; };
    const double leftSeconds = (startFrame - barGap * framesPerBar / pitch()) / rate;
    const double right = area - 1; // the clip of the bar area
    for (qint64 k = qint64(std::floor(leftSeconds / out.step)); xOf(k * out.step) < area; ++k) {
        const double seconds = k * out.step;
        const int X = toPixel(xOf(seconds));
        QString label = rulerLabel(seconds, duration, out.decimals);
        if (X + 5 < 0 || X + 5 + fm.horizontalAdvance(label) > right)
            label.clear();
        out.ticks.append({X, seconds, label});
    }
    return out;
}

QRect MainWaveform::playheadRect() const
{
    if (!hasView())
        return QRect();
    const QSize s = bestIconSize(playheadImage, 1);
    const int x = toPixel((playheadFrame - startFrame) * pitch() / framesPerBar + barGap) - s.width() / 2;
    return QRect(QPoint(x, kPlayheadTop), s);
}

void MainWaveform::updateWaveform(qlonglong, qlonglong)
{
    invalidate();
}

void MainWaveform::invalidate()
{
    pictureStale = true;
    update();
}

void MainWaveform::updatePlayhead(const QRect &before)
{
    // The line is drawn from the image's centre; a column each side holds its antialiasing.
    for (const QRect &r : {before, playheadRect()})
        if (!r.isEmpty())
            update(QRect(r.x() - 1, 0, r.width() + 2, height()));
}

void MainWaveform::scrollTimeline()
{
    if (!movePlayheadTo(scrollX, true))
        scrollTimer->stop();
}

bool MainWaveform::movePlayheadTo(int x, bool dragged, bool retried)
{
    const qint64 f = qint64(std::trunc((x - barGap) * framesPerBar / pitch() + startFrame));
    if (f < 0 || f > totalFrames())
        return false;
    // The retry takes the frame as it is: with a gap above 0, or a receiver that did not
    // scroll, the edge of the bar area may still lie outside the view.
    if (!retried) {
        if (f < startFrame) {
            emit playheadOutOfView(f);
            movePlayheadTo(0, dragged, true);
            return true;
        }
        const qint64 end = qint64(std::trunc(visibleBarCount() * framesPerBar + startFrame));
        if (f > end) {
            emit playheadOutOfView(f - (end - startFrame));
            movePlayheadTo(width() - kScaleWidth - 1, dragged, true);
            return true;
        }
    }
    const QRect before = playheadRect();
    playheadFrame = f;
    updatePlayhead(before);
    if (dragged)
        emit playheadDragged(f);
    else
        emit playheadClicked(f);
    return true;
}

void MainWaveform::paintEvent(QPaintEvent *event)
{
    if (size().isEmpty())
        return;
    QPainter p(this);
    const qreal dpr = p.device()->devicePixelRatioF();
    if (pictureStale || picture.size() != size() * dpr || picture.devicePixelRatioF() != dpr)
        paintPicture(dpr);
    for (const QRect &r : event->region())
        p.drawImage(r.topLeft(), picture, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    if (!hasView())
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(QRect(0, 0, width() - kScaleWidth - 1, height()));
    paintPlayhead(p);
}

void MainWaveform::paintPicture(qreal dpr)
{
    // An opaque picture is copied to the screen rather than blended.
    const QImage::Format format =
        backgroundColour.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    if (picture.size() != size() * dpr || picture.format() != format)
        picture = QImage(size() * dpr, format);
    picture.setDevicePixelRatio(dpr);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), backgroundColour);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintGrid(p);
    if (hasView())
        paintOutline(p, dpr);
    pictureStale = false;
    // A worker that gave up for want of memory answers nothing more.
    if (hasView() && !outline.complete && !waveform->hasFailed())
        peakRetry->start();
    else
        peakRetry->stop();
}

void MainWaveform::paintGrid(QPainter &p) const
{
    const int W = width(), H = height();
    const int scaleX = W - kScaleWidth;
    const int cy = (H - kRulerHeight) / 2 + kRulerHeight;
    const bool view = hasView();
    p.save();
    p.setPen(kGrey);
    // The line along the bottom edge in the last row, where it shows whole.
    for (int y : {kRulerHeight, cy, H - 1})
        p.drawLine(QPointF(0, crisp(y)), QPointF(W, crisp(y)));
    p.drawLine(QPointF(crisp(scaleX), 0), QPointF(crisp(scaleX), H));

    p.setPen(kLight);
    p.setFont(scaleFont);
    p.drawText(QPointF(W - 32, 61), QStringLiteral("dB"));
    const QVector<LevelMark> marks = levelMarks();
    for (const LevelMark &m : marks) {
        if (!m.labelled)
            continue;
        p.drawLine(QPointF(scaleX, crisp(m.y)), QPointF(scaleX + 8, crisp(m.y)));
        p.drawText(QPointF(W - 32, std::trunc(m.y + 4)), m.label);
    }

    p.setClipRect(QRect(0, 0, scaleX - 1, H));
    if (view) {
        p.setPen(QPen(kDark, 1, Qt::DashLine));
        for (const LevelMark &m : marks)
            p.drawLine(QPointF(0, crisp(m.y)), QPointF(scaleX, crisp(m.y)));
    }

    const Ruler r = ruler();
    p.setFont(rulerFont);
    for (const RulerTick &t : r.ticks) {
        if (view) {
            p.setPen(kDark);
            p.drawLine(QPointF(crisp(t.x), kRulerHeight), QPointF(crisp(t.x), H));
        }
        p.setPen(kLight);
        p.drawLine(QPointF(crisp(t.x), 10), QPointF(crisp(t.x), kRulerHeight));
        for (int k = 1; k <= 4; ++k) {
            const double x = crisp(toPixel(r.spacing / 5 * k + t.x));
            p.drawLine(QPointF(x, 33), QPointF(x, kRulerHeight));
        }
        if (!t.label.isEmpty())
            p.drawText(QPointF(t.x + 5, 20), t.label);
    }
    p.restore();
}

void MainWaveform::paintOutline(QPainter &p, qreal dpr)
{
    const int bars = visibleBarCount();
    // The first bar starts on a whole bar, left of the view when the start lies inside one.
    const qint64 s0 = qint64(std::trunc(startFrame / framesPerBar) * framesPerBar);
    const qint64 length = qint64(bars * framesPerBar);
    // Asked before the peaks are read: a chunk that the worker finishes in between would
    // count as drawn while its bars are still zeros, and a complete outline is kept.
    const bool complete = !waveform->hasFailed() && waveform->isComplete(s0, length, quint32(bars));
    peaks.clear();
    waveform->getPeaks(s0, length, quint32(bars), peaks);
    const int x0 = int(barGap + (s0 - startFrame) * pitch() / qint64(framesPerBar));
    // Near the file's end fewer bars than asked for have peaks.
    const int n = qMin(bars, int(peaks.size()));
    const int lastX = x0 + (n - 1) * pitch();
    const int right = width() - kScaleWidth - 1;
    const QRect clip(0, kRulerHeight, right, height());
    OutlineLayer &o = outline;

    // Columns [keepFrom, keepTo) of the kept outline, moved by dx, are what this view
    // draws there: at whole frames per bar both views cut the file into the same blocks.
    int keepFrom = 0, keepTo = 0, dx = 0;
    if (o.complete && o.image.size() == size() * dpr && o.image.devicePixelRatioF() == dpr &&
        dpr == std::trunc(dpr) && o.framesPerBar == framesPerBar &&
        framesPerBar == std::trunc(framesPerBar) && o.barWidth == barWidth && o.barGap == barGap &&
        o.colour == waveformColour) {
        const qint64 moved = (s0 - o.firstFrame) / qint64(framesPerBar) * pitch();
        const qint64 shift = x0 - o.firstX - moved;
        if (qAbs(shift) < right) {
            dx = int(shift);
            keepFrom = std::max({0, dx, o.firstX + dx, x0}) + kSeam;
            keepTo = std::min({right, right + dx, o.lastX + dx, lastX}) - kSeam;
        }
    }
    if (keepFrom < keepTo && dx == 0 && o.firstX == x0 && o.lastX == lastX) {
        // The same view: nothing to draw.
    } else if (keepFrom < keepTo) {
        shiftOutline(dx, dpr, keepFrom, keepTo);
        uchar *bits = o.image.bits();
        drawStrip(bits, QRect(QPoint(0, 0), QPoint(keepFrom - 1, height())) & clip, x0, n);
        drawStrip(bits, QRect(QPoint(keepTo, 0), QPoint(width(), height())) & clip, x0, n);
    } else {
        if (o.image.size() != size() * dpr)
            o.image = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        o.image.setDevicePixelRatio(dpr);
        o.image.fill(Qt::transparent);
        // The antialiased lines cost by the pixel; strips side by side share the work and
        // meet exactly, as at a kept outline's edges. The calling thread draws strips too,
        // so busy workers only bring back the time of one painter; isolated, it takes on
        // no other work (the units' bands) while it waits.
        uchar *bits = o.image.bits();
        const int strips = qBound(1, right / kStripWidth, 4);
        tbb::this_task_arena::isolate([&] {
            parallelFor(
                0, strips,
                [&](int k) {
                    const QRect strip(QPoint(right * k / strips, kRulerHeight),
                                      QPoint(right * (k + 1) / strips - 1, height()));
                    drawStrip(bits, strip, x0, n);
                },
                tbb::simple_partitioner());
        });
    }
    o.complete = complete;
    o.framesPerBar = framesPerBar;
    o.barWidth = barWidth;
    o.barGap = barGap;
    o.colour = waveformColour;
    o.firstFrame = s0;
    o.firstX = x0;
    o.lastX = lastX;
    p.drawImage(0, 0, o.image);
}

void MainWaveform::drawStrip(uchar *bits, const QRect &strip, int x0, int n) const
{
    if (strip.isEmpty())
        return;
    const QImage &layer = outline.image;
    QImage target(bits, layer.width(), layer.height(), layer.bytesPerLine(), layer.format());
    target.setDevicePixelRatio(layer.devicePixelRatioF());
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(strip);
    p.setPen(waveformColour);
    // Bars from beyond the strip bring the lines that cross into it.
    const int first = qMax(0, int(std::floor(double(strip.left() - x0) / pitch())) - kSeam);
    const int last = qMin(n - 1, int(std::ceil(double(strip.right() - x0) / pitch())) + kSeam);
    const int H = height();
    const int cy = (H - kRulerHeight) / 2 + kRulerHeight;
    const int hh = (H - kRulerHeight) / 2;
    std::vector<QPointF> run;
    run.reserve(size_t(2 * qMax(0, last - first + 1)));
    auto flush = [&] {
        if (run.size() > 1)
            p.drawPolyline(run.data(), int(run.size()));
        run.clear();
    };
    // A pen wider than a device pixel (any pen at 2x) strokes a polyline into one polygon
    // whose fill costs about the square of its points: a view of loud audio took seconds.
    // Such a pen draws runs of a few bars instead, cut at the same bars of the file in
    // every strip and view. A thinner pen draws a polyline of any length in one pass, and
    // there the cuts' overlapping ends would show as brighter dots.
    const int runBars = p.pen().widthF() * target.devicePixelRatioF() > 1 ? kRunBars : 0;
    const qint64 firstBar = qint64(std::trunc(startFrame / framesPerBar));
    for (int i = first; i <= last; ++i) {
        const int x = x0 + i * pitch();
        const Peak &peak = peaks[size_t(i)];
        const bool up = peak.maxPositive > 1e-9f;
        const bool down = peak.maxNegativeMagnitude > 1e-9f;
        if (!up && !down) {
            flush(); // silence breaks the outline
            continue;
        }
        const QPointF top(x, cy - hh * levelHeight(peak.maxPositive));
        const QPointF bottom(x, cy + hh * levelHeight(peak.maxNegativeMagnitude));
        // A run ends halfway along the line into its next bar, where the next one starts:
        // their square caps overlap inside that straight line, where a join would have
        // moved the outline.
        if (runBars && !run.empty() && (firstBar + i) % runBars == 0) {
            const QPointF half = (run.back() + (up ? top : bottom)) / 2;
            run.push_back(half);
            flush();
            run.push_back(half);
        }
        if (up)
            run.push_back(top);
        if (down)
            run.push_back(bottom);
    }
    flush();
}

void MainWaveform::shiftOutline(int dx, qreal dpr, int keepFrom, int keepTo)
{
    QImage &img = outline.image;
    const int w = img.width();
    const int d = int(dx * dpr);
    const int from = qBound(0, int(keepFrom * dpr), w), to = qBound(from, int(keepTo * dpr), w);
    for (int y = int(kRulerHeight * dpr); y < img.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(img.scanLine(y));
        if (d > 0)
            std::memmove(row + d, row, size_t(w - d) * sizeof(quint32));
        else if (d < 0)
            std::memmove(row, row - d, size_t(w + d) * sizeof(quint32));
        std::fill(row, row + from, 0u);
        std::fill(row + to, row + w, 0u);
    }
}

void MainWaveform::paintPlayhead(QPainter &p) const
{
    const QRect r = playheadRect();
    paintSkinIcon(p, interactive ? playheadImage : playheadDisabledImage, r);
    p.setPen(interactive ? QColor(Qt::white) : QColor(Qt::lightGray));
    const double x = r.x() + r.width() / 2.0;
    p.drawLine(QPointF(x, r.y() + r.height() - 1), QPointF(x, height()));
}

void MainWaveform::mousePressEvent(QMouseEvent *event)
{
    const QRect ph = playheadRect();
    if (event->button() != Qt::LeftButton || !interactive || ph.isEmpty())
        return;
    const QPoint pos = event->pos();
    const bool inBand = pos.x() >= 0 && pos.x() <= width() - kScaleWidth && pos.y() >= 0 &&
                        pos.y() <= ph.bottom();
    if (!inBand && !ph.contains(pos))
        return;
    dragging = true;
    pressX = pos.x();
    movePlayheadTo(pos.x(), false);
}

void MainWaveform::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging)
        return;
    const int x = event->pos().x();
    if (pressX != -5 && qAbs(x - pressX) <= 3)
        return;
    pressX = -5;
    movePlayheadTo(x, true);
    if (x >= 0 && x <= width() - kScaleWidth) {
        scrollTimer->stop();
    } else {
        scrollX = x;
        scrollTimer->start();
    }
}

void MainWaveform::mouseReleaseEvent(QMouseEvent *event)
{
    if (dragging) {
        dragging = false;
        movePlayheadTo(event->pos().x(), false);
        emit playheadStopDraging();
    }
    scrollTimer->stop();
}

void MainWaveform::wheelEvent(QWheelEvent *event)
{
    event->ignore();
    const QPointF pos = event->position();
    if (pos.x() > width() - kScaleWidth || pos.y() <= kRulerHeight)
        return;
    int n;
    if (event->source() == Qt::MouseEventSynthesizedBySystem) {
        n = event->pixelDelta().y();
    } else {
        const int degY = qRound(event->angleDelta().y() * 0.125);
        const int degX = qRound(event->angleDelta().x() * 0.125);
        if (degY == 0 && degX == 0)
            return;
        n = degY / 15;
    }
    emit zoomInOut(n);
}

void MainWaveform::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit waveformSizeChanged();
}
