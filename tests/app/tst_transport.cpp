// The preview of the real main window (offscreen, product skin, real FFmpeg, the test
// world's sound server): jumps and steps on WAV, FLAC and AAC files, a click and a drag on
// the timeline, the end of playback, the position, level, buffering and export displays,
// and the zoom, scrolling, pinch, divider and drag-over of the panes.

// ctest: LIBS effects
// ctest: PROPERTIES TIMEOUT 300 RESOURCE_LOCK pulse

#include "app/mainwindow.h"
#include "common/decodedruns.h"
#include "common/pulserecorder.h"
#include "common/rampplayback.h"
#include "common/silentflac.h"
#include "common/testmedia.h"
#include "common/widgettest.h"
#include "effects/aubase.h"
#include "engine/audioprocessor.h"
#include "resources/resources.h"
#include "widgets/fancydisplay.h"
#include "widgets/mainwaveform.h"
#include "widgets/settingsstore.h"

#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTouchDevice>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>

using namespace WidgetTest;

namespace {

// A 1 kHz tone at 48 kHz, 20 s, at 1/8 of full scale (-18.1 dB) in both channels (a
// plain upmix would take 3 dB off), in the container of `suffix`.
QString tone(const QString &suffix)
{
    QStringList args{"-f", "lavfi", "-i", "sine=1000:sample_rate=48000:duration=20", "-af", "pan=stereo|c0=c0|c1=c0"};
    if (suffix == QLatin1String("m4a"))
        args << "-c:a" << "aac" << "-b:a" << "128k";
    return TestMedia::ffmpeg(QStringLiteral("sine-1000-48000-2-20s-eighth.%1").arg(suffix), args);
}

QString shortTone()
{
    return TestMedia::ffmpeg(QStringLiteral("sine-1000-48000-2-1.5s.wav"),
                             {"-f", "lavfi", "-i", "sine=1000:sample_rate=48000:duration=1.5", "-ac", "2"});
}

// A picture with a tone: 25 frames a second.
QString picture()
{
    return TestMedia::ffmpeg(QStringLiteral("testsrc2-160x120-25-aac-3s.mp4"),
                             {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
                              "sine=440:sample_rate=48000", "-t", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                              "-c:a", "aac", "-ac", "2"});
}

// FLAC in a live Matroska stream: no duration anywhere until it has been read.
QString unknownLength()
{
    return TestMedia::make(QStringLiteral("sine-1000-48000-2-20s-live.mkv"), QStringLiteral("sh"),
                           {"-c", "ffmpeg -v error -f lavfi -i sine=1000:sample_rate=48000:duration=20 -ac 2 "
                                  "-c:a flac -f matroska -live 1 - > \"$0\"",
                            "{out}"});
}

template<typename T = QWidget>
T *child(QWidget *w, const char *name)
{
    return w->findChild<T *>(QLatin1String(name));
}

double seconds(MainWindow &w)
{
    double s = 0;
    w.previewProcessor()->currentPosition(&s);
    return s;
}

double length(MainWindow &w)
{
    double s = 0;
    w.previewProcessor()->duration(&s);
    return s;
}

void clickButton(MainWindow &w, const char *name)
{
    child<QPushButton>(&w, name)->click();
}

bool showsPlay(MainWindow &w)
{
    return child(&w, "buttonPlay")->styleSheet().contains(QLatin1String("play-enabled.png"));
}

} // namespace

