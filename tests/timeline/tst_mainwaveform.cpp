// ctest: PROPERTIES TIMEOUT 300
#include "common/testskin.h"
#include "common/widgettest.h"
#include "timeline/mainwaveform.h"

#include <QSignalSpy>
#include <QtTest>

using namespace WidgetTest;

namespace {

// The colours handed to setColors; kWave also fixes warmth's scale, where its red minus blue of
// 153 counts as 1. kDark is a grey the bars area shows only once there is a view.
const QColor kWave(255, 203, 102);
const QColor kBack(20, 20, 20);
const QColor kDark(49, 49, 49);

// How much of the waveform colour a pixel holds. Only the outline is warm: the grid, the
// labels and the playhead line are grey or white, so they never count.
double warmth(const QColor &c)
{
    // Red minus blue, relative to the waveform colour's. A grey or white pixel gives 0; (200, 150,
    // 120) gives 80 / 153, about 0.52, so outlineTop takes it.
    return double(c.red() - c.blue()) / (kWave.red() - kWave.blue());
}

// Topmost row of column x that the outline covers by a third or more; -1 when none.
int outlineTop(const QImage &img, int x)
{
    // The image's height divided by its device pixel ratio gives the widget's logical rows. The
    // scan starts below the ruler, so ruler labels are never taken for the outline.
    const int h = int(img.height() / img.devicePixelRatio());
    for (int y = MainWaveform::kRulerHeight; y < h; ++y)
        if (warmth(probe(img, QPoint(x, y))) >= 0.3)
            return y;
    return -1;
}

// Counts the pixels that near() accepts. Both edges of the area count, since QRect's right() and
// bottom() are inclusive.
int countNear(const QImage &img, const QRect &area, const QColor &colour, int tolerance)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += near(probe(img, QPoint(x, y)), colour, tolerance);
    return n;
}

// Pixels that are not background in the ruler between its major ticks, where only the
// labels are drawn (ticks 80 px apart without a view; labels start 5 px after a tick).
int labelPixels(const QImage &img, MainWaveform &w)
{
    // For each tick, rows 11 to 25 and columns from tick + 3 up to tick + 77. The columns stop
    // short of the dB scale. For a tick at 80 on an 800 px widget, that is x 83 to 156.
    int n = 0;
    for (const MainWaveform::RulerTick &t : w.ruler().ticks)
        for (int y = 11; y <= 25; ++y)
            for (int x = qMax(0, t.x + 3); x < qMin(t.x + 77, w.width() - MainWaveform::kScaleWidth - 2); ++x)
                n += !near(probe(img, QPoint(x, y)), kBack, 6);
    return n;
}

} // namespace

