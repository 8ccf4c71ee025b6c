#pragma once

#include <QIcon>
#include <QRect>
#include <QWidget>

#include <vector>

// The LED-column level meter of the output level strip: one column per channel, lit from
// the bottom up to the channel's level (0 to 100), green to 70 % of the rows, yellow to
// 87 %, red above. Columns are centred in a 24 px band.
class FancyDiscreteLevelView : public QWidget
{
    Q_OBJECT

public:
    enum class Led { Black, Green, Yellow, Red, Disabled };

    explicit FancyDiscreteLevelView(QWidget *parent = nullptr);

    // One level per channel; values above 100 become 100. The column count follows.
    void setLevels(std::vector<float> levels);
    const std::vector<float> &levels() const { return m_levels; }

    // Geometry for `channels` columns in 1x widget pixels. Rows count from the bottom.
    static QSize ledSize(int channels);
    static int gap(int channels);
    static int pitch(int channels);
    int rowCount(int channels) const;
    // The LED of column `column`, row `row`; an empty rectangle for a row above the top.
    QRect ledRect(int channels, int column, int row) const;
    // The LED row `row` of a channel at `level` shows (enabled widget).
    static Led ledFor(float level, int row, int rows);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<float> m_levels;
    QIcon images[5];
};
