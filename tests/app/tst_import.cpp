// Importing files into the real main window (offscreen, product skin, real FFmpeg and
// the test world's sound server), the commands that act on a loaded file, and the state
// of the controls in each state of the application. Modal dialogs are answered as a user
// answers them.

// ctest: LIBS effects
// ctest: PROPERTIES TIMEOUT 240 RESOURCE_LOCK pulse

#include "app/effectuicontainer.h"
#include "app/mainwindow.h"
#include "common/answerer.h"
#include "common/keptimages.h"
#include "common/testmedia.h"
#include "common/widgettest.h"
#include "effects/aubase.h"
#include "effects/undomanager.h"
#include "engine/audioprocessor.h"
#include "engine/filteraudiounit.h"
#include "resources/resources.h"
#include "widgets/fancydisplay.h"
#include "widgets/fancylineedit.h"
#include "widgets/fancyqslider.h"
#include "widgets/mainwaveform.h"
#include "widgets/outputgainwidget.h"
#include "widgets/settingsstore.h"
#include "widgets/toptitlewidget.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

using namespace WidgetTest;

namespace {

QString toneWav()
{
    return TestMedia::ffmpeg(QStringLiteral("sine-1000-44100-2-4s.wav"),
                             {"-f", "lavfi", "-i", "sine=1000:sample_rate=44100:duration=4", "-ac", "2"});
}

// Long enough that playback and a real-time export are still running when a test has
// done its work.
QString longToneWav()
{
    return TestMedia::ffmpeg(QStringLiteral("sine-1000-44100-2-20s.wav"),
                             {"-f", "lavfi", "-i", "sine=1000:sample_rate=44100:duration=20", "-ac", "2"});
}

QString videoMp4()
{
    return TestMedia::ffmpeg(QStringLiteral("testsrc2-160x120-25-aac-3s.mp4"),
                             {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
                              "sine=440:sample_rate=48000", "-t", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                              "-c:a", "aac", "-ac", "2"});
}

QString videoOnly()
{
    return TestMedia::ffmpeg(QStringLiteral("testsrc2-160x120-25-noaudio-1s.mp4"),
                             {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-t", "1", "-c:v", "libx264",
                              "-pix_fmt", "yuv420p"});
}

QString coverArtMp3()
{
    const QString cover = TestMedia::ffmpeg(QStringLiteral("cover-64.png"),
                                            {"-f", "lavfi", "-i", "testsrc2=size=64x64", "-frames:v", "1"});
    return TestMedia::ffmpeg(QStringLiteral("sine-44100-2-cover-12s.mp3"),
                             {"-f", "lavfi", "-i", "sine=660:sample_rate=44100:duration=12", "-i", cover,
                              "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-ac", "2", "-c:v", "png",
                              "-disposition:v", "attached_pic", "-id3v2_version", "3"});
}

QString randomBytes()
{
    const QString path = TestMedia::dir() + QStringLiteral("/random-64k.mp4");
    if (!QFile::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        QByteArray bytes(65536, '\0');
        quint32 x = 12345;
        for (char &c : bytes) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        f.write(bytes);
    }
    return path;
}

// Video, English AAC 48 kHz stereo, German PCM 44.1 kHz mono: audio at list positions 1
// and 2.
QString twoAudioTracks()
{
    return TestMedia::ffmpeg(
        QStringLiteral("h264-aac-pcm-2audio-2s.mkv"),
        {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-f", "lavfi", "-i", "sine=330:sample_rate=48000",
         "-f", "lavfi", "-i", "sine=550:sample_rate=44100", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-t", "2",
         "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a:0", "aac", "-ac:a:0", "2", "-c:a:1", "pcm_s16le",
         "-ac:a:1", "1", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=ger"});
}

QWidget *child(QWidget *w, const char *name)
{
    return w->findChild<QWidget *>(QLatin1String(name));
}

void clickButton(QWidget *w, const char *name)
{
    qobject_cast<QPushButton *>(child(w, name))->click();
}

// Every file in `dir`, the hidden ones (an unfinished export's) included.
QStringList files(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Starts an export of the loaded file into `dir` at the pace of playback, and waits until
// the writer has a file there.
bool startExport(MainWindow &w, const QTemporaryDir &dir)
{
    if (!w.previewProcessor()->setTarget(dir.filePath(QStringLiteral("export.wav"))))
        return false;
    w.previewProcessor()->play();
    w.refreshControls();
    // Only a guard against a hang: a loaded machine may take many seconds to open the file.
    QElapsedTimer t;
    t.start();
    while (files(dir).isEmpty() && t.elapsed() < 60000)
        QTest::qWait(20);
    return !files(dir).isEmpty();
}

} // namespace

class TestImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Resources::init());
        QVERIFY(!toneWav().isEmpty());
        QVERIFY(!videoMp4().isEmpty());
    }

