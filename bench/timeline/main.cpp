// Painting the timeline into an image at 1920 x 300 with the main window's look (1 px bars,
// no gap) over two minutes of stereo 48 kHz audio: at the full view, at 100 and at 1
// frame per bar. Each paint asks the waveform data for the visible peaks, as the widget
// does on screen; the peaks are computed before the timing starts.
//
// paint() reports QBENCHMARK's mean paint; percentile() times 1000 single paints per row and
// prints their 99th percentile beside the 4 ms budget (the playhead repaints every 10 ms
// and the auto-scroll every 20 ms), as a ratio.
//   QT_QPA_PLATFORM=offscreen build/bench/timeline/bench_timeline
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

    // Paints until the outline reaches the view's right end: the peaks then all come
    // from the waveform data's cache.
    bool waitForPeaks(QImage &img)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            img.fill(Qt::black);
            view->render(&img);
            for (int y = 40; y < 300; ++y) {
                const QColor c = img.pixelColor(1800, y);
                if (c.red() - c.blue() > 60)
                    return true;
            }
            QTest::qWait(20);
        }
        return false;
    }

    void prepare(double framesPerBar, QImage &img)
    {
        const qint64 start = view->setView(frames / 3, framesPerBar);
        view->setPlayhead(start + qint64(framesPerBar * 600));
        QVERIFY(waitForPeaks(img));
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
        view->setColors(QColor(255, 203, 102), QColor(20, 20, 20));
        view->setBarGeometry(1, 0);
        view->resize(1920, 300);
        view->setSources(processor.get());
    }

    void cleanupTestCase()
    {
        view.reset(); // before the processor it reads
        processor.reset();
    }

    void paint_data()
    {
        QTest::addColumn<double>("framesPerBar");
        QTest::addRow("full view") << double(frames / view->visibleBarCount());
        QTest::addRow("100 frames per bar") << 100.0;
        QTest::addRow("1 frame per bar") << 1.0;
    }

    void paint()
    {
        QImage img(1920, 300, QImage::Format_ARGB32_Premultiplied);
        QFETCH(double, framesPerBar);
        prepare(framesPerBar, img);
        QBENCHMARK {
            view->render(&img);
        }
    }

    void percentile_data() { paint_data(); }

    void percentile()
    {
        QImage img(1920, 300, QImage::Format_ARGB32_Premultiplied);
        QFETCH(double, framesPerBar);
        prepare(framesPerBar, img);
        std::vector<qint64> ns;
        QElapsedTimer t;
        for (int i = 0; i < 1000; ++i) {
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
