// The preview transport of the mirelune executable on a private X server with openbox,
// driven with xdotool keys as a user drives it, heard through the test world's null
// sinks: a sample-exact ramp shows which frames play after each command.

// ctest: PROPERTIES TIMEOUT 300 RESOURCE_LOCK pulse

#include "common/childprocess.h"
#include "common/keptimages.h"
#include "common/pulserecorder.h"
#include "common/rampplayback.h"
#include "common/testmedia.h"
#include "common/testramp.h"
#include "common/xsession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QtTest>

#include <memory>

namespace {

constexpr int kRate = 48000;

// Frames alternating black (even) and red (odd) at 10 per second, with a tone.
QString redBlackVideo()
{
    return TestMedia::ffmpeg(QStringLiteral("redblack-320x240-10-aac-4s.mp4"),
                             {"-f", "lavfi", "-i", "nullsrc=s=320x240:r=10,geq=r='255*mod(N,2)':g=0:b=0", "-f",
                              "lavfi", "-i", "sine=440:sample_rate=48000", "-t", "4", "-c:v", "libx264", "-pix_fmt",
                              "yuv420p", "-c:a", "aac", "-ac", "2"});
}

int pactl(const QStringList &args)
{
    return TestMedia::run(QStringLiteral("pactl"), args, nullptr, nullptr, 20000);
}

// Pixels of a picture, every second row and column, that are close to `colour`.
int pixelsNear(const QImage &img, QColor colour, int tolerance)
{
    int n = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2) {
            const QColor c = img.pixelColor(x, y);
            n += qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance
                 && qAbs(c.blue() - colour.blue()) <= tolerance;
        }
    return n;
}

// Pixels of the timeline's yellow outline, thin lines antialiased over the dark
// background included.
int yellowPixels(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            n += qRed(c) - qBlue(c) > 60 && qGreen(c) - qBlue(c) > 30 && qRed(c) > qGreen(c);
        }
    return n;
}

} // namespace

class TestTransportSystem : public QObject
{
    Q_OBJECT

public:
    explicit TestTransportSystem(XSession *session) : x(session) {}

private:
    XSession *x;
    std::unique_ptr<ChildProcess> app;
    unsigned long window = 0;

    // Starts mirelune with `file` and waits until its timeline shows the file's peaks.
    bool startWith(const QString &file)
    {
        app = std::make_unique<ChildProcess>();
        app->setProcessEnvironment(x->environment());
        app->setProcessChannelMode(QProcess::ForwardedChannels);
        app->start(qEnvironmentVariable("MIRELUNE_BUILD_DIR") + QStringLiteral("/app/mirelune"), {file});
        if (!app->waitForStarted())
            return false;
        QElapsedTimer t;
        t.start();
        window = x->waitForWindow(QStringLiteral("^Mirelune$"));
        // The timeline's peaks are drawn in its own yellow once the import is done.
        while (window && t.elapsed() < 45000) {
            if (yellowPixels(screen()) > 1500) {
                x->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
                return true;
            }
            QTest::qWait(100);
        }
        KeptImages::keep(screen(), QStringLiteral("transport-no-waveform"));
        return false;
    }

    void key(const QString &name, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            x->xdotool({QStringLiteral("key"), name});
    }

    QImage screen() { return x->screen(); }

    // Red over most of the pane's height: the 320 x 240 picture is enlarged to it.
    bool showsRed() { return pixelsNear(screen(), QColor(255, 0, 0), 60) > 40000; }

private slots:
    void cleanup()
    {
        pactl({"set-default-sink", "sinkA"});
        if (app && app->state() != QProcess::NotRunning) {
            app->terminate();
            if (!app->waitForFinished(5000))
                app->kill();
            app->waitForFinished();
        }
        app.reset();
    }

