// Painting the timeline into an image at 1920 x 300 with the main window's look (1 px bars,
// no gap) over two minutes of stereo 48 kHz audio: at the full view, at 100 and at 1
// frame per bar, each after one of the changes between the main window's paints:
//   from scratch    the looks changed, so that everything is drawn again (as after a zoom,
//                   a resize or new peaks, and as every paint did before the picture was kept)
//   playhead moved  by one bar, the 10 ms update during playback
//   scrolled        by 20 bars forward or back, an auto-scroll step (the full view cannot
//                   scroll)
// The peaks are computed before the timing starts. The image has the screen's pixel ratio:
// QT_SCALE_FACTOR=2 times the paints of a 2x screen.
//
// paint() reports QBENCHMARK's mean paint; percentile() times 1000 single paints per row and
// prints their 99th percentile beside the 4 ms budget (the playhead repaints every 10 ms
// and the auto-scroll every 20 ms), as a ratio. At 2x a thousand paints from scratch can
// outlast QtTest's five minutes a function: QTEST_FUNCTION_TIMEOUT (ms) gives them longer.
//   QT_QPA_PLATFORM=offscreen [QT_SCALE_FACTOR=2 QTEST_FUNCTION_TIMEOUT=1800000]
//   build/bench/timeline/bench_timeline
#include "engine/audioprocessor.h"
#include "widgets/mainwaveform.h"

#include "common/testmedia.h"

#include <QElapsedTimer>
#include <QImage>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

class BenchTimeline : public QObject
{
    Q_OBJECT

    std::unique_ptr<AudioProcessor> processor;
    std::unique_ptr<MainWaveform> view;
    qint64 frames = 0;
    qint64 start = 0;
    int step = 0;

    // What the view paints on: an image at the screen's pixel ratio.
    QImage canvas() const
    {
        const qreal r = view->devicePixelRatioF();
        QImage img(view->size() * r, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(r);
        return img;
    }

    // Paints until the outline reaches the view's right end: the peaks then all come
    // from the waveform data's cache.
    bool waitForPeaks(QImage &img)
    {
        const qreal r = img.devicePixelRatio();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            img.fill(Qt::black);
            view->render(&img);
            for (int y = 40; y < 300; ++y) {
                const QColor c = img.pixelColor(int(1800 * r), int(y * r));
                if (c.red() - c.blue() > 60)
                    return true;
            }
            QTest::qWait(20);
        }
        return false;
    }

    static QColor wave(int shade) { return QColor(255, 203, 102 + shade); }

    bool prepare(double framesPerBar, QImage &img)
    {
        view->setColors(wave(0), QColor(20, 20, 20));
        start = view->setView(frames / 3, framesPerBar);
        view->setPlayhead(start + qint64(framesPerBar * 600));
        step = 0;
        // Both views that the scrolled rows alternate between.
        return waitForPeaks(img) && (view->setView(start + qint64(20 * framesPerBar), framesPerBar),
                                     waitForPeaks(img) && view->setView(start, framesPerBar) == start);
    }

    // The change before paint number `step`.
    void change(const QString &kind, double framesPerBar)
    {
        ++step;
        if (kind == QLatin1String("from scratch"))
            view->setColors(wave(step % 2), QColor(20, 20, 20));
        else if (kind == QLatin1String("playhead moved"))
            view->setPlayhead(start + qint64(framesPerBar * (600 + step % 100)));
        else
            view->setView(start + qint64(step % 2 * 20 * framesPerBar), framesPerBar);
    }

    void rows()
    {
        QTest::addColumn<double>("framesPerBar");
        QTest::addColumn<QString>("kind");
        const double full = double(frames / view->visibleBarCount());
        for (const QString &kind : {QStringLiteral("from scratch"), QStringLiteral("playhead moved"),
                                   QStringLiteral("scrolled")}) {
            if (kind != QLatin1String("scrolled"))
                QTest::addRow("full view, %s", qPrintable(kind)) << full << kind;
            QTest::addRow("100 frames per bar, %s", qPrintable(kind)) << 100.0 << kind;
            QTest::addRow("1 frame per bar, %s", qPrintable(kind)) << 1.0 << kind;
        }
    }

private slots:
    void initTestCase()
    {
        const QString path = TestMedia::make(
            QStringLiteral("tremolo-120s-48000-2.wav"), QStringLiteral("sox"),
            {QStringLiteral("-D"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
             QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"),
             QStringLiteral("{out}"), QStringLiteral("synth"), QStringLiteral("120"), QStringLiteral("sine"),
             QStringLiteral("300"), QStringLiteral("tremolo"), QStringLiteral("0.3"), QStringLiteral("90"),
             QStringLiteral("vol"), QStringLiteral("0.7")});
        QVERIFY(!path.isEmpty());
        processor = std::make_unique<AudioProcessor>();
        QVERIFY(processor->openSource(path, true, false));
        QVERIFY(processor->buildGraph(false, true, false, false));
        QVERIFY(processor->pause());
        double seconds = 0;
        frames = processor->duration(&seconds);
        view = std::make_unique<MainWaveform>();
        view->setBarGeometry(1, 0);
        view->resize(1920, 300);
        view->setSources(processor.get());
    }

    void cleanupTestCase()
    {
        view.reset(); // before the processor it reads
        processor.reset();
    }

    void paint_data() { rows(); }

    void paint()
    {
        QImage img = canvas();
        QFETCH(double, framesPerBar);
        QFETCH(QString, kind);
        QVERIFY(prepare(framesPerBar, img));
        QBENCHMARK {
            change(kind, framesPerBar);
            view->render(&img);
        }
    }

    void percentile_data() { rows(); }

    void percentile()
    {
        QImage img = canvas();
        QFETCH(double, framesPerBar);
        QFETCH(QString, kind);
        QVERIFY(prepare(framesPerBar, img));
        std::vector<qint64> ns;
        QElapsedTimer t;
        for (int i = 0; i < 1000; ++i) {
            change(kind, framesPerBar);
            t.start();
            view->render(&img);
            ns.push_back(t.nsecsElapsed());
        }
        std::sort(ns.begin(), ns.end());
        const double p99 = ns[ns.size() * 99 / 100] / 1e6;
        std::printf("%s: p99 %.3f ms, median %.3f ms; p99 / 4 ms budget = %.2f\n", QTest::currentDataTag(), p99,
                    ns[ns.size() / 2] / 1e6, p99 / 4.0);
    }
};

QTEST_MAIN(BenchTimeline)
#include "main.moc"
