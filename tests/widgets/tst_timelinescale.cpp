// ctest: SCALES 1 2
// ctest: PROPERTIES TIMEOUT 300
#include "common/testmedia.h"
#include "common/testskin.h"
#include "common/widgettest.h"
#include "engine/audioprocessor.h"
#include "widgets/mainwaveform.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace WidgetTest;

// The timeline's dB scale and time ruler as the main window shows them: 1 px bars without
// gaps on the dark background, over real files.
namespace {

const QColor kBack(20, 20, 20);

// Ink of the scale's and the ruler's light labels on the dark background.
bool inked(const QColor &c)
{
    return c.lightness() > 90;
}

QString sine(int seconds, int rate)
{
    return TestMedia::make(QStringLiteral("sine-%1s-%2.wav").arg(seconds).arg(rate), QStringLiteral("sox"),
                           {QStringLiteral("-D"), QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate),
                            QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                            QStringLiteral("{out}"), QStringLiteral("synth"), QString::number(seconds),
                            QStringLiteral("sine"), QStringLiteral("441"), QStringLiteral("vol"),
                            QStringLiteral("0.3")});
}

// A ruler label read back as seconds ("12.5s", "01:30.25", "01:00:00"); -1 when it is
// none of these.
double labelSeconds(const QString &label)
{
    static const QRegularExpression shortForm(QStringLiteral("^(\\d+(?:\\.\\d+)?)s$"));
    static const QRegularExpression clock(QStringLiteral("^(?:(\\d\\d):)?(\\d\\d):(\\d\\d)(\\.\\d+)?$"));
    QRegularExpressionMatch m = shortForm.match(label);
    if (m.hasMatch())
        return m.captured(1).toDouble();
    m = clock.match(label);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt() +
           (m.captured(4).isEmpty() ? 0 : (QStringLiteral("0") + m.captured(4)).toDouble());
}

// Round steps between ticks: 1, 2 and 5 times a power of ten seconds from the
// millisecond to 20 s; 1, 2, 5, 10 and 20 minutes; 1, 2 and 5 times a power of ten hours.
bool roundStep(double step)
{
    auto oneTwoFive = [](double v) {
        const double mantissa = v / std::pow(10, std::floor(std::log10(v) + 1e-9));
        for (double m : {1.0, 2.0, 5.0})
            if (std::fabs(mantissa - m) < 1e-6)
                return true;
        return false;
    };
    if (step >= 0.001 - 1e-12 && step <= 20 + 1e-9)
        return oneTwoFive(step);
    for (double minutes : {1, 2, 5, 10, 20})
        if (std::fabs(step - 60 * minutes) < 1e-6)
            return true;
    return step >= 3600 && oneTwoFive(step / 3600);
}

} // namespace