    void init() { SettingsStore().clear(); }

    // `over`: a video file is loaded first, and the question answered with "LOAD". A failed
    // import leaves the empty window either way.
    void importTable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("over");
        QTest::addColumn<QString>("message"); // "*" for any message
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("picture");
        QTest::addRow("a WAV") << toneWav() << false << QString() << true << false;
        QTest::addRow("an MP4 with video") << videoMp4() << false << QString() << true << true;
        QTest::addRow("an MP3 with cover art") << coverArtMp3() << false << QString() << true << false;
        QTest::addRow("a video without audio")
            << videoOnly() << false << QStringLiteral("The selected video file doesn't contain audio tracks.") << false
            << false;
        QTest::addRow("random bytes") << randomBytes() << false << QStringLiteral("*") << false << false;
        QTest::addRow("a missing path") << TestMedia::dir() + QStringLiteral("/no such file.wav") << false
                                        << QStringLiteral("The specified filename is invalid.") << false << false;
        QTest::addRow("a WAV over a video") << toneWav() << true << QString() << true << false;
        QTest::addRow("random bytes over a video") << randomBytes() << true << QStringLiteral("*") << false << false;
    }

    void importTable()
    {
        QFETCH(QString, path);
        QFETCH(bool, over);
        QFETCH(QString, message);
        QFETCH(bool, loaded);
        QFETCH(bool, picture);
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (over) {
            w.importFile(videoMp4());
            QVERIFY(w.pictureProcessor());
            QTRY_VERIFY(!child(&w, "labelTime")->property("text").toString().isEmpty());
        }
        Answerer answers([](QDialog *d) {
            Answerer::press(d->findChild<QPushButton *>(QStringLiteral("LOAD")) ? QStringLiteral("LOAD")
                                                                                : QStringLiteral("CLOSE"))(d);
        });
        w.importFile(path);
        QStringList errors = answers.texts;
        if (over)
            QVERIFY(errors.takeFirst().startsWith(QStringLiteral("Are you sure you want to load ")));
        QCOMPARE(errors.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty() && message != QLatin1String("*"))
            QCOMPARE(errors.value(0), message);
        QCOMPARE(w.previewProcessor() != nullptr, loaded);
        QCOMPARE(w.pictureProcessor() != nullptr, picture);
        for (const char *pane : {"widgetVideoPreview", "widgetSplitter", "widgetWaveform"})
            QVERIFY2(child(&w, pane)->isVisible() == loaded, pane);
        QCOMPARE(child(&w, "buttonPlay")->isEnabled(), loaded);
        QCOMPARE(w.findChild<TopTitleWidget *>()->title(), loaded ? QFileInfo(path).fileName() : QString());
        QCOMPARE(child(&w, "labelTime")->property("text").toString().isEmpty(), !loaded);
        auto *box = qobject_cast<QVBoxLayout *>(child(&w, "widgetDragNDrop")->layout());
        QVERIFY(box);
        if (loaded) {
            QCOMPARE(box->stretch(0), picture ? 100 : 0);
            QCOMPARE(SettingsStore().value(QStringLiteral("default_dir")).toString(), path);
            QCOMPARE(w.previewProcessor()->state(), int(AudioProcessor::Paused));
        }
        if (picture) {
            // The first frame reaches the pane while paused.
            auto *pane = qobject_cast<FancyDisplay *>(child(&w, "widgetVideoPreview"));
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const QImage img = grab(pane);
                    const QColor c = probe(img, pane->rect().center());
                    return c.value() > 40;
                }(),
                10000);
            KeptImages::keep(grab(&w), QStringLiteral("mainwindow-video-loaded"));
        }
    }

    // A relative start-up name is taken in the current folder, not as an FFmpeg protocol.
    void aRelativePathIsTheFileInTheCurrentFolder()
    {
        const QString wav = toneWav();
        const QString before = QDir::currentPath();
        QDir::setCurrent(QFileInfo(wav).absolutePath());
        MainWindow w;
        w.importFile(QFileInfo(wav).fileName());
        QDir::setCurrent(before);
        QVERIFY(w.previewProcessor());
        QCOMPARE(SettingsStore().value(QStringLiteral("default_dir")).toString(), wav);
    }

    void theTrackDialogChoosesTheAudio()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QString infoText;
        Answerer answers([&](QDialog *d) {
            if (auto *table = d->findChild<QTableWidget *>(QStringLiteral("tableChannels"))) {
                KeptImages::keep(grab(d), QStringLiteral("import-track-dialog"));
                QCOMPARE(table->rowCount(), 2);
                QCOMPARE(table->item(0, 1)->text(), QStringLiteral("eng"));
                QCOMPARE(table->item(1, 1)->text(), QStringLiteral("ger"));
                QCOMPARE(table->item(1, 2)->text(), QStringLiteral("44100"));
                // Channels and bits: AAC decodes to 32-bit float, the PCM track is 16-bit.
                QCOMPARE(table->item(0, 3)->text(), QStringLiteral("2"));
                QCOMPARE(table->item(0, 4)->text(), QStringLiteral("32"));
                QCOMPARE(table->item(1, 3)->text(), QStringLiteral("1"));
                QCOMPARE(table->item(1, 4)->text(), QStringLiteral("16"));
                table->selectRow(1);
                d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            } else {
                for (QLabel *l : d->findChildren<QLabel *>())
                    infoText += l->text() + QLatin1Char('\n');
                d->accept();
            }
        });
        w.importFile(twoAudioTracks());
        QVERIFY(w.previewProcessor());
        QCOMPARE(w.previewProcessor()->audioTrackIndex(), 2);
        QCOMPARE(w.timelineProcessor()->audioTrackIndex(), 2);
        QCOMPARE(w.previewProcessor()->format().sampleRate(), 44100);
        qobject_cast<QPushButton *>(child(&w, "buttonInfo"))->click();
        QVERIFY2(infoText.contains(QStringLiteral("44.1 kHz")), qPrintable(infoText));
    }

    // Cancelling the track choice is no error: the window is left empty and says nothing.
    void cancellingTheTrackDialogLeavesTheWindowEmpty()
    {
        MainWindow w;
        w.show();
        Answerer answers([](QDialog *d) { d->reject(); });
        w.importFile(twoAudioTracks());
        QCOMPARE(answers.texts, QStringList{QStringLiteral("SelectAudioTrackDialog")});
        QVERIFY(!w.previewProcessor());
        QVERIFY(child(&w, "buttonImport")->isEnabled());
        QVERIFY(child(&w, "widgetDragNDrop")->isEnabled());
        QVERIFY(!child(&w, "widgetWaveform")->isVisible());
    }

    // Space while the track dialog is open goes to the dialog: nothing plays, the import
    // goes on when the dialog is answered, and a second import meanwhile is refused.
    void theTrackDialogKeepsTheKeyboardAndTheImport()
    {
        MainWindow w;
        qApp->installEventFilter(&w);
        w.importFile(toneWav());
        QVERIFY(w.previewProcessor());
        Answerer answers([&](QDialog *d) {
            if (qobject_cast<QMessageBox *>(d)) {
                d->findChild<QPushButton *>(QStringLiteral("LOAD"))->click();
                return;
            }
            QTest::keyClick(d, Qt::Key_Space);
            w.importFile(toneWav());
            QVERIFY(!w.previewProcessor() || w.previewProcessor()->state() != AudioProcessor::Playing);
            d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        w.importFile(twoAudioTracks());
        QCOMPARE(answers.texts.size(), 2);
        QVERIFY(w.previewProcessor());
        QCOMPARE(w.previewProcessor()->audioTrackIndex(), 1);
    }

    void aSecondImportStartsAfresh()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.importFile(videoMp4());
        QVERIFY(w.previewProcessor());
        auto *row = w.findChild<EffectUIContainer *>(QStringLiteral("widgetGustwane"));
        auto *slider = row->findChild<FancyQSlider *>(QStringLiteral("sliderStrength"));
        w.previewProcessor()->gustwaneFilter()->audioUnit()->setParameter(ParamStrength, 35, &w);
        QCOMPARE(slider->value(), 35);
        w.findChild<OutputGainWidget *>(QStringLiteral("widgetOutput"))->setGain(6);
        auto *zoom = qobject_cast<QSlider *>(child(&w, "sliderScale"));
        zoom->setValue(zoom->maximum());
        auto *scroller = qobject_cast<QScrollBar *>(child(&w, "scrollerPosition"));
        scroller->setValue(scroller->maximum() / 2);
        QVERIFY(scroller->value() > 0);
        w.previewProcessor()->seek(1.5);
        QVERIFY(!UndoManager::instance()->names(true).isEmpty());

        Answerer answers(Answerer::press(QStringLiteral("LOAD")));
        w.importFile(toneWav());
        QCOMPARE(answers.texts.size(), 1);
        QVERIFY(answers.texts.value(0).startsWith(QStringLiteral("Are you sure you want to load sine-1000")));
        QCOMPARE(slider->value(), 80);
        QCOMPARE(w.previewProcessor()->gustwaneFilter()->audioUnit()->getParameter(ParamStrength), 80.0f);
        QCOMPARE(w.findChild<FancyLineEdit *>(QStringLiteral("editGain"))->value(), 0.0f);
        QVERIFY(UndoManager::instance()->names(true).isEmpty());
        QCOMPARE(zoom->value(), zoom->minimum());
        // Zoomed out, the view starts at the file's start.
        QCOMPARE(scroller->value(), 0);
        auto *timeline = w.findChild<MainWaveform *>(QStringLiteral("widgetWaveform"));
        QCOMPARE(timeline->playhead(), 0);
        QCOMPARE(w.previewProcessor()->currentPosition(), 0);
        QCOMPARE(w.previewProcessor()->state(), int(AudioProcessor::Paused));
        QVERIFY(!w.pictureProcessor());
    }

    // Answering "CANCEL" keeps the old file, its picture and its timeline.
    void cancellingTheQuestionKeepsTheFile()
    {
        MainWindow w;
        w.show();
        w.importFile(toneWav());
        AudioProcessor *before = w.previewProcessor();
        Answerer answers(Answerer::press(QStringLiteral("CANCEL")));
        w.importFile(videoMp4());
        QCOMPARE(w.previewProcessor(), before);
        QVERIFY(child(&w, "widgetWaveform")->isVisible());
    }

    void controlStates_data()
    {
        QTest::addColumn<int>("situation"); // 0 no file, 1 paused, 2 playing, 3 exporting
        QTest::addColumn<QString>("enabled"); // the controls that take input
        const QString transport = QStringLiteral("buttonRewind buttonBegin buttonPlay buttonEnd buttonForward ");
        QTest::addRow("no file") << 0 << QStringLiteral("buttonImport");
        QTest::addRow("paused") << 1 << transport + QStringLiteral("buttonImport buttonSave buttonInfo scrollerPosition sliderGain");
        QTest::addRow("playing") << 2 << transport + QStringLiteral("buttonImport buttonInfo scrollerPosition sliderGain");
        QTest::addRow("exporting") << 3 << QStringLiteral("buttonInfo scrollerPosition");
    }

    void controlStates()
    {
        QFETCH(int, situation);
        QFETCH(QString, enabled);
        MainWindow w;
        w.show();
        QTemporaryDir dir;
        if (situation > 0) {
            w.importFile(toneWav());
            w.previewProcessor()->gustwaneFilter()->audioUnit()->setParameter(ParamOnOff, 1, nullptr);
        }
        if (situation == 2)
            qobject_cast<QPushButton *>(child(&w, "buttonPlay"))->click();
        if (situation == 3) {
            QVERIFY(w.previewProcessor()->setTarget(dir.filePath(QStringLiteral("out.wav"))));
            w.refreshControls();
        }
        const QStringList on = enabled.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const char *name : {"buttonRewind", "buttonBegin", "buttonPlay", "buttonEnd", "buttonForward",
                                 "buttonImport", "buttonSave", "buttonInfo", "scrollerPosition", "sliderGain"})
            QVERIFY2(child(&w, name)->isEnabled() == on.contains(QLatin1String(name)), name);
        QVERIFY(child(&w, "sliderScale")->isEnabled());
        // The rows: editor button, switch, strength of an effect that is on (wind) and
        // of one that is off (pops).
        const bool rowsBound = situation > 0;
        for (EffectUIContainer *row : w.findChildren<EffectUIContainer *>()) {
            const bool windOn = row->objectName() == QLatin1String("widgetGustwane");
            QCOMPARE(child(row, "btnEffectUI")->isEnabled(), rowsBound);
            QCOMPARE(child(row, "btnOnOff")->isEnabled(), situation == 1);
            QCOMPARE(child(row, "sliderStrength")->isEnabled(),
                     windOn ? situation == 1 || situation == 2 : false);
        }
        if (situation == 3)
            w.previewProcessor()->removeTarget();
    }

    // Two strength changes within half a second are one step, named after them; one key
    // press undoes it once.
    void undoTakesBackOneStepAKeyPress()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.importFile(toneWav());
        AUBase *wind = w.previewProcessor()->gustwaneFilter()->audioUnit();
        AUBase *pops = w.previewProcessor()->plosivexFilter()->audioUnit();
        wind->setParameter(ParamOnOff, 1, nullptr);
        pops->setParameter(ParamOnOff, 1, nullptr);
        auto *row = w.findChild<EffectUIContainer *>(QStringLiteral("widgetGustwane"));
        auto *slider = row->findChild<FancyQSlider *>(QStringLiteral("sliderStrength"));
        pops->setParameter(ParamStrength, 50, row); // an older step
        QTest::qWait(600);
        for (int v : {60, 40}) {
            slider->setSliderPosition(v);
            slider->triggerAction(QAbstractSlider::SliderMove);
        }
        QCOMPARE(wind->getParameter(ParamStrength), 40.0f);
        auto *undo = w.findChild<QAction *>();
        QVERIFY(undo);
        QCOMPARE(undo->text(), QStringLiteral("&Undo Gustwane Strength change"));
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(wind->getParameter(ParamStrength), 80.0f);
        QCOMPARE(pops->getParameter(ParamStrength), 50.0f);
        QCOMPARE(slider->value(), 80);
        QCOMPARE(undo->text(), QStringLiteral("&Undo Plosivex Strength change"));
        QTest::keyClick(&w, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(wind->getParameter(ParamStrength), 40.0f);
    }

    // Space toggles playback anywhere once a file is loaded; a numeric field of the kit
    // gives up its focus rather than taking a blank, other text fields keep theirs.
    void spaceTogglesPlayback()
    {
        MainWindow w;
        qApp->installEventFilter(&w); // as main() does
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::keyClick(&w, Qt::Key_Space);
        w.importFile(toneWav());
        AudioProcessor *p = w.previewProcessor();
        QCOMPARE(p->state(), int(AudioProcessor::Paused));
        // An effect that is on keeps its strength adjustable while playing.
        p->hushwellFilter()->audioUnit()->setParameter(ParamOnOff, 1, nullptr);
        QTest::keyClick(&w, Qt::Key_Space);
        QCOMPARE(p->state(), int(AudioProcessor::Playing));
        auto *field = w.findChild<EffectUIContainer *>(QStringLiteral("widgetHushwell"))
                          ->findChild<FancyLineEdit *>(QStringLiteral("editStrength"));
        QVERIFY(focus(field));
        QTest::keyClick(field, Qt::Key_Space);
        QCOMPARE(p->state(), int(AudioProcessor::Paused));
        QVERIFY(!field->hasFocus());
        QVERIFY(!field->text().contains(QLatin1Char(' ')));
        QLineEdit other(&w);
        other.show();
        QVERIFY(focus(&other));
        QTest::keyClick(&other, Qt::Key_Space);
        QCOMPARE(other.text(), QStringLiteral(" "));
        QCOMPARE(p->state(), int(AudioProcessor::Paused));
    }

    // A file dropped on the empty window is imported. Dragged over a loaded window, a file
    // hides the panes; answering "CANCEL" to the question shows them again over the old
    // file. The question shows a name holding markup as it is.
    void droppingAFile()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget *zone = child(&w, "widgetDragNDrop");
        const QPoint at = zone->rect().center();
        QMimeData first;
        first.setUrls({QUrl::fromLocalFile(toneWav())});
        QVERIFY(dragEnter(zone, at, &first));
        QVERIFY(drop(zone, at, &first));
        AudioProcessor *loaded = w.previewProcessor();
        QVERIFY(loaded);
        QVERIFY(child(&w, "widgetWaveform")->isVisible());

        const QString odd = TestMedia::dir() + QStringLiteral("/<i>take & 1.wav");
        QVERIFY(QFile::exists(odd) || QFile::copy(toneWav(), odd));
        QMimeData second;
        second.setUrls({QUrl::fromLocalFile(odd)});
        QVERIFY(dragEnter(zone, at, &second));
        QVERIFY(!child(&w, "widgetWaveform")->isVisible());
        Qt::TextFormat format = Qt::AutoText;
        Answerer answers([&](QDialog *d) {
            if (auto *box = qobject_cast<QMessageBox *>(d))
                format = box->textFormat();
            Answerer::press(QStringLiteral("CANCEL"))(d);
        });
        QVERIFY(drop(zone, at, &second));
        QCOMPARE(answers.texts, QStringList{QStringLiteral(
                                    "Are you sure you want to load <i>take & 1.wav?\n\nYour current work will be lost.")});
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(w.previewProcessor(), loaded);
        for (const char *pane : {"widgetVideoPreview", "widgetSplitter", "widgetWaveform"})
            QVERIFY2(child(&w, pane)->isVisible(), pane);
    }

    // What the gain strip sets reaches what plays, as the level strip reads it, and is one
    // undo step of its own name.
    void theOutputGainReachesThePlayback()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.importFile(longToneWav());
        AudioProcessor *p = w.previewProcessor();
        QVERIFY(p);
        clickButton(&w, "buttonPlay");
        QCOMPARE(p->state(), int(AudioProcessor::Playing));
        // The tone's level as it plays at 0 dB, steady from block to block.
        auto level = [p] { return double(p->outputLevels().at(0)); };
        QTRY_VERIFY_WITH_TIMEOUT(level() > -40, 10000);
        const double unity = level();
        auto reads = [&](double db) { return qAbs(level() - db) < 0.2; };
        auto *field = w.findChild<FancyLineEdit *>(QStringLiteral("editGain"));
        QVERIFY(focus(field));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("-12"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(reads(unity - 12), 10000);
        auto *undo = w.findChild<QAction *>();
        QCOMPARE(undo->text(), QStringLiteral("&Undo Main output gain change"));
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(reads(unity), 10000);
        QCOMPARE(field->value(), 0.0f);
        QVERIFY(!undo->isEnabled());
    }

    // Cover art is no picture to wait for: after a seek the sound goes on.
    void coverArtDoesNotHoldPlaybackAfterASeek()
    {
        MainWindow w;
        w.show();
        w.importFile(coverArtMp3());
        AudioProcessor *p = w.previewProcessor();
        QVERIFY(p);
        QVERIFY(!w.pictureProcessor());
        clickButton(&w, "buttonPlay");
        clickButton(&w, "buttonForward"); // 10 s on, of 12
        double seconds = 0;
        QTRY_VERIFY_WITH_TIMEOUT((p->currentPosition(&seconds), seconds > 10.5), 10000);
    }

    // During an export the window asks before it closes, its captions and looks crossed
    // ("YES" outlined, "NO" filled), and undo does nothing; closed, it leaves no partial
    // file.
    void closingDuringAnExport()
    {
        QTemporaryDir dir;
        auto w = std::make_unique<MainWindow>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->importFile(longToneWav());
        QVERIFY(w->previewProcessor());
        AUBase *wind = w->previewProcessor()->gustwaneFilter()->audioUnit();
        wind->setParameter(ParamStrength, 50, w->findChild<EffectUIContainer *>(QStringLiteral("widgetGustwane")));
        QVERIFY(startExport(*w, dir));
        QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(wind->getParameter(ParamStrength), 50.0f);

        QStringList buttons;
        {
            Answerer answers([&](QDialog *d) {
                for (QPushButton *b : d->findChildren<QPushButton *>())
                    buttons << b->objectName() + QLatin1Char('=') + b->text();
                Answerer::press(QStringLiteral("LOAD"))(d);
            });
            clickButton(w.get(), "buttonClose");
            QCOMPARE(answers.texts, QStringList{QStringLiteral(
                                        "Are you sure you want to quit? The save in progress will not be completed.")});
        }
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("LOAD=NO"), QStringLiteral("NO=YES")}));
        QVERIFY(w->isVisible());
        QVERIFY(w->previewProcessor()->hasTarget());
        {
            Answerer answers(Answerer::press(QStringLiteral("NO")));
            clickButton(w.get(), "buttonClose");
            QCOMPARE(answers.texts.size(), 1);
        }
        QVERIFY(!w->isVisible());
        w.reset();
        QVERIFY2(files(dir).isEmpty(), qPrintable(files(dir).join(' ')));
    }

    // A file imported during an export ends it: its partial file goes and the window is
    // back in its ordinary state.
    void importingDuringAnExport()
    {
        QTemporaryDir dir;
        MainWindow w;
        w.show();
        w.importFile(longToneWav());
        QVERIFY(w.previewProcessor());
        QVERIFY(startExport(w, dir));
        Answerer answers(Answerer::press(QStringLiteral("LOAD")));
        w.importFile(toneWav());
        QCOMPARE(answers.texts.size(), 1);
        QVERIFY(w.previewProcessor());
        QVERIFY(!w.previewProcessor()->hasTarget());
        QVERIFY2(files(dir).isEmpty(), qPrintable(files(dir).join(' ')));
        QVERIFY(child(&w, "widgetToolbar")->isVisible());
        QVERIFY(!child(&w, "widgetExportToolbar")->isVisible());
        for (const char *name : {"buttonImport", "buttonSave", "buttonPlay", "sliderGain"})
            QVERIFY2(child(&w, name)->isEnabled(), name);
    }
};

QTEST_MAIN(TestImport)
#include "tst_import.moc"
