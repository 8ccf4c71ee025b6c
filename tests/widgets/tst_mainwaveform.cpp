// ctest: SCALES 1 2
// ctest: PROPERTIES TIMEOUT 300
#include "common/testmedia.h"
#include "common/testskin.h"
#include "common/widgettest.h"
#include "engine/audioprocessor.h"
#include "widgets/mainwaveform.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace WidgetTest;

namespace {

const QColor kWave(255, 203, 102);
const QColor kBack(20, 20, 20);

// How much of the waveform colour a pixel holds. Only the outline is warm: the grid, the
// labels and the playhead line are grey or white, so they never count.
double warmth(const QColor &c)
{
    return double(c.red() - c.blue()) / (kWave.red() - kWave.blue());
}

// A mono fixture drawn by sox; -D keeps silence exactly 0.
QString sox(const QString &name, int rate, const QString &encoding, const QStringList &effects)
{
    QStringList args{QStringLiteral("-D"), QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate),
                     QStringLiteral("-c"), QStringLiteral("1")};
    args << encoding.split(QLatin1Char(' ')) << QStringLiteral("{out}") << effects;
    return TestMedia::make(name, QStringLiteral("sox"), args);
}

QString sine(int seconds, int rate)
{
    return sox(QStringLiteral("sine-%1s-%2.wav").arg(seconds).arg(rate), rate, QStringLiteral("-b 16"),
               {QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"), QStringLiteral("441"),
                QStringLiteral("vol"), QStringLiteral("0.3")});
}

// One second of tone, one of exact silence, one of tone at 48 kHz.
QString toneSilenceTone()
{
    return sox(QStringLiteral("tone-silence-tone-48000.wav"), 48000, QStringLiteral("-b 16"),
               {QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("441"),
                QStringLiteral("vol"), QStringLiteral("0.5"), QStringLiteral("pad"), QStringLiteral("1@1")});
}

// The waveform processor as the main window builds it: input tap only, paused.
std::unique_ptr<AudioProcessor> openWaveformProcessor(const QString &path)
{
    auto p = std::make_unique<AudioProcessor>();
    if (!p->openSource(path, true, false) || !p->buildGraph(false, true, false, false) || !p->pause()) {
        qWarning() << "cannot open" << path << p->lastError();
        return nullptr;
    }
    return p;
}

qint64 framesOf(AudioProcessor *p)
{
    double seconds = 0;
    return p->duration(&seconds);
}

// Topmost row of column x that the outline covers by a third or more; -1 when none.
int outlineTop(const QImage &img, int x)
{
    const int h = int(img.height() / img.devicePixelRatio());
    for (int y = MainWaveform::kRulerHeight; y < h; ++y)
        if (warmth(probe(img, QPoint(x, y))) >= 0.3)
            return y;
    return -1;
}

bool columnTouched(const QImage &img, int x)
{
    const int h = int(img.height() / img.devicePixelRatio());
    for (int y = MainWaveform::kRulerHeight; y < h; ++y)
        if (warmth(probe(img, QPoint(x, y))) >= 0.1)
            return true;
    return false;
}

int countNear(const QImage &img, const QRect &area, const QColor &colour, int tolerance)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += near(probe(img, QPoint(x, y)), colour, tolerance);
    return n;
}

// Neutral pixels between the background and the dark grid colour: the dashed level lines
// and the ticks' lines, antialiased at half strength or more.
int darkPixels(const QImage &img, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = probe(img, QPoint(x, y));
            const int lo = qMin(c.red(), qMin(c.green(), c.blue())), hi = qMax(c.red(), qMax(c.green(), c.blue()));
            n += hi - lo <= 4 && lo >= 30 && hi <= 55;
        }
    return n;
}

