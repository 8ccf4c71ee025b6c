// The main window previewing a video with sound at a timeline 1920 px wide (offscreen, the
// product skin, the test world's sound server), as a user watches it:
//   - the GUI thread's time per timeline repaint (the 10 ms playhead update among them)
//     over the playback, its 99th percentile beside the 4 ms budget, as a ratio;
//   - the video frames presented against those due by the audio position (presented /
//     due, beside 0.98), the frames dropped as late, and how far the presented frames'
//     times lay from the audio clock (the player shows a frame up to 50 ms early and drops
//     it 200 ms late).
// 60 s of a 1080p30 file, then 20 s of a 720p30 one, on which no frame may be dropped.
// Run on two cores, as CI's machines have:
//   bash -c 'source scripts/headless.sh; headless_start; taskset -c 0,1 build/bench/preview/bench_preview; headless_stop'
#include "app/mainwindow.h"
#include "engine/audioprocessor.h"
#include "engine/videoplayer.h"
#include "resources/resources.h"
#include "widgets/mainwaveform.h"

#include "common/testmedia.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// Times every paint event that reaches one widget.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    QWidget *timed = nullptr;
    std::vector<double> paintMs;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (receiver != timed || event->type() != QEvent::Paint)
            return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const bool done = QApplication::notify(receiver, event);
        paintMs.push_back(t.nsecsElapsed() / 1e6);
        return done;
    }
};

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString video(int height, int seconds)
{
    const int width = height * 16 / 9;
    return TestMedia::ffmpeg(QStringLiteral("testsrc2-%1x%2-30-aac-%3s.mp4").arg(width).arg(height).arg(seconds),
                             {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1x%2:rate=30").arg(width).arg(height),
                              "-f", "lavfi", "-i", "sine=1000:sample_rate=48000", "-t", QString::number(seconds),
                              "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac",
                              "2"});
}

bool run(TimedApplication &app, int height, int seconds)
{
    const QString path = video(height, seconds + 5);
    if (path.isEmpty())
        return false;
    MainWindow w;
    w.show();
    auto *timeline = w.findChild<MainWaveform *>(QStringLiteral("widgetWaveform"));
    w.importFile(path);
    AudioProcessor *preview = w.previewProcessor();
    AudioProcessor *pictures = w.pictureProcessor();
    if (!timeline || !preview || !pictures || !pictures->videoPlayer()) {
        std::fprintf(stderr, "the video did not load\n");
        return false;
    }
    w.resize(w.width() + 1920 - timeline->width(), w.height());
    waitMs(1000);

    std::atomic<double> clock{0};
    std::atomic<int> presented{0}, dropped{0};
    std::mutex leadMutex;
    double earliest = 1e9, latest = -1e9;
    QObject::connect(preview, &AudioProcessor::externalClock, preview, [&](double s) { clock = s; },
                     Qt::DirectConnection);
    QObject::connect(pictures->videoPlayer(), &VideoPlayer::frameDrop, pictures->videoPlayer(),
                     [&](double) { ++dropped; }, Qt::DirectConnection);
    QObject::connect(pictures->videoPlayer(), &VideoPlayer::newFrame, pictures->videoPlayer(),
                     [&](const QImage &) {
                         // Frames come in order: the n-th frame decoded since the start is due at n / 30.
                         const int n = presented++ + dropped;
                         if (n == 0)
                             return; // the first frame after a seek shows at once
                         const double lead = n / 30.0 - clock;
                         std::lock_guard<std::mutex> lock(leadMutex);
                         earliest = std::min(earliest, lead);
                         latest = std::max(latest, lead);
                     },
                     Qt::DirectConnection);
    // The pre-rolled first frame was shown at the import: count from a fresh start.
    QMetaObject::invokeMethod(&w, "on_buttonBegin_clicked");
    waitMs(500);
    presented = 0;
    dropped = 0;
    app.paintMs.clear();
    app.timed = timeline;
    QMetaObject::invokeMethod(&w, "on_buttonPlay_clicked");
    waitMs(seconds * 1000);
    app.timed = nullptr;
    double played = 0;
    preview->currentPosition(&played);
    QMetaObject::invokeMethod(&w, "on_buttonPlay_clicked");
    const int due = int(played * 30) + 1;

    std::vector<double> ms = app.paintMs;
    std::sort(ms.begin(), ms.end());
    const double p99 = ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(ms.size() * 0.99))];
    double sum = 0;
    for (double m : ms)
        sum += m;
    std::printf("%dp30, %d s, timeline %d px wide\n", height, seconds, timeline->width());
    std::printf("  timeline repaints: %zu, mean %.3f ms, p99 %.3f ms, max %.3f ms; p99 / 4 ms budget = %.3f\n",
                ms.size(), ms.empty() ? 0 : sum / ms.size(), p99, ms.empty() ? 0 : ms.back(), p99 / 4.0);
    std::printf("  frames: %d presented, %d dropped, %d due by the audio at %.2f s; presented / due = %.3f "
                "(target 0.98)\n",
                int(presented), int(dropped), due, played, double(presented) / due);
    std::printf("  presented frames' times from the audio clock: %+.0f .. %+.0f ms (the player's bounds: -200 .. "
                "+50 ms)\n",
                earliest * 1000, latest * 1000);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    TimedApplication app(argc, argv);
    if (!Resources::init())
        return 1;
    if (!run(app, 1080, 60) || !run(app, 720, 20))
        return 1;
    return 0;
}
