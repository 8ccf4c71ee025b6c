/*
 * Sizes and places LEDs from the channel count and widget height, picks each LED's colour from its
 * row's share of the row count, and paints a column per channel from the bottom up until the next
 * row would start above the top.
 */
#include "widgets/fancydiscretelevelview.h"

#include "widgets/skinicon.h"

#include <QPainter>

#include <algorithm>

FancyDiscreteLevelView::FancyDiscreteLevelView(QWidget *parent) : QWidget(parent)
{
    // The order follows the Led enum, so int(led) indexes images and the pixmaps painted from
    // them.
    const char *names[] = {"black", "green", "yellow", "red", "disabled"};
    for (int i = 0; i < 5; ++i)
        addSkinImage(images[i], QStringLiteral(":/main/led-%1.png").arg(QLatin1String(names[i])));
}

void FancyDiscreteLevelView::setLevels(std::vector<float> levels)
{
    for (float &l : levels)
        l = std::min(l, 100.0f);
    m_levels = std::move(levels);
    update();
}

QSize FancyDiscreteLevelView::ledSize(int channels)
{
    // Two channels give 10x4 LEDs with a gap of 4 and pitch 8, so columns sit at offsets 0 and 14
    // and end at 24.
    return QSize(20 / channels, 4);
}

int FancyDiscreteLevelView::gap(int channels)
{
    return std::max(1, 8 / channels);
}

int FancyDiscreteLevelView::pitch(int channels)
{
    return channels <= 2 ? 8 : channels <= 4 ? 4 : channels <= 6 ? 2 : 1;
}

int FancyDiscreteLevelView::rowCount(int channels) const
{
    const int p = pitch(channels);
    // Rows by ceiling division: height 100 with pitch 8 gives 13.
    int rows = (height() + p - 1) / p;
    const int over = rows * p - height();
    // A last row that overshoots the height by no more than the gap is dropped: 13*8 is 104, 4
    // over with gap 4, so 12 rows.
    if (over > 0 && over <= gap(channels))
        --rows;
    return rows;
}

QRect FancyDiscreteLevelView::ledRect(int channels, int column, int row) const
{
    const QSize led = ledSize(channels);
    // Top edge of the LED, counted up from the bottom: height 100, gap 4, row 0 gives y 96 and the
    // LED fills 96 to 100.
    const int y = height() - gap(channels) - row * pitch(channels);
    if (y < 0)
        return QRect();
    const int x = (width() - 24) / 2 + (led.width() + gap(channels)) * column;
    return QRect(QPoint(x, y), led);
}

FancyDiscreteLevelView::Led FancyDiscreteLevelView::ledFor(float level, int row, int rows)
{
    // With 12 rows, row 8 has f 0.67 and lights green above level 66.7; row 9 has f 0.75 and is
    // yellow. Rows at or above rowCount have f of 1 or more and, with levels capped at 100, stay
    // black.
    const double f = double(row) / rows;
    if (level <= f * 100)
        return Led::Black;
    return f < 0.7 ? Led::Green : f < 0.87 ? Led::Yellow : Led::Red;
}

void FancyDiscreteLevelView::paintEvent(QPaintEvent *)
{
    if (m_levels.empty())
        return;
    const int n = int(m_levels.size());
    const int rows = rowCount(n);
    // The device pixel ratio is rounded to pick a whole-number image scale.
    const int ratio = qRound(devicePixelRatioF());
    // Each LED is stretched into its rectangle: with many channels the rectangles are
    // narrower than the image's aspect, which QIcon::paint would shrink to slivers.
    QPixmap pixmaps[5];
    for (int i = 0; i < 5; ++i)
        pixmaps[i] = skinPixmap(images[i], ratio);
    QPainter p(this);
    for (int column = 0; column < n; ++column) {
        // Painting ends at the first row whose rectangle starts above the top, which can be past
        // rowCount.
        for (int row = 0;; ++row) {
            const QRect r = ledRect(n, column, row);
            if (r.isNull())
                break;
            const Led led = isEnabled() ? ledFor(m_levels[column], row, rows) : Led::Disabled;
            p.drawPixmap(r, pixmaps[int(led)]);
        }
    }
}