class TestTransport : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

    MainWindow &open(const QString &path)
    {
        window = std::make_unique<MainWindow>();
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("the window did not become active");
        window->importFile(path);
        return *window;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Resources::init());
        for (const char *suffix : {"wav", "flac", "m4a"})
            QVERIFY(!tone(QLatin1String(suffix)).isEmpty());
    }

    void init() { SettingsStore().clear(); }
    void cleanup() { window.reset(); }

    // From a paused position (`from`; negative counts from the end), a command by button
    // or key lands on `to` seconds (negative: from the end) exactly, to the frame.
    void jumpsAndSteps_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<double>("from");
        QTest::addColumn<QString>("command");
        QTest::addColumn<double>("to");
        for (const char *suffix : {"wav", "flac", "m4a"}) {
            const QString path = tone(QLatin1String(suffix));
            auto row = [&](const char *what) -> QTestData & { return QTest::addRow("%s: %s", suffix, what); };
            row("Forward 5 s before the end") << path << -5.0 << "buttonForward" << -0.0;
            row("Forward at 3 s") << path << 3.0 << "buttonForward" << 13.0;
            row("Rewind at 4 s") << path << 4.0 << "buttonRewind" << 0.0;
            row("Rewind at 14.5 s") << path << 14.5 << "buttonRewind" << 4.5;
            row("End") << path << 3.0 << "buttonEnd" << -0.0;
            row("Begin") << path << 7.0 << "buttonBegin" << 0.0;
            row("Right at 3 s") << path << 3.0 << "Right" << 4.0;
            row("Left at 3 s") << path << 3.0 << "Left" << 2.0;
            row("Left at 0.5 s") << path << 0.5 << "Left" << 0.0;
            row("Right 0.5 s before the end") << path << -0.5 << "Right" << -0.0;
        }
        QTest::addRow("Up") << tone(QStringLiteral("wav")) << 7.0 << "Up" << 0.0;
        QTest::addRow("Home") << tone(QStringLiteral("wav")) << 7.0 << "Home" << 0.0;
        // Without a known length nothing is clamped to it.
        QTest::addRow("Forward on a file of unknown length") << unknownLength() << 3.0 << "buttonForward" << 13.0;
        QTest::addRow("Right on a file of unknown length") << unknownLength() << 3.0 << "Right" << 4.0;
    }

    void jumpsAndSteps()
    {
        QFETCH(QString, path);
        QFETCH(double, from);
        QFETCH(QString, command);
        QFETCH(double, to);
        MainWindow &w = open(path);
        AudioProcessor *p = w.previewProcessor();
        QVERIFY(p);
        const int rate = p->format().sampleRate();
        const double d = length(w);
        if (std::signbit(from))
            from += d;
        if (std::signbit(to))
            to += d;
        p->seekToFrame(qint64(std::llround(from * rate)));
        if (command.startsWith(QLatin1String("button"))) {
            clickButton(w, qPrintable(command));
        } else {
            const Qt::Key key = command == QLatin1String("Right") ? Qt::Key_Right
                                : command == QLatin1String("Left") ? Qt::Key_Left
                                : command == QLatin1String("Up")   ? Qt::Key_Up
                                                                   : Qt::Key_Home;
            QTest::keyClick(&w, key);
        }
        QCOMPARE(p->currentPosition(), qint64(std::llround(to * rate)));
        QCOMPARE(p->state(), int(AudioProcessor::Paused));
        // The 10 ms display follows: the clock text and the playhead.
        QTRY_COMPARE(child<QLabel>(&w, "labelCurTime")->text(), MainWindow::clockText(to));
        QTRY_COMPARE(child<MainWaveform>(&w, "widgetWaveform")->playhead(), p->currentPosition());
    }

    // A click on the timeline at 10.01 s of a FLAC and an AAC file: the position shows
    // exactly that, and Play starts the sound there (the ramp to the frame; the AAC's
    // noise matched against its own decode).
    void aClickOnTheTimelinePlaysFromThere_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addRow("FLAC") << QStringLiteral("flac");
        QTest::addRow("AAC") << QStringLiteral("aac");
    }

    void aClickOnTheTimelinePlaysFromThere()
    {
        QFETCH(QString, codec);
        QByteArray reference;
        const QString path = RampPlayback::codecFile(codec, &reference);
        QVERIFY(!path.isEmpty());
        MainWindow &w = open(path);
        AudioProcessor *p = w.previewProcessor();
        auto *timeline = child<MainWaveform>(&w, "widgetWaveform");
        const qint64 target = 480480;
        emit timeline->playheadClicked(target);
        QCOMPARE(p->currentPosition(), target);
        QCOMPARE(seconds(w), 10.01);
        QTRY_COMPARE(child<QLabel>(&w, "labelCurTime")->text(), QStringLiteral("00:00:10"));
        PulseRecorder rec;
        QVERIFY(rec.start());
        clickButton(w, "buttonPlay");
        // Half a second of sound, however late it starts.
        auto soundFrames = [&] {
            const QByteArray pcm = rec.soFar();
            const auto *f = reinterpret_cast<const quint32 *>(pcm.constData());
            return std::count_if(f, f + pcm.size() / 4, [](quint32 frame) { return frame != 0; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(soundFrames() > 48000 / 2, 20000);
        clickButton(w, "buttonPlay");
        const QByteArray pcm = rec.stop();
        const QVector<TestRamp::Run> heard =
            reference.isEmpty() ? TestRamp::runs(pcm)
                                : DecodedRuns::runs(pcm, reference, target - 48000, target + 48000 * 5);
        QVERIFY2(!heard.isEmpty() && heard.first().first == target, qPrintable(RampPlayback::describe(heard)));
    }

    // While playing the steps do nothing: no seek reaches the source.
    void stepsAreRefusedWhilePlaying()
    {
        MainWindow &w = open(tone(QStringLiteral("wav")));
        AudioProcessor *p = w.previewProcessor();
        p->seek(5);
        clickButton(w, "buttonPlay");
        QCOMPARE(p->state(), int(AudioProcessor::Playing));
        const qint64 seeks = p->sourceSeeks();
        QTest::keyClick(&w, Qt::Key_Right);
        QTest::keyClick(&w, Qt::Key_Left);
        QCOMPARE(p->sourceSeeks(), seeks);
        QCOMPARE(p->state(), int(AudioProcessor::Playing));
        // A jump is no step: it seeks while playing and goes on playing.
        clickButton(w, "buttonRewind");
        QVERIFY(p->sourceSeeks() > seeks);
        QCOMPARE(p->state(), int(AudioProcessor::Playing));
        QVERIFY2(seconds(w) < 4.5, qPrintable(QString::number(seconds(w))));
    }

    // Playback that reaches the end pauses there with the play image and Save enabled;
    // Play then starts again from the top, as it does after End.
    void theEndOfPlayback()
    {
        MainWindow &w = open(shortTone());
        AudioProcessor *p = w.previewProcessor();
        QVERIFY(showsPlay(w));
        clickButton(w, "buttonPlay");
        QCOMPARE(p->state(), int(AudioProcessor::Playing));
        QVERIFY(!showsPlay(w));
        QVERIFY(!child(&w, "buttonSave")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(p->state() != AudioProcessor::Playing, 20000);
        QCOMPARE(p->state(), int(AudioProcessor::Paused));
        QVERIFY(showsPlay(w));
        QVERIFY(child(&w, "buttonSave")->isEnabled());
        QCOMPARE(p->currentPosition(), p->duration());
        QCOMPARE(child<QLabel>(&w, "labelCurTime")->text(), QStringLiteral("00:00:01"));

        // Play at the end, and after End, starts again from the top.
        for (const char *how : {"after the end", "after End"}) {
            if (how == QLatin1String("after End")) {
                clickButton(w, "buttonEnd");
                QCOMPARE(p->currentPosition(), p->duration());
            }
            const qint64 seeks = p->sourceSeeks();
            clickButton(w, "buttonPlay");
            QVERIFY2(p->sourceSeeks() > seeks, how);
            QCOMPARE(p->state(), int(AudioProcessor::Playing));
            QVERIFY(!child(&w, "buttonSave")->isEnabled());
            QTRY_VERIFY(p->currentPosition() > 0);
            // Not at the end, where it was: 1.5 s away.
            QVERIFY2(seconds(w) < 1.4, qPrintable(QString::number(seconds(w))));
            clickButton(w, "buttonPlay");
            QCOMPARE(p->state(), int(AudioProcessor::Paused));
        }
    }

    // A drag of the playhead while playing pauses the sound during the drag and plays on
    // from the release; while paused it stays paused. Either way the position is where
    // the pointer was released.
    void draggingThePlayhead_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addRow("while playing") << true;
        QTest::addRow("while paused") << false;
    }

    void draggingThePlayhead()
    {
        QFETCH(bool, playing);
        MainWindow &w = open(tone(QStringLiteral("wav")));
        AudioProcessor *p = w.previewProcessor();
        auto *timeline = child<MainWaveform>(&w, "widgetWaveform");
        if (playing)
            clickButton(w, "buttonPlay");
        const int F = w.framesPerBar();
        const int y = 20; // the band above the ruler's labels
        press(timeline, QPoint(100, y));
        for (int x = 130; x <= 400; x += 30) {
            move(timeline, QPoint(x, y), Qt::LeftButton);
            QCOMPARE(p->state(), int(AudioProcessor::Paused));
            // Scrubbing seeks to the pointer at once.
            QCOMPARE(p->currentPosition(), qint64(x) * F);
        }
        release(timeline, QPoint(400, y));
        QCOMPARE(p->state(), int(playing ? AudioProcessor::Playing : AudioProcessor::Paused));
        const qint64 at = p->currentPosition();
        QVERIFY2(at >= qint64(400) * F && at < qint64(400) * F + 2 * 48000,
                 qPrintable(QStringLiteral("%1 for %2").arg(at).arg(400 * F)));
        if (playing)
            QTRY_VERIFY(p->currentPosition() > at);
    }

    // The 100 ms level display shows what plays: the tone's peak.
    void theLevelDisplay()
    {
        MainWindow &w = open(tone(QStringLiteral("wav")));
        auto *level = child<QWidget>(&w, "widgetLevel")->findChild<FancyDisplay *>(QStringLiteral("labelLevel"));
        QVERIFY(level);
        QCOMPARE(level->text(), QStringLiteral("--"));
        clickButton(w, "buttonPlay");
        QTRY_COMPARE_WITH_TIMEOUT(level->text(), formatLevelDb(-18.1), 10000);
    }

    // Slow buffering while playing shows the warning with its rising share; full buffers
    // and a pause hide it. The processor's own reports are held back, so that the series
    // is the test's.
    void theBufferingWarning()
    {
        MainWindow &w = open(tone(QStringLiteral("wav")));
        AudioProcessor *p = w.previewProcessor();
        QVERIFY(disconnect(p, &AudioProcessor::processingLatency, &w, nullptr));
        auto report = [&](double progress) {
            QVERIFY(QMetaObject::invokeMethod(&w, "processingLatency", Q_ARG(double, progress)));
        };
        QWidget *warning = child(&w, "widgetLatencyWarning");
        auto *bar = child<QProgressBar>(&w, "progressLatency");
        auto *label = child<QLabel>(&w, "labelLatencyProgress");
        const QString hiddenLook = bar->styleSheet();

        const QString before = label->text();
        report(0.2); // paused: nothing
        QCOMPARE(label->text(), before);
        clickButton(w, "buttonPlay");
        report(0.2);
        QCOMPARE(label->text(), QStringLiteral("20%"));
        QCOMPARE(bar->value(), 200);
        QVERIFY(!warning->isVisible());
        // A tenth of the buffer in more than 100 ms: more than a second for all of it.
        QTest::qWait(150);
        report(0.3);
        QVERIFY(warning->isVisible());
        QVERIFY(bar->styleSheet().contains(QLatin1String("#f9a800")));
        QCOMPARE(label->text(), QStringLiteral("30%"));
        report(0.35);
        QCOMPARE(label->text(), QStringLiteral("35%"));
        report(1.01);
        QVERIFY(!warning->isVisible());
        QCOMPARE(bar->styleSheet(), hiddenLook);

        QTest::qWait(150);
        report(0.1);
        QTest::qWait(150);
        report(0.2);
        QVERIFY(warning->isVisible());
        clickButton(w, "buttonPlay");
        QVERIFY(!warning->isVisible());
        QCOMPARE(bar->styleSheet(), hiddenLook);
    }

    // The clock texts of long files.
    void durationLabels_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<QString>("text");
        QTest::addRow("80 minutes") << 8000 << qint64(80) * 60 * 8000 << "01:20:00";
        QTest::addRow("25 hours") << 8000 << qint64(25) * 3600 * 8000 << "01:00:00";
    }

    void durationLabels()
    {
        QFETCH(int, rate);
        QFETCH(qint64, frames);
        QFETCH(QString, text);
        const QString path = SilentFlac::make(rate, frames);
        QVERIFY(!path.isEmpty());
        MainWindow &w = open(path);
        QVERIFY(w.previewProcessor());
        QCOMPARE(w.previewProcessor()->duration(), frames);
        QCOMPARE(child<QLabel>(&w, "labelTime")->text(), text);
        QCOMPARE(child<QLabel>(&w, "labelCurTime")->text(), QStringLiteral("00:00:00"));
    }

    // Right after an import the zoom is at its minimum with the whole file in view from
    // frame 0; its maximum shows one frame per bar centred on the playhead; a wheel notch
    // over the bars moves the slider by one page step, over the dB scale not at all; a
    // resize keeps the slider's value and the view's first frame.
    void theZoomAndTheView()
    {
        MainWindow &w = open(tone(QStringLiteral("wav")));
        AudioProcessor *p = w.previewProcessor();
        auto *timeline = child<MainWaveform>(&w, "widgetWaveform");
        auto *zoom = child<QSlider>(&w, "sliderScale");
        auto *scroller = child<QScrollBar>(&w, "scrollerPosition");
        const qint64 N = p->duration();
        QCOMPARE(zoom->value(), zoom->minimum());
        QCOMPARE(timeline->viewStart(), qint64(0));
        QCOMPARE(timeline->viewFramesPerBar(), double(w.framesPerBar()));
        // The file's last frame lies left of the dB scale.
        QVERIFY2(qint64(w.framesPerBar()) * (timeline->width() - MainWaveform::kScaleWidth - 1) >= N,
                 qPrintable(QString::number(w.framesPerBar())));
        QCOMPARE(scroller->maximum(), 0);

        p->seek(10.0);
        QTRY_COMPARE(timeline->playhead(), qint64(480000));
        zoom->setValue(zoom->maximum());
        QCOMPARE(timeline->viewFramesPerBar(), 1.0);
        const int bars = timeline->visibleBarCount();
        QCOMPARE(timeline->viewStart(), qint64(480000 - bars / 2));
        QCOMPARE(scroller->value(), 480000 - bars / 2);
        QCOMPARE(scroller->maximum(), int(N - bars));
        QCOMPARE(scroller->pageStep(), bars);

        zoom->setValue(zoom->minimum());
        const QPoint overBars(100, timeline->height() / 2);
        wheel(timeline, overBars, QPoint(0, 120));
        QCOMPARE(zoom->value(), zoom->minimum() + zoom->pageStep());
        wheel(timeline, QPoint(timeline->width() - 20, timeline->height() / 2), QPoint(0, 120));
        QCOMPARE(zoom->value(), zoom->minimum() + zoom->pageStep());
        wheel(timeline, overBars, QPoint(0, -120));
        QCOMPARE(zoom->value(), zoom->minimum());

        zoom->setValue(zoom->maximum() / 2);
        scroller->setValue(scroller->maximum() / 2);
        const int value = zoom->value();
        const qint64 first = timeline->viewStart();
        const qint64 perBar = qint64(timeline->viewFramesPerBar());
        QVERIFY(first > 0 && perBar > 1);
        const int width = timeline->width();
        w.resize(w.width() + 150, w.height());
        QTRY_VERIFY(timeline->width() > width);
        QCOMPARE(zoom->value(), value);
        QCOMPARE(timeline->viewStart(), first);
    }

    // A file of more frames than an int counts (3.1 h at 192 kHz) scrolls, at one frame per
    // bar, to a view that ends at its last frame, and back a bar at a time.
    void aLongFileScrollsToItsEnd()
    {
        const qint64 frames = (qint64(1) << 31) + 192000 * 10;
        const QString path = SilentFlac::make(192000, frames);
        QVERIFY(!path.isEmpty());
        MainWindow &w = open(path);
        QVERIFY(w.previewProcessor());
        QCOMPARE(w.previewProcessor()->duration(), frames);
        auto *timeline = child<MainWaveform>(&w, "widgetWaveform");
        auto *zoom = child<QSlider>(&w, "sliderScale");
        auto *scroller = child<QScrollBar>(&w, "scrollerPosition");
        zoom->setValue(zoom->maximum());
        QCOMPARE(timeline->viewFramesPerBar(), 1.0);
        const qint64 last = frames - timeline->visibleBarCount();
        scroller->setValue(scroller->maximum());
        QCOMPARE(timeline->viewStart(), last);
        scroller->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QVERIFY2(timeline->viewStart() < last && timeline->viewStart() >= last - 2,
                 qPrintable(QString::number(last - timeline->viewStart())));
        // A playhead beyond the view scrolls it: the timeline asks, the window follows.
        scroller->setValue(0);
        w.previewProcessor()->seekToFrame(frames - 1);
        QTRY_COMPARE(timeline->playhead(), frames - 1);
        QCOMPARE(timeline->viewStart(), last);
        QCOMPARE(scroller->value(), scroller->maximum());
    }

    // A pinch of the touch-pad zooms from the slider's value at the gesture's start by the
    // total scale: opening the fingers by 1.5 adds 1.5 page steps, closing them to half
    // takes 2 off.
    void thePinch_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<double>("steps");
        QTest::addRow("opening by 1.5") << 100 << 150 << 1.5;
        QTest::addRow("closing to half") << 100 << 50 << -2.0;
    }

    void thePinch()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(double, steps);
        MainWindow &w = open(tone(QStringLiteral("wav")));
        auto *zoom = child<QSlider>(&w, "sliderScale");
        auto *timeline = child<MainWaveform>(&w, "widgetWaveform");
        zoom->setValue(zoom->minimum() + 5 * zoom->pageStep());
        const int start = zoom->value();
        static QTouchDevice *pad = QTest::createTouchDevice(QTouchDevice::TouchPad);
        const QPoint c = timeline->rect().center();
        auto at = [&](int distance, int side) { return c + QPoint(side * distance / 2, 0); };
        QTest::touchEvent(&w, pad).press(0, at(from, -1), timeline).press(1, at(from, 1), timeline);
        // One move: Qt 5 runs its recogniser twice over every later move of a touch that
        // the window itself takes, so that its total scale would be more than the fingers'.
        QTest::touchEvent(&w, pad).move(0, at(to, -1), timeline).move(1, at(to, 1), timeline);
        QTest::touchEvent(&w, pad).release(0, at(to, -1), timeline).release(1, at(to, 1), timeline);
        const int expected = int(start + zoom->pageStep() * steps);
        QVERIFY2(qAbs(zoom->value() - expected) <= 1,
                 qPrintable(QStringLiteral("%1 from %2, expected %3").arg(zoom->value()).arg(start).arg(expected)));
    }

    // Dragging the divider up gives the timeline more room and down gives it back to the
    // picture, by the stretch the drag's travel makes of the panes' heights at the press,
    // within 40..200; dragged up past the pane it stops at 200. On an audio file, whose
    // pane does not stretch, nothing moves.
    void theDivider_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QVector<int>>("drags");
        QTest::addRow("video, up by 60 and down by 40") << true << QVector<int>{-60, 40};
        QTest::addRow("video, up past the pane") << true << QVector<int>{-2000};
        QTest::addRow("audio, up by 60") << false << QVector<int>{-60};
    }

    void theDivider()
    {
        QFETCH(bool, video);
        QFETCH(QVector<int>, drags);
        MainWindow &w = open(video ? picture() : tone(QStringLiteral("wav")));
        QWidget *divider = child(&w, "widgetSplitter");
        QWidget *pane = child(&w, "widgetVideoPreview");
        auto *timeline = child<MainWaveform>(&w, "widgetWaveform");
        auto *box = qobject_cast<QVBoxLayout *>(divider->parentWidget()->layout());
        QVERIFY(box);
        QCOMPARE(box->stretch(2), 40);
        for (int delta : drags) {
            const int P = pane->height(), W = timeline->height();
            const int expected = MainWindow::waveformStretch(P, W, box->stretch(0), delta);
            const QPoint c = divider->rect().center();
            press(divider, c);
            // The travel counts from the press on the screen, wherever the divider goes.
            move(divider, c + QPoint(0, delta / 2), Qt::LeftButton);
            move(divider, c + QPoint(0, delta), Qt::LeftButton);
            release(divider, c + QPoint(0, delta));
            QCOMPARE(box->stretch(2), expected);
            if (!video) {
                QCOMPARE(expected, 40);
                continue;
            }
            if (delta < -P)
                QCOMPARE(expected, 200);
            QTRY_VERIFY2(delta < 0 ? timeline->height() > W : timeline->height() < W,
                         qPrintable(QStringLiteral("%1 -> %2 at stretch %3").arg(W).arg(timeline->height()).arg(expected)));
        }
    }

    // A file dragged over a window with a video hides the picture, the divider and the
    // timeline so that the drop zone shows; leaving without a drop shows them again.
    void aDragOverThePanesHidesThem()
    {
        MainWindow &w = open(picture());
        QWidget *zone = child(&w, "widgetDragNDrop");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(tone(QStringLiteral("wav")))});
        const char *panes[] = {"widgetVideoPreview", "widgetSplitter", "widgetWaveform"};
        QVERIFY(dragEnter(zone, zone->rect().center(), &data));
        for (const char *pane : panes)
            QVERIFY2(!child(&w, pane)->isVisible(), pane);
        dragLeave(zone);
        for (const char *pane : panes)
            QVERIFY2(child(&w, pane)->isVisible(), pane);
        QVERIFY(w.previewProcessor());
    }

    // During an export the display shows the saved share; without a known length it
    // shows no share at all rather than a division by zero.
    void theExportProgress_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("known");
        QTest::addRow("a known length") << tone(QStringLiteral("wav")) << true;
        QTest::addRow("an unknown length") << unknownLength() << false;
    }

    void theExportProgress()
    {
        QFETCH(QString, path);
        QFETCH(bool, known);
        MainWindow &w = open(path);
        AudioProcessor *p = w.previewProcessor();
        QCOMPARE(p->duration() > 0, known);
        QTemporaryDir dir;
        QVERIFY(p->setTarget(dir.filePath(QStringLiteral("out.wav"))));
        QVERIFY(p->play());
        w.refreshControls();
        auto *label = child<QLabel>(&w, "labelExportProgress");
        auto *bar = child<QProgressBar>(&w, "progressExport");
        const QString curTime = child<QLabel>(&w, "labelCurTime")->text();
        // Until a second has been saved.
        QTRY_VERIFY_WITH_TIMEOUT(seconds(w) > 1, 20000);
        QTest::qWait(50);
        if (known) {
            QTRY_VERIFY(bar->value() >= 50);
            const int percent = label->text().mid(7).chopped(1).toInt();
            QCOMPARE(label->text(), QStringLiteral("Saving %1%").arg(percent));
            QVERIFY2(percent >= 5 && percent <= 100, qPrintable(label->text()));
        } else {
            QCOMPARE(label->text(), QStringLiteral("Saving 0%"));
            QCOMPARE(bar->value(), 0);
        }
        // The clock is left as it was while saving.
        QCOMPARE(child<QLabel>(&w, "labelCurTime")->text(), curTime);
        p->stop();
        p->removeTarget();
    }
};

QTEST_MAIN(TestTransport)
#include "tst_transport.moc"