class TestTimelineScale : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void levelLabelsKeepAFontHeightApartSymmetricAboutTheCentre_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QStringList>("labels");
        QTest::addRow("800 px labels all eight") << 800 << QStringList{"-3", "-6", "-12", "-18", "-18", "-12", "-6", "-3"};
        QTest::addRow("600 px drops the pair at -3, close to the caption")
            << 600 << QStringList{"-6", "-12", "-18", "-18", "-12", "-6"};
        QTest::addRow("400 px drops the pair at -3") << 400 << QStringList{"-6", "-12", "-18", "-18", "-12", "-6"};
        QTest::addRow("300 px keeps -12 and -18") << 300 << QStringList{"-12", "-18", "-18", "-12"};
        QTest::addRow("240 px keeps -12 and -18") << 240 << QStringList{"-12", "-18", "-18", "-12"};
        QTest::addRow("160 px keeps the pair at -18") << 160 << QStringList{"-18", "-18"};
        QTest::addRow("120 px has no room beside the caption") << 120 << QStringList{};
    }

    void levelLabelsKeepAFontHeightApartSymmetricAboutTheCentre()
    {
        QFETCH(int, height);
        QFETCH(QStringList, labels);
        MainWaveform w;
        w.setColors(QColor(255, 203, 102), kBack);
        w.resize(400, height);
        w.show();
        const QVector<MainWaveform::LevelMark> marks = w.levelMarks();
        QStringList seen;
        QVector<double> ys;
        for (const MainWaveform::LevelMark &m : marks)
            if (m.labelled) {
                seen << m.label;
                ys << m.y;
            }
        QCOMPARE(seen, labels);
        QFont scaleFont(QStringLiteral("PT Mono"));
        scaleFont.setPointSize(12);
        const double fontHeight = QFontMetricsF(scaleFont).height();
        for (int i = 1; i < ys.size(); ++i)
            QVERIFY2(ys[i] - ys[i - 1] >= fontHeight, qPrintable(QStringLiteral("%1 to %2").arg(ys[i - 1]).arg(ys[i])));
        for (int i = 0; i < 8; ++i)
            QCOMPARE(marks[i].labelled, marks[7 - i].labelled);

        // As painted: the caption and each label are runs of inked rows in the label
        // column (in device pixels), apart from each other; each labelled mark has its
        // tick, the others none.
        const QImage img = grab(&w);
        const int W = w.width(), r = ratio(&w);
        QVector<QPair<int, int>> runs;
        const int cy = (height - MainWaveform::kRulerHeight) / 2 + MainWaveform::kRulerHeight;
        for (int y = 0; y < height * r; ++y) {
            // Not the grid's lines across the scale, each one row of widget pixels.
            const int row = y / r;
            if (row == MainWaveform::kRulerHeight || row == cy || row == height - 1)
                continue;
            bool ink = false;
            for (int x = (W - 32) * r; x < W * r && !ink; ++x)
                ink = inked(img.pixelColor(x, y));
            if (ink && (runs.isEmpty() || runs.last().second != y - 1))
                runs.append({y, y});
            else if (ink)
                runs.last().second = y;
        }
        QCOMPARE(runs.size(), 1 + labels.size());
        for (int i = 1; i < runs.size(); ++i)
            QVERIFY2(runs[i].first > runs[i - 1].second + 1, "two labels touch");
        for (const MainWaveform::LevelMark &m : marks)
            QCOMPARE(inked(img.pixelColor((W - 43) * r, int(m.y * r))), m.labelled);
    }

    // The grid's 1 px lines cover whole pixels in their full colour at 1x and 2x, not two
    // rows at half strength: the ruler's and the centre's lines, the line along the bottom
    // edge, the dB scale's edge and a major tick. Without a view nothing else is drawn
    // beside them.
    void gridLinesCoverWholePixels()
    {
        MainWaveform w;
        w.setColors(QColor(255, 203, 102), kBack);
        w.resize(400, 240);
        w.show();
        const QImage img = grab(&w);
        const int r = ratio(&w);
        const QColor grey(132, 132, 132), light(200, 200, 200);
        const int cy = (240 - MainWaveform::kRulerHeight) / 2 + MainWaveform::kRulerHeight;
        struct Line {
            bool horizontal;
            int at;    // the row or column, in widget pixels
            int along; // where it is probed along the line
            QColor colour;
        };
        const Line lines[] = {{true, MainWaveform::kRulerHeight, 300, grey},
                              {true, cy, 300, grey},
                              {true, 239, 300, grey},
                              {false, 400 - MainWaveform::kScaleWidth, 100, grey},
                              {false, 80, 20, light}};
        for (const Line &l : lines) {
            // Device pixels across the line, from the one before it to the one after.
            for (int d = l.at * r - 1; d <= (l.at + 1) * r; ++d) {
                if (d >= (l.horizontal ? img.height() : img.width()))
                    continue;
                const QPoint at = l.horizontal ? QPoint(l.along * r, d) : QPoint(d, l.along * r);
                const bool inside = d >= l.at * r && d < (l.at + 1) * r;
                QVERIFY2(img.pixelColor(at) == (inside ? l.colour : kBack),
                         qPrintable(QStringLiteral("%1 %2: %3 at device %4")
                                        .arg(l.horizontal ? "row" : "column")
                                        .arg(l.at)
                                        .arg(describe(img.pixelColor(at)))
                                        .arg(d)));
            }
        }
    }

    void rulerTicksAreRoundAndLabelsWhole_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("framesPerBar"); // 0: the whole file in view
        QTest::addColumn<double>("startShare");   // of the file, where the view starts
        QTest::addColumn<int>("barGap");
        QTest::addRow("30 s in full") << 30 << 48000 << 0.0 << 0.0 << 0;
        QTest::addRow("two minutes in full") << 120 << 48000 << 0.0 << 0.0 << 0;
        QTest::addRow("over an hour in full") << 3700 << 1000 << 0.0 << 0.0 << 0;
        QTest::addRow("30 s at one frame per bar") << 30 << 48000 << 1.0 << 0.33 << 0;
        QTest::addRow("two minutes at one frame per bar, 44.1 kHz") << 120 << 44100 << 1.0 << 0.41 << 0;
        QTest::addRow("over an hour at one frame per bar") << 3700 << 1000 << 1.0 << 0.52 << 0;
        QTest::addRow("two minutes zoomed in part way") << 120 << 48000 << 377.0 << 0.23 << 0;
        QTest::addRow("two minutes with gaps between the bars") << 120 << 48000 << 1000.0 << 0.61 << 2;
        QTest::addRow("over an hour zoomed in part way") << 3700 << 1000 << 13.0 << 0.77 << 0;
    }

    // The ticks lie on whole multiples of a round step where their times are, and every
    // label shown is whole: inside the bar area, clear of the next tick.
    void rulerTicksAreRoundAndLabelsWhole()
    {
        QFETCH(int, seconds);
        QFETCH(int, rate);
        QFETCH(double, framesPerBar);
        QFETCH(double, startShare);
        QFETCH(int, barGap);
        const QString path = sine(seconds, rate);
        QVERIFY(!path.isEmpty());
        auto processor = std::make_unique<AudioProcessor>();
        QVERIFY(processor->openSource(path, true, false) && processor->buildGraph(false, true, false, false) &&
                processor->pause());
        double duration = 0;
        const qint64 frames = processor->duration(&duration);
        auto w = std::make_unique<MainWaveform>();
        w->setColors(QColor(255, 203, 102), kBack);
        w->setBarGeometry(1, barGap);
        w->resize(1280, 240);
        w->show();
        w->setSources(processor.get());
        const double fpb = framesPerBar > 0 ? framesPerBar : double(frames / w->visibleBarCount());
        const qint64 start = w->setView(qint64(frames * startShare), fpb);
        const MainWaveform::Ruler r = w->ruler();
        const int area = w->width() - MainWaveform::kScaleWidth;
        const int pitch = 1 + barGap;

        QVERIFY2(roundStep(r.step), qPrintable(QString::number(r.step, 'g', 12)));
        QVERIFY2(r.spacing >= 80, qPrintable(QString::number(r.spacing)));
        QFont rulerFont(QStringLiteral("PT Mono"));
        rulerFont.setPointSize(10);
        const QFontMetricsF fm(rulerFont);
        QVector<QRect> boxes;
        int shown = 0;
        for (int i = 0; i < r.ticks.size(); ++i) {
            const MainWaveform::RulerTick &t = r.ticks[i];
            const double k = t.seconds / r.step;
            QVERIFY2(std::fabs(k - std::round(k)) < 1e-6, qPrintable(QString::number(t.seconds, 'g', 12)));
            if (i > 0)
                QVERIFY(std::fabs(t.seconds - r.ticks[i - 1].seconds - r.step) < 1e-6);
            const double x = barGap + (t.seconds * rate - start) * pitch / fpb;
            QVERIFY2(std::fabs(t.x - x) < 1, qPrintable(QStringLiteral("tick at %1, its time at %2").arg(t.x).arg(x)));
            if (t.label.isEmpty())
                continue;
            ++shown;
            const double read = labelSeconds(t.label);
            QVERIFY2(std::fabs(read - t.seconds) < 0.5 * std::pow(10, -r.decimals),
                     qPrintable(QStringLiteral("%1 for %2 s").arg(t.label).arg(t.seconds)));
            const double right = t.x + 5 + fm.horizontalAdvance(t.label);
            QVERIFY2(t.x + 5 >= 0 && right <= area - 1, qPrintable(t.label + QStringLiteral(" cut at an edge")));
            if (i + 1 < r.ticks.size())
                QVERIFY2(right < r.ticks[i + 1].x, qPrintable(t.label + QStringLiteral(" runs into the next tick")));
            boxes.append(QRect(QPoint(t.x + 4, 8), QPoint(int(std::ceil(right)) + 1, 26)));
        }
        QVERIFY2(shown >= 4, qPrintable(QString::number(shown)));

        // As painted: in the labels' rows every inked pixel between the tick lines belongs
        // to a label shown whole.
        const QImage img = grab(w.get());
        for (int y = 11; y <= 24; ++y)
            for (int x = 0; x < area - 1; ++x) {
                bool tickLine = false;
                for (const MainWaveform::RulerTick &t : r.ticks)
                    tickLine |= std::abs(x - t.x) <= 1;
                if (tickLine || !inked(probe(img, QPoint(x, y))))
                    continue;
                bool inBox = false;
                for (const QRect &b : boxes)
                    inBox |= b.contains(x, y);
                QVERIFY2(inBox, qPrintable(QStringLiteral("ink at (%1, %2) outside the labels").arg(x).arg(y)));
            }
        w->setSources(nullptr); // before the processor it reads
    }
};

QTEST_MAIN(TestTimelineScale)
#include "tst_timelinescale.moc"