    // Space plays the file to its very last frame and stops there; the next press plays
    // it again from the top, and the one after pauses to silence.
    void playingToTheEndAndAgain()
    {
        const qint64 frames = 4 * kRate;
        QVERIFY(startWith(RampPlayback::wav(4)));
        PulseRecorder rec;
        QVERIFY(rec.start());
        key(QStringLiteral("space"));
        // Heard to the last frame, however late the key arrived.
        auto heardToTheEnd = [&](const QVector<TestRamp::Run> &runs) {
            return !runs.isEmpty() && runs.last().first + runs.last().length == frames;
        };
        QTRY_VERIFY_WITH_TIMEOUT(heardToTheEnd(TestRamp::runs(rec.soFar())), 30000);
        const QVector<TestRamp::Run> first = TestRamp::runs(rec.soFar());
        QVERIFY2(RampPlayback::continuous(first) && first.first().first == 0,
                 qPrintable(RampPlayback::describe(first)));
        // The end of the file is not a pause that plays nothing.
        const qint64 atEnd = rec.framesSoFar();
        key(QStringLiteral("space"));
        auto again = [&] { return TestRamp::runs(rec.soFar().mid(int(atEnd * 4))); };
        QTRY_VERIFY_WITH_TIMEOUT(!again().isEmpty() && again().last().first + again().last().length > kRate / 2,
                                 30000);
        key(QStringLiteral("space"));
        // The pause has come when the recording has ended in silence for a while.
        QTRY_VERIFY_WITH_TIMEOUT(TestRamp::runs(rec.soFar().right(kRate * 4 / 2)).isEmpty(), 30000);
        const QVector<TestRamp::Run> restarted = again();
        QVERIFY2(restarted.first().first == 0 && RampPlayback::forwardOnly(restarted, 0)
                     && restarted.last().first + restarted.last().length < frames,
                 qPrintable(RampPlayback::describe(restarted)));
        rec.stop();
    }

    // Paused at 3.0 s (three steps right from the start), Right goes to 4.0 and two Left
    // steps to 2.0, where play starts to the frame. A new default device takes the sound
    // over within about a second, going on from where it was.
    void stepsAndTheDeviceChange()
    {
        QVERIFY(startWith(RampPlayback::wav(8)));
        PulseRecorder recA(QStringLiteral("sinkA.monitor"));
        PulseRecorder recB(QStringLiteral("sinkB.monitor"));
        QVERIFY(recA.start());
        QVERIFY(recB.start());
        key(QStringLiteral("Right"), 4);
        key(QStringLiteral("Left"), 2);
        key(QStringLiteral("space"));
        QTRY_VERIFY_WITH_TIMEOUT(TestRamp::runs(recA.soFar()).size() > 0, 30000);
        QTest::qWait(500);
        const qint64 switchedB = recB.framesSoFar();
        const qint64 switchedA = recA.framesSoFar();
        QCOMPARE(pactl({"set-default-sink", "sinkB"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(TestRamp::runs(recB.soFar()).size() > 0, 30000);
        QTest::qWait(1500);
        key(QStringLiteral("space"));
        QTRY_VERIFY_WITH_TIMEOUT(TestRamp::runs(recB.soFar().right(kRate * 4 / 2)).isEmpty(), 30000);
        const QByteArray a = recA.stop();
        const QByteArray b = recB.stop();

        const QVector<TestRamp::Run> onA = TestRamp::runs(a);
        QVERIFY2(onA.first().first == 2 * kRate, qPrintable(RampPlayback::describe(onA)));
        const QVector<TestRamp::Run> onB = TestRamp::runs(b);
        const double delay = double(onB.first().offset - switchedB) / kRate;
        qInfo("the new device took over after %.2f s", delay);
        // About a second: the device is looked for every 500 ms, then the graph restarts.
        // The bound leaves a loaded machine room.
        QVERIFY2(delay < 3, qPrintable(QString::number(delay)));
        // Nothing more on the old device once the new one plays.
        const qint64 tookOver = switchedA + qint64(delay * kRate) + kRate / 2;
        const QVector<TestRamp::Run> lateA = TestRamp::runs(a.mid(int(tookOver * 4)));
        QVERIFY2(lateA.isEmpty(), qPrintable(RampPlayback::describe(lateA)));
        // It goes on where the old device stopped, hearing nothing twice.
        QVector<TestRamp::Run> both = onA;
        both += onB;
        QVERIFY2(RampPlayback::forwardOnly(both, kRate), qPrintable(RampPlayback::describe(both)));
    }

    // On a video paused at its first (black) frame each Right step shows the next frame,
    // red then black, and Left goes back one frame; then it plays with its picture.
    void videoStepsShowTheNextPicture()
    {
        QVERIFY(startWith(redBlackVideo()));
        QTRY_VERIFY(!showsRed());
        key(QStringLiteral("Right"));
        QTRY_VERIFY(showsRed());
        KeptImages::keep(screen(), QStringLiteral("transport-video-step-red"));
        key(QStringLiteral("Right"));
        QTRY_VERIFY(!showsRed());
        key(QStringLiteral("Left"));
        QTRY_VERIFY(showsRed());
        key(QStringLiteral("space"));
        QTest::qWait(1500);
        KeptImages::keep(screen(), QStringLiteral("transport-video-playing"));
        key(QStringLiteral("space"));
    }
};

XSESSION_PROGRAM_TEST_MAIN(TestTransportSystem)

#include "tst_transportsystem.moc"