class TestMainWaveform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void onlyTheGridWithoutAView_data()
    {
        QTest::addColumn<double>("framesPerBar");
        QTest::addRow("before any source") << 0.0;
        QTest::addRow("before any source, with a zoom set") << 100.0;
    }

    void onlyTheGridWithoutAView()
    {
        QFETCH(double, framesPerBar);
        // Held false, so each comparison below reads as present only with a view. With no view,
        // the playhead rect is empty and there is no white, dark grey, label, outline or tick
        // text.
        const bool view = false;
        MainWaveform w;
        w.setColors(kWave, kBack);
        w.resize(800, 200);
        w.show();
        w.setView(0, framesPerBar);
        w.setPlayhead(2000);
        const QImage img = grab(&w);
        // From y 41 below the ruler to y 198, and from x 0 to 750, which leaves out the dB scale
        // on the right.
        const QRect bars(0, 41, 800 - 49, 200 - 42);
        QCOMPARE(w.playheadRect().isEmpty(), !view);
        QCOMPARE(countNear(img, bars, Qt::white, 2) > 0, view);
        QCOMPARE(countNear(img, bars, kDark, 6) > 0, view);
        QCOMPARE(labelPixels(img, w) > 0, view);
        QCOMPARE(outlineTop(img, 400) >= 0, view);
        for (const MainWaveform::RulerTick &t : w.ruler().ticks)
            QCOMPARE(t.label.isEmpty(), !view);
        // The grid itself: the ruler's and the centre's lines and the dB scale's edge.
        QVERIFY(!near(probe(img, QPoint(300, 40)), kBack, 20));
        QVERIFY(!near(probe(img, QPoint(300, 120)), kBack, 20));
        QVERIFY(!near(probe(img, QPoint(753, 150)), kBack, 20));
    }

    void levelMarksDropLabelsTooCloseToTheOneAbove_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QStringList>("labels");
        QTest::addRow("a tall view labels all eight")
            << 600 << QStringList{"-3", "-6", "-12", "-18", "-18", "-12", "-6", "-3"};
        QTest::addRow("300 px drops the two above -12, which crowd the dB caption")
            << 300 << QStringList{"-12", "-18", "-18", "-12", "-6", "-3"};
        QTest::addRow("a short view keeps two") << 120 << QStringList{"-18", "-6"};
    }

    void levelMarksDropLabelsTooCloseToTheOneAbove()
    {
        QFETCH(int, height);
        QFETCH(QStringList, labels);
        QStringList seen;
        // levelMarks needs only a height, so no widget is built. Only labelled marks are
        // collected, top to bottom.
        for (const MainWaveform::LevelMark &m : MainWaveform::levelMarks(height))
            if (m.labelled)
                seen << m.label;
        QCOMPARE(seen, labels);
    }

    void wheelOverTheBarsAsksToZoom_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<QPoint>("pixels");
        QTest::addColumn<int>("source");
        QTest::addColumn<QVariantList>("zooms");
        // Kept as ints because the data column is int; the test casts them back to
        // Qt::MouseEventSource when it sends the wheel event.
        const int synth = int(Qt::MouseEventSynthesizedBySystem), plain = int(Qt::MouseEventNotSynthesized);
        QTest::addRow("a notch up over the bars zooms in")
            << QPoint(300, 120) << QPoint(0, 120) << QPoint() << plain << QVariantList{1.0};
        QTest::addRow("a notch down over the bars zooms out")
            << QPoint(300, 120) << QPoint(0, -120) << QPoint() << plain << QVariantList{-1.0};
        // 100 eighths of a degree still emit once, with 0. The "no turn" row below emits nothing
        // at all.
        QTest::addRow("a partial notch rounds towards 0")
            << QPoint(300, 120) << QPoint(0, 100) << QPoint() << plain << QVariantList{0.0};
        // A system-synthesized event is counted by its 7 pixels, not by its angle. The angle, 56,
        // would round to 0 notches.
        QTest::addRow("a touch-pad scroll counts its pixels")
            << QPoint(300, 120) << QPoint(0, 56) << QPoint(0, 7) << synth << QVariantList{7.0};
        QTest::addRow("no turn asks nothing") << QPoint(300, 120) << QPoint(0, 0) << QPoint() << plain
                                              << QVariantList{};
        // x 780 lies right of the bars' last column, 750, and y 20 lies above their first row, 41.
        QTest::addRow("over the dB scale nothing") << QPoint(780, 120) << QPoint(0, 120) << QPoint() << plain
                                                   << QVariantList{};
        QTest::addRow("over the ruler nothing") << QPoint(300, 20) << QPoint(0, 120) << QPoint() << plain
                                                << QVariantList{};
    }

    void wheelOverTheBarsAsksToZoom()
    {
        QFETCH(QPoint, pos);
        QFETCH(QPoint, angle);
        QFETCH(QPoint, pixels);
        QFETCH(int, source);
        QFETCH(QVariantList, zooms);
        MainWaveform w;
        w.resize(800, 200);
        w.show();
        // Made after show(), so only the wheel's emissions are recorded. The first argument of
        // each is collected in order.
        QSignalSpy spy(&w, &MainWaveform::zoomInOut);
        // Not accepted, so that the window around it sees the wheel too.
        QVERIFY(!wheel(&w, pos, angle, pixels, Qt::MouseEventSource(source)));
        QVariantList seen;
        for (const QList<QVariant> &args : spy)
            seen << args.at(0);
        QCOMPARE(seen, zooms);
    }

    void resizingAnnouncesTheNewSize()
    {
        MainWaveform w;
        w.resize(800, 200);
        w.show();
        // Made after the first show, so the initial sizing is not counted. QTRY_COMPARE keeps
        // processing events until exactly one emission has arrived.
        QSignalSpy spy(&w, &MainWaveform::waveformSizeChanged);
        w.resize(900, 200);
        QTRY_COMPARE(spy.count(), 1);
        // (900 - 47) / 5 is 170 in integer division, plus 2 gives 172.
        QCOMPARE(w.visibleBarCount(), (900 - 47) / 5 + 2);
    }
};

// QTEST_MAIN builds a full application object, which the shown and grabbed widgets need.
QTEST_MAIN(TestMainWaveform)
#include "tst_mainwaveform.moc"
