// The preview transport of the real main window (offscreen, product skin, real FFmpeg, the
// test world's sound server): jumps and steps on WAV, FLAC and AAC files, the playhead's
// drag, the end of playback, and the position, level and buffering displays.

// ctest: LIBS effects
// ctest: PROPERTIES TIMEOUT 300 RESOURCE_LOCK pulse

#include "app/mainwindow.h"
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
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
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
            QVERIFY2(seconds(w) < 1.0, qPrintable(QString::number(seconds(w))));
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
        QVERIFY2(at >= qint64(400) * F && at < qint64(400) * F + 48000,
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