// Pixels that are not background in the ruler between its major ticks, where only the
// labels are drawn (ticks 80 px apart without a view; labels start 5 px after a tick).
int labelPixels(const QImage &img, MainWaveform &w)
{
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

    // The main window's look: 1 px bars without gaps on the dark background.
    static void mainWindowLook(MainWaveform &w, QSize size)
    {
        w.setColors(kWave, kBack);
        w.setBarGeometry(1, 0);
        w.resize(size);
        w.show();
    }

    // Waits until the outline reaches column x, the peaks being computed in order.
    static bool waitForOutline(MainWaveform &w, int x)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            if (outlineTop(grab(&w), x) >= 0)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // Waits until the view shows every one of its peaks, which come in chunks of seconds,
    // each repainting the view.
    static bool waitForStill(MainWaveform &w)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            grab(&w);
            if (w.outlineComplete())
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // 800 x 200 at 3 px bars with 2 px gaps (152 bars) over ten seconds at 48 kHz, 100
    // frames per bar: 20 frames per px, the frame at x being start + (x - 2) x 20.
    struct Timeline {
        std::unique_ptr<AudioProcessor> processor;
        std::unique_ptr<MainWaveform> view; // released first
    };
    static Timeline timeline(qint64 start)
    {
        Timeline t;
        t.processor = openWaveformProcessor(sine(10, 48000));
        if (!t.processor)
            return t;
        t.view = std::make_unique<MainWaveform>();
        t.view->setColors(kWave, kBack);
        t.view->resize(800, 200);
        t.view->show();
        t.view->setSources(t.processor.get());
        t.view->setView(start, 100);
        t.view->setPlayhead(start + 6000);
        return t;
    }

    // An 800 x 200 view shows the grid, and with `view` also the playhead, the dashed
    // level lines, the ruler's labels and the outline at x 400.
    static void verifyDrawn(MainWaveform &w, bool view)
    {
        const QImage img = grab(&w);
        const QRect bars(0, 41, 800 - 49, 200 - 42);
        QCOMPARE(w.playheadRect().isEmpty(), !view);
        QCOMPARE(countNear(img, bars, Qt::white, 2) > 0, view);
        QCOMPARE(darkPixels(img, bars) > 0, view);
        QCOMPARE(labelPixels(img, w) > 0, view);
        QCOMPARE(outlineTop(img, 400) >= 0, view);
        // Labels only with a view (where one fits whole).
        int labels = 0;
        for (const MainWaveform::RulerTick &t : w.ruler().ticks)
            labels += !t.label.isEmpty();
        QCOMPARE(labels > 0, view);
        // The grid itself: the ruler's and the centre's lines and the dB scale's edge.
        QVERIFY(!near(probe(img, QPoint(300, 40)), kBack, 20));
        QVERIFY(!near(probe(img, QPoint(300, 120)), kBack, 20));
        QVERIFY(!near(probe(img, QPoint(753, 150)), kBack, 20));
    }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void outlineHeightFollowsTheLevel_data()
    {
        QTest::addColumn<QString>("gain");
        QTest::addColumn<double>("height");
        // 0 dB is the whole half-height and -24 dB the centre; below 0.066 (-23.6 dB)
        // the height is the magnitude itself, so -30 dB (0.0316) stays visible.
        QTest::addRow("a full-scale square reaches the top") << QStringLiteral("0") << 1.0;
        QTest::addRow("-6 dB reaches three quarters") << QStringLiteral("-6") << 0.75;
        QTest::addRow("-30 dB stays on the linear foot") << QStringLiteral("-30") << 0.0316;
    }

    void outlineHeightFollowsTheLevel()
    {
        QFETCH(QString, gain);
        QFETCH(double, height);
        const QString path = sox(QStringLiteral("square-441-%1dB-48000-f32.wav").arg(gain), 48000,
                                 QStringLiteral("-e floating-point -b 32"),
                                 {QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("square"),
                                  QStringLiteral("441"), QStringLiteral("gain"), gain});
        QVERIFY(!path.isEmpty());
        auto processor = openWaveformProcessor(path);
        QVERIFY(processor);
        MainWaveform w;
        mainWindowLook(w, QSize(1920, 300));
        w.setSources(processor.get());
        const int bars = w.visibleBarCount();
        QCOMPARE(bars, 1920 - 47 + 2);
        w.setView(0, double(framesOf(processor.get()) / bars));
        QVERIFY(waitForOutline(w, 1800));
        const QImage img = grab(&w);
        QVector<int> tops;
        for (int x = 100; x < 1800; x += 7)
            tops.append(outlineTop(img, x));
        std::sort(tops.begin(), tops.end());
        const int cy = (300 - 40) / 2 + 40, hh = (300 - 40) / 2;
        const double seen = double(cy - tops[tops.size() / 2]) / hh;
        // The first row a third covered lies up to 1.5 px beyond the vertex (half the pen
        // and the antialiased edge): 0.015 of the 130 px half-height, rounded up.
        QVERIFY2(qAbs(seen - height) <= 0.02, qPrintable(QStringLiteral("height %1").arg(seen)));
    }

    void silenceLeavesAGap()
    {
        const QString path = toneSilenceTone();
        QVERIFY(!path.isEmpty());
        auto processor = openWaveformProcessor(path);
        QVERIFY(processor);
        MainWaveform w;
        mainWindowLook(w, QSize(1920, 300));
        w.setSources(processor.get());
        const int fpb = int(framesOf(processor.get()) / w.visibleBarCount()); // 76
        w.setView(0, fpb);
        QVERIFY(waitForOutline(w, 1800));
        const QImage img = grab(&w);
        // Bar i is drawn at x = i and covers frames [76 i, 76 i + 76); the bars that hold
        // both tone and silence (631 and 1263) still draw, and a line at x lights the
        // columns on both sides of it.
        const int firstSilent = 48000 / fpb + 1, lastSilent = 96000 / fpb - 1;
        for (int x = firstSilent + 1; x < lastSilent; ++x)
            QVERIFY2(!columnTouched(img, x), qPrintable(QStringLiteral("outline at x %1").arg(x)));
        for (int x : {100, firstSilent - 2, lastSilent + 2, 1800})
            QVERIFY2(outlineTop(img, x) >= 0, qPrintable(QStringLiteral("no outline at x %1").arg(x)));
    }

    void aScrolledViewPaintsWhatAFreshViewPaints_data()
    {
        QTest::addColumn<int>("barWidth");
        QTest::addColumn<int>("barGap");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        // 100 frames per bar over one second of tone, one of silence and one of tone: at
        // 800 px the view holds 75500 frames (1 px bars) or 15200 (5 px a bar), and the
        // silence begins at frame 48000 and ends at 96000.
        QTest::addRow("1 px bars forward by 20 bars, across the silence")
            << 1 << 0 << qint64(30000) << qint64(32000);
        QTest::addRow("1 px bars back by 20 bars") << 1 << 0 << qint64(32000) << qint64(30000);
        QTest::addRow("1 px bars by part of a bar") << 1 << 0 << qint64(30000) << qint64(30150);
        QTest::addRow("5 px a bar forward by half a bar into the silence")
            << 3 << 2 << qint64(40000) << qint64(40050);
        QTest::addRow("5 px a bar back by 7 bars out of the silence") << 3 << 2 << qint64(90000) << qint64(89300);
        QTest::addRow("further than the view") << 3 << 2 << qint64(0) << qint64(40000);
    }

    // The outline kept from the last view is moved and completed at its edges: the result
    // must be what a view drawn from nothing shows.
    void aScrolledViewPaintsWhatAFreshViewPaints()
    {
        QFETCH(int, barWidth);
        QFETCH(int, barGap);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        const QString path = toneSilenceTone();
        QVERIFY(!path.isEmpty());
        auto processor = openWaveformProcessor(path);
        QVERIFY(processor);
        MainWaveform w;
        w.setColors(kWave, kBack);
        w.setBarGeometry(barWidth, barGap);
        w.resize(800, 200);
        w.show();
        w.setSources(processor.get());
        // Every peak of both views computed, so that the first is kept.
        for (const qint64 start : {to, from}) {
            QCOMPARE(w.setView(start, 100), start);
            QVERIFY(waitForStill(w));
        }
        w.setView(to, 100);
        const QImage scrolled = grab(&w);
        // New looks draw everything again; the old ones then too.
        w.setColors(Qt::red, kBack);
        grab(&w);
        w.setColors(kWave, kBack);
        const QImage fresh = grab(&w);
        int differing = 0;
        for (int y = 0; y < fresh.height(); ++y)
            for (int x = 0; x < fresh.width(); ++x)
                differing += scrolled.pixel(x, y) != fresh.pixel(x, y);
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ").arg(differing)));
        int touched = 0;
        for (int x = 0; x < 750; ++x)
            touched += columnTouched(fresh, x);
        QVERIFY2(touched > 100, qPrintable(QString::number(touched))); // every view holds some tone
    }

    void onlyTheGridWithoutAView_data()
    {
        QTest::addColumn<bool>("withSource");
        QTest::addColumn<double>("framesPerBar");
        QTest::addColumn<bool>("view");
        QTest::addRow("before any source") << false << 0.0 << false;
        QTest::addRow("before any source, with a zoom set") << false << 100.0 << false;
        QTest::addRow("a source before its zoom") << true << 0.0 << false;
        QTest::addRow("a zoom under one frame per bar") << true << 0.5 << false;
        QTest::addRow("a source and a zoom draw everything") << true << 100.0 << true;
    }

    void onlyTheGridWithoutAView()
    {
        QFETCH(bool, withSource);
        QFETCH(double, framesPerBar);
        QFETCH(bool, view);
        const QString path = sine(10, 48000);
        QVERIFY(!path.isEmpty());
        auto processor = openWaveformProcessor(path);
        QVERIFY(processor);
        MainWaveform w;
        w.setColors(kWave, kBack);
        w.resize(800, 200);
        w.show();
        if (withSource)
            w.setSources(processor.get());
        w.setView(0, framesPerBar);
        w.setPlayhead(2000);
        if (view)
            QVERIFY(waitForOutline(w, 400));
        else
            QTest::qWait(300); // time enough for peaks to arrive, were any asked for
        verifyDrawn(w, view);
    }

    // The source cannot be read at first (its processor is stopped, as while it is
    // sought or rebuilt): the peaks asked for are given up, and the view asks again until
    // it has them, without a new view, size or look to make it.
    void aViewWhoseSourceReadsLaterFillsIn()
    {
        auto processor = std::make_unique<AudioProcessor>();
        QVERIFY(processor->openSource(sine(10, 48000), true, false) &&
                processor->buildGraph(false, true, false, false));
        QCOMPARE(processor->state(), int(AudioProcessor::Stopped));
        MainWaveform w;
        w.setColors(kWave, kBack);
        w.resize(800, 200);
        w.show();
        w.setSources(processor.get());
        w.setView(0, 100);
        grab(&w);
        QTRY_VERIFY_WITH_TIMEOUT(processor->waveformReads() > 0, 60000);
        QVERIFY(!w.outlineComplete());
        QVERIFY(processor->pause());
        QVERIFY(waitForStill(w));
        QVERIFY(outlineTop(grab(&w), 400) >= 0);
        w.setSources(nullptr); // before the processor it reads
    }

    void aFileWithoutSamplesDrawsOnlyTheGrid_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<double>("framesPerBar");
        QTest::addRow("at the start, 100 frames per bar") << qint64(0) << 100.0;
        QTest::addRow("a second in, one frame per bar") << qint64(48000) << 1.0;
    }

    // A WAV header without samples, through the real processor and its peaks.
    void aFileWithoutSamplesDrawsOnlyTheGrid()
    {
        QFETCH(qint64, start);
        QFETCH(double, framesPerBar);
        const QString path = sox(QStringLiteral("empty-48000.wav"), 48000, QStringLiteral("-b 16"),
                                 {QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("0")});
        QVERIFY(!path.isEmpty());
        QCOMPARE(QFileInfo(path).size(), 44); // the header alone
        auto processor = openWaveformProcessor(path);
        QVERIFY(processor);
        QCOMPARE(framesOf(processor.get()), 0);
        MainWaveform w;
        w.setColors(kWave, kBack);
        w.resize(800, 200);
        w.show();
        w.setSources(processor.get());
        QCOMPARE(w.setView(start, framesPerBar), 0);
        w.setPlayhead(2000);
        QSignalSpy clicked(&w, &MainWaveform::playheadClicked);
        press(&w, QPoint(300, 10));
        release(&w, QPoint(300, 10));
        QCOMPARE(clicked.count(), 0);
        QTest::qWait(300); // time enough for peaks to arrive, were any asked for
        verifyDrawn(w, false);
        w.setSources(nullptr); // before the processor it reads
    }

    void noRoomForABarDrawsNoPlayhead_data()
    {
        QTest::addColumn<int>("width");
        QTest::addRow("narrower than the dB scale") << 10;
        QTest::addRow("exactly the dB scale") << 47;
    }

    void noRoomForABarDrawsNoPlayhead()
    {
        QFETCH(int, width);
        auto processor = openWaveformProcessor(sine(10, 48000));
        QVERIFY(processor);
        MainWaveform w;
        w.resize(width, 200);
        w.show();
        w.setSources(processor.get());
        QCOMPARE(w.visibleBarCount(), 0);
        w.setView(0, 100);
        QSignalSpy clicked(&w, &MainWaveform::playheadClicked);
        press(&w, QPoint(5, 10));
        release(&w, QPoint(5, 10));
        QCOMPARE(clicked.count(), 0);
        QVERIFY(w.playheadRect().isEmpty());
        const QImage img = grab(&w);
        QCOMPARE(countNear(img, QRect(0, 41, width, 150), Qt::white, 2), 0);
    }

    void setViewKeepsTheViewInsideTheFile_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<bool>("startFromEnd");
        QTest::addColumn<double>("framesPerBar");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<bool>("usedFromEnd");
        // 800 px at 5 px per bar: 152 bars, 15200 frames at 100 frames per bar; starts
        // marked "from end" count back from the file's last frame.
        QTest::addRow("a start inside the file stays") << qint64(1000) << false << 100.0 << qint64(1000) << false;
        QTest::addRow("a start before the file becomes 0") << qint64(-500) << false << 100.0 << qint64(0) << false;
        QTest::addRow("a view ending on the last frame stays")
            << qint64(15200) << true << 100.0 << qint64(15200) << true;
        QTest::addRow("a start beyond the end ends the view on the last frame")
            << qint64(10000) << true << 100.0 << qint64(15200) << true;
        QTest::addRow("a fractional zoom pulls back to a whole frame")
            << qint64(1000) << true << 100.5 << qint64(15276) << true;
        QTest::addRow("a view wider than the file starts at 0") << qint64(1000) << false << 5000.0 << qint64(0)
                                                                << false;
    }

    void setViewKeepsTheViewInsideTheFile()
    {
        QFETCH(qint64, start);
        QFETCH(bool, startFromEnd);
        QFETCH(double, framesPerBar);
        QFETCH(qint64, used);
        QFETCH(bool, usedFromEnd);
        auto processor = openWaveformProcessor(sine(10, 48000));
        QVERIFY(processor);
        const qint64 n = framesOf(processor.get());
        MainWaveform w;
        w.resize(800, 200);
        w.setSources(processor.get());
        QCOMPARE(w.visibleBarCount(), 152);
        QCOMPARE(w.setView(startFromEnd ? n - start : start, framesPerBar), usedFromEnd ? n - used : used);
    }

    void rulerLabelsFitTheFileAndTheZoom_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("framesPerBar");
        QTest::addColumn<QString>("pattern");
        // 800 px at 5 px per bar; ticks 80 to 160 px apart.
        QTest::addRow("a short file in whole seconds") << 30 << 48000 << 9000.0 << QStringLiteral("^\\d+s$");
        QTest::addRow("a short file with a tick under a second shows tenths")
            << 30 << 48000 << 1000.0 << QStringLiteral("^\\d+\\.\\ds$");
        QTest::addRow("two minutes in minutes and seconds") << 120 << 8000 << 6000.0 << QStringLiteral("^\\d\\d:\\d\\d$");
        QTest::addRow("two minutes at one frame per bar show milliseconds")
            << 120 << 8000 << 1.0 << QStringLiteral("^\\d\\d:\\d\\d\\.\\d\\d\\d$");
        QTest::addRow("over an hour in hours, minutes and seconds")
            << 3700 << 1000 << 24000.0 << QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$");
    }

    void rulerLabelsFitTheFileAndTheZoom()
    {
        QFETCH(int, seconds);
        QFETCH(int, rate);
        QFETCH(double, framesPerBar);
        QFETCH(QString, pattern);
        auto processor = openWaveformProcessor(sine(seconds, rate));
        QVERIFY(processor);
        MainWaveform w;
        w.resize(800, 200);
        w.setSources(processor.get());
        w.setView(qint64(seconds) * rate / 3, framesPerBar);
        const MainWaveform::Ruler r = w.ruler();
        QVERIFY2(r.spacing >= 80 && r.spacing < 400, qPrintable(QString::number(r.spacing)));
        const QRegularExpression re(pattern);
        QString previous;
        for (const MainWaveform::RulerTick &t : r.ticks) {
            if (t.label.isEmpty())
                continue; // no room for it whole
            QVERIFY2(re.match(t.label).hasMatch(), qPrintable(t.label));
            // Labels of one format and width sort as their times do.
            if (!previous.isEmpty() && t.label.size() == previous.size())
                QVERIFY2(previous < t.label, qPrintable(previous + QStringLiteral(" then ") + t.label));
            previous = t.label;
        }
    }

    void aPressInTheTopBandMovesThePlayheadThere_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("moves");
        QTest::addRow("left of the playhead") << qint64(0) << QPoint(60, 5) << true;
        QTest::addRow("right of the playhead, in a scrolled view") << qint64(24000) << QPoint(600, 30) << true;
        QTest::addRow("on the playhead image") << qint64(0) << QPoint(305, 45) << true;
        QTest::addRow("below the band does nothing") << qint64(0) << QPoint(400, 100) << false;
        QTest::addRow("over the dB scale does nothing") << qint64(0) << QPoint(780, 10) << false;
    }

    void aPressInTheTopBandMovesThePlayheadThere()
    {
        QFETCH(qint64, start);
        QFETCH(QPoint, pos);
        QFETCH(bool, moves);
        Timeline t = timeline(start);
        QVERIFY(t.view);
        MainWaveform &w = *t.view;
        QSignalSpy clicked(&w, &MainWaveform::playheadClicked);
        QSignalSpy stopped(&w, &MainWaveform::playheadStopDraging);
        press(&w, pos);
        release(&w, pos);
        if (!moves) {
            QCOMPARE(clicked.count(), 0);
            QCOMPARE(stopped.count(), 0);
            QCOMPARE(w.playhead(), start + 6000);
            return;
        }
        QCOMPARE(clicked.count(), 2); // the press and the release
        const qint64 frame = clicked.at(0).at(0).toLongLong();
        QCOMPARE(clicked.at(1).at(0).toLongLong(), frame);
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(w.playhead(), frame);
        // The playhead line is drawn in the pointer's column.
        const QImage img = grab(&w);
        for (int y = 80; y < 200; y += 20)
            QVERIFY2(near(probe(img, QPoint(pos.x(), y)), Qt::white, 2),
                     qPrintable(describe(probe(img, QPoint(pos.x(), y)))));
        QVERIFY(!near(probe(img, QPoint(pos.x() - 2, 120)), Qt::white, 40));
    }

    void aDragStartsBeyondThreePixels_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("drags");
        QTest::addRow("2 px is still a click") << 2 << false;
        QTest::addRow("-3 px is still a click") << -3 << false;
        QTest::addRow("10 px drags") << 10 << true;
        QTest::addRow("-4 px drags") << -4 << true;
    }

    void aDragStartsBeyondThreePixels()
    {
        QFETCH(int, distance);
        QFETCH(bool, drags);
        Timeline t = timeline(0);
        QVERIFY(t.view);
        MainWaveform &w = *t.view;
        QSignalSpy clicked(&w, &MainWaveform::playheadClicked);
        QSignalSpy dragged(&w, &MainWaveform::playheadDragged);
        QSignalSpy stopped(&w, &MainWaveform::playheadStopDraging);
        const QPoint from(300, 10), to(300 + distance, 10);
        press(&w, from);
        move(&w, to, Qt::LeftButton);
        if (drags) {
            QCOMPARE(dragged.count(), 1);
            QCOMPARE(dragged.at(0).at(0).toLongLong(), w.playhead());
            QCOMPARE(w.playhead(), (to.x() - 2) * 20);
            // Once dragging, a move back near the press counts too.
            move(&w, from + QPoint(1, 0), Qt::LeftButton);
            QCOMPARE(dragged.count(), 2);
        } else {
            QCOMPARE(dragged.count(), 0);
            QCOMPARE(w.playhead(), (from.x() - 2) * 20);
        }
        release(&w, to);
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(clicked.at(1).at(0).toLongLong(), (to.x() - 2) * 20);
        QCOMPARE(stopped.count(), 1);
    }

    void setPlayheadIsIgnoredDuringADrag()
    {
        Timeline t = timeline(0);
        QVERIFY(t.view);
        MainWaveform &w = *t.view;
        press(&w, QPoint(300, 10));
        move(&w, QPoint(320, 10), Qt::LeftButton);
        const qint64 dragged = w.playhead();
        w.setPlayhead(1234);
        QCOMPARE(w.playhead(), dragged);
        release(&w, QPoint(320, 10));
        w.setPlayhead(1234);
        QCOMPARE(w.playhead(), 1234);
    }

    void holdingPastTheEdgeScrollsUntilRelease()
    {
        Timeline t = timeline(0);
        QVERIFY(t.view);
        MainWaveform &w = *t.view;
        QVector<qint64> starts;
        // The main window's receiver: scroll at once, within the emit.
        connect(&w, &MainWaveform::playheadOutOfView, &w, [&](qlonglong s) { starts << w.setView(s, 100); },
                Qt::DirectConnection);
        QSignalSpy dragged(&w, &MainWaveform::playheadDragged);
        press(&w, QPoint(400, 10));
        move(&w, QPoint(830, 10), Qt::LeftButton);
        // The held pointer scrolls step after step (a 20 ms timer, however late a loaded
        // machine runs it), with nothing more than the hold.
        QTRY_VERIFY_WITH_TIMEOUT(starts.size() >= 5, 20000);
        const int held = starts.size();
        QCOMPARE(dragged.count(), held);
        for (int i = 0; i < held; ++i) {
            if (i > 0)
                QVERIFY(starts[i] > starts[i - 1]);
            // Each step puts the playhead at the view's right edge, inside the new view.
            const qint64 f = dragged.at(i).at(0).toLongLong();
            QVERIFY(f > starts[i] && f <= starts[i] + 152 * 100);
        }
        release(&w, QPoint(830, 10));
        const int released = starts.size();
        QTest::qWait(200);
        QCOMPARE(starts.size(), released);
    }

    void aDragBeyondTheViewResolvesTheEdgeOnce_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("scrolls");
        // With 2 px gaps the left edge of the bars lies 40 frames before the view's start,
        // so a retry that checked the view again would never end.
        QTest::addRow("left, nobody scrolls") << -30 << false;
        QTest::addRow("right, nobody scrolls") << 830 << false;
        QTest::addRow("left, the view scrolls") << -30 << true;
        QTest::addRow("right, the view scrolls") << 830 << true;
    }

    void aDragBeyondTheViewResolvesTheEdgeOnce()
    {
        QFETCH(int, x);
        QFETCH(bool, scrolls);
        Timeline t = timeline(20000);
        QVERIFY(t.view);
        MainWaveform &w = *t.view;
        qint64 start = 20000;
        if (scrolls)
            connect(&w, &MainWaveform::playheadOutOfView, &w, [&](qlonglong s) { start = w.setView(s, 100); },
                    Qt::DirectConnection);
        QSignalSpy out(&w, &MainWaveform::playheadOutOfView);
        QSignalSpy dragged(&w, &MainWaveform::playheadDragged);
        press(&w, QPoint(400, 10));
        move(&w, QPoint(x, 10), Qt::LeftButton);
        QCOMPARE(out.count(), 1);
        QCOMPARE(dragged.count(), 1);
        const qint64 f = dragged.at(0).at(0).toLongLong();
        QCOMPARE(w.playhead(), f);
        // The frame at the bar area's edge: x 0 or x 752.
        QCOMPARE(f, start + (x < 0 ? -2 : 750) * 20);
        release(&w, QPoint(400, 10));
    }

    void theSourceIsReleasedBeforeItsProcessor_data()
    {
        QTest::addColumn<bool>("detach");
        QTest::addRow("by detaching the view") << true;
        QTest::addRow("by destroying the view") << false;
    }

    void theSourceIsReleasedBeforeItsProcessor()
    {
        QFETCH(bool, detach);
        auto processor = openWaveformProcessor(sine(10, 48000));
        QVERIFY(processor);
        auto w = std::make_unique<MainWaveform>();
        w->resize(800, 200);
        w->show();
        w->setSources(processor.get());
        w->setView(0, 3200); // the whole file, so that the worker reads for a while
        grab(w.get());
        QTest::qWait(20);
        if (detach)
            w->setSources(nullptr);
        else
            w.reset();
        // As the main window does at a new import: the processor goes right after.
        processor.reset();
        // A worker still running, or a deferred release, would now read freed memory.
        QTest::qWait(300);
        if (w) {
            QVERIFY(w->playheadRect().isEmpty());
            QCOMPARE(outlineTop(grab(w.get()), 400), -1);
        }
    }

    void wheelOverTheBarsAsksToZoom_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<QPoint>("pixels");
        QTest::addColumn<int>("source");
        QTest::addColumn<QVariantList>("zooms");
        const int synth = int(Qt::MouseEventSynthesizedBySystem), plain = int(Qt::MouseEventNotSynthesized);
        QTest::addRow("a notch up over the bars zooms in")
            << QPoint(300, 120) << QPoint(0, 120) << QPoint() << plain << QVariantList{1.0};
        QTest::addRow("a notch down over the bars zooms out")
            << QPoint(300, 120) << QPoint(0, -120) << QPoint() << plain << QVariantList{-1.0};
        QTest::addRow("a partial notch rounds towards 0")
            << QPoint(300, 120) << QPoint(0, 100) << QPoint() << plain << QVariantList{0.0};
        QTest::addRow("a touch-pad scroll counts its pixels")
            << QPoint(300, 120) << QPoint(0, 56) << QPoint(0, 7) << synth << QVariantList{7.0};
        QTest::addRow("no turn asks nothing") << QPoint(300, 120) << QPoint(0, 0) << QPoint() << plain
                                              << QVariantList{};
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
        QSignalSpy spy(&w, &MainWaveform::waveformSizeChanged);
        w.resize(900, 200);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(w.visibleBarCount(), (900 - 47) / 5 + 2);
    }
};

QTEST_MAIN(TestMainWaveform)
#include "tst_mainwaveform.moc"
