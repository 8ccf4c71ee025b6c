// Exporting from the real main window on a private X server with openbox, as a user
// does: Save, the save dialog answered by name (its replacement question too), the
// export toolbar, Cancel, closing, and the messages at the end. Media are made at test
// time; results are checked with ffprobe and ffmpeg's own decoding.

// ctest: LIBS effects models
// ctest: PROPERTIES TIMEOUT 600

#include "app/effectuicontainer.h"
#include "app/mainwindow.h"
#include "common/answerer.h"
#include "common/exportcheck.h"
#include "common/keptimages.h"
#include "common/testmedia.h"
#include "common/xsession.h"
#include "effects/aubase.h"
#include "engine/audioprocessor.h"
#include "engine/filteraudiounit.h"
#include "resources/resources.h"
#include "widgets/mainwaveform.h"
#include "widgets/settingsstore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace ExportCheck;

namespace {

// Three seconds of seeded stereo noise, stored as 16-bit PCM at 44.1 kHz. The fixed seed gives the
// same samples on every run. An empty path means the file could not be made, and initTestCase
// rejects that.
QString noiseWav()
{
    return TestMedia::ffmpeg(QStringLiteral("noise-44100-2-s16-3s.wav"),
                             {"-f", "lavfi", "-i", "anoisesrc=r=44100:a=0.4:seed=21", "-ac", "2", "-t", "3",
                              "-c:a", "pcm_s16le"});
}

// H.264 and AAC with a title and a language.
QString taggedMp4()
{
    // The video and the audio come from two lavfi inputs mapped into one file. The export must
    // therefore keep both streams, and the title tag that exportsKeepWhatIsNotProcessed compares.
    return TestMedia::ffmpeg(
        QStringLiteral("h264-aac-48000-2-tagged-3s.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-f", "lavfi", "-i",
         "anoisesrc=r=48000:a=0.4:seed=22", "-map", "0:v", "-map", "1:a", "-t", "3", "-ac", "2", "-c:v", "libx264",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-metadata", "title=Harbour at dusk", "-metadata:s:a:0",
         "language=fra"});
}

// Video, English FLAC 48 kHz stereo, German 24-bit PCM 44.1 kHz mono.
QString twoAudioTracks()
{
    // The two audio streams differ in codec, rate and layout. Choosing the second row in the track
    // dialog processes the German track, while the English one is checked packet for packet.
    return TestMedia::ffmpeg(
        QStringLiteral("h264-flac-pcm24-2audio-2s.mkv"),
        {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-f", "lavfi", "-i", "anoisesrc=r=48000:a=0.3:seed=24",
         "-f", "lavfi", "-i", "sine=550:sample_rate=44100", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-t", "2",
         "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a:0", "flac", "-ac:a:0", "2", "-c:a:1", "pcm_s24le",
         "-ac:a:1", "1", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=ger"});
}

// Ten minutes of AAC: an export that takes seconds, long enough to act on while it runs.
QString tenMinutes()
{
    // At 64k the AAC stays small on disk, while 600 seconds keep the export busy.
    return TestMedia::ffmpeg(QStringLiteral("aac-44100-2-10min.m4a"),
                             {"-f", "lavfi", "-i", "anoisesrc=r=44100:a=0.3:seed=23", "-ac", "2", "-t", "600",
                              "-c:a", "aac", "-b:a", "64k"});
}

// Two minutes of AAC: an export that lasts well beyond the few calls that follow its start.
QString twoMinutes()
{
    return TestMedia::ffmpeg(QStringLiteral("aac-44100-2-2min.m4a"),
                             {"-f", "lavfi", "-i", "anoisesrc=r=44100:a=0.3:seed=25", "-ac", "2", "-t", "120",
                              "-c:a", "aac", "-b:a", "64k"});
}

// A quiet rising chirp with noise bursts at 48 kHz mono: a sharp cross-correlation peak,
// and a level that the leveller raises.
QString chirpWithBursts()
{
    // The escaped commas keep the arguments of mod and lt inside the aevalsrc expression. The
    // bursts last 0.05 s out of every 0.5 s, on top of a sweep that starts at 150 Hz.
    return TestMedia::ffmpeg(
        QStringLiteral("chirp-bursts-quiet-48000-1-4s.wav"),
        {"-f", "lavfi", "-i",
         "aevalsrc=exprs=0.05*sin(2*PI*(150+300*t)*t)+0.04*random(0)*lt(mod(t\\,0.5)\\,0.05):s=48000", "-t", "4",
         "-c:a", "pcm_s16le"});
}


// A file that is missing or cannot be opened reads as empty.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// lstat rather than stat, so a symbolic link gives its own inode. A new inode after an export
// shows the name now points to another file, rather than one rewritten in place. Returns 0 when
// the path cannot be examined.
ino_t inodeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Every entry of `dir`, the hidden ones (an unfinished export's) included.
QStringList entries(const QString &dir)
{
    // Sorted, so that comparisons with literal lists do not depend on directory order.
    // QDir::System also lists broken links and special files.
    QStringList list = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    list.sort();
    return list;
}

// Decoded lengths (f64 stereo) within one AAC frame: re-encoding may shift the priming.
bool sameLengthWithinAFrame(const QByteArray &a, const QByteArray &b)
{
    // 1024 frames × 2 channels × 8 bytes = 16384 bytes, one AAC frame of decoded stereo f64. An
    // empty decoding never passes, so a missing output fails.
    return !a.isEmpty() && qAbs(a.size() - b.size()) <= 1024 * 2 * 8;
}

// Searches every descendant of w and returns the first widget with that object name, or null.
QWidget *child(QWidget *w, const char *name)
{
    return w->findChild<QWidget *>(QLatin1String(name));
}

// Also null when the widget found is not a QPushButton.
QPushButton *button(QWidget *w, const char *name)
{
    return qobject_cast<QPushButton *>(child(w, name));
}

// For labelExportProgress this reads like "Saving 42%". Callers parse it with mid(7).chopped(1),
// which drops the seven characters of "Saving " and the trailing percent sign.
QString label(QWidget *w, const char *name)
{
    return qobject_cast<QLabel *>(child(w, name))->text();
}

// The user at the dialogs: the save dialog gets `answer` (empty: the proposed name is
// taken) and a question whether to replace a file is answered yes; the track dialog
// chooses `track` (its row); every message box has its `pressed` button (by object
// name) pressed, "CLOSE" by default. Texts of the boxes are in texts.
struct User {
    // A full path to select in the save dialog. When empty, the name the dialog proposes is kept.
    QString answer;
    // The row selected in tableChannels, that is, the audio track that gets processed.
    int trackRow = 0;
    // The object name of the button pressed in any message box when choose is not set.
    QString pressed = QStringLiteral("CLOSE");
    // When set, names the button to press for a box of the given text instead.
    std::function<QString(const QString &)> choose;
    // The dialog's directory joined with its file-name field as the dialog opened, before any
    // answer is selected.
    QString proposed;
    // The save dialog's name filters, compared with the filter built from the source's suffix.
    QStringList filters;
    // Built in the constructor with a lambda that captures this, so a User must stay where it was
    // constructed while dialogs can open.
    std::unique_ptr<Answerer> answerer;

    User()
    {
        // Called for each dialog that is shown. The branches test, in order: the save dialog, the
        // track dialog (recognised by its tableChannels table), a message box, then anything else.
        answerer = std::make_unique<Answerer>([this](QDialog *d) {
            if (auto *files = qobject_cast<QFileDialog *>(d)) {
                // The filters and the name field are read only after the file list is ready.
                waitForFileList(files);
                filters = files->nameFilters();
                // The field's text is relative to the dialog's current directory, hence filePath.
                if (auto *edit = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    proposed = files->directory().filePath(edit->text());
                if (!answer.isEmpty())
                    files->selectFile(answer);
                // Accepting may ask whether to replace, which the next tick answers.
                QTimer::singleShot(0, d, [d] { d->accept(); });
            } else if (auto *table = d->findChild<QTableWidget *>(QStringLiteral("tableChannels"))) {
                // OK is clicked directly, so the dialog closes with trackRow already selected.
                table->selectRow(trackRow);
                d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            } else if (auto *box = qobject_cast<QMessageBox *>(d)) {
                // The replacement question is always answered Yes, whatever pressed or choose say.
                if (box->text().contains(QStringLiteral("already exists")))
                    box->button(QMessageBox::Yes)->click();
                else
                    Answerer::press(choose ? choose(box->text()) : pressed)(d);
            } else {
                // Any other dialog, such as the information dialog, is simply accepted.
                d->accept();
            }
        });
    }
    // What the Answerer recorded, in the order the dialogs opened. duringTheExport shows that
    // plain dialogs appear by class name ("QFileDialog", "InfoDlg").
    QStringList texts() const { return answerer->texts; }
};

// Compared verbatim with the last recorded text, so it must match the application's message
// exactly.
const QString kSuccess = QStringLiteral("File saving finished sucessfully.");

} // namespace

// Each test gets a new MainWindow over cleared settings. x is the display session, used for
// screenshots.
class TestExport : public QObject
{
    Q_OBJECT

public:
    explicit TestExport(XSession *session) : x(session) {}

private:
    XSession *x;
    // Created in init and destroyed in cleanup; duringTheExport resets it itself after closing.
    std::unique_ptr<MainWindow> w;

    // Presses Save and waits for the end: the success message or an error, with the window
    // back to its ordinary toolbar.
    bool saveAndWait(int timeoutMs = 120000)
    {
        button(w.get(), "buttonSave")->click();
        QElapsedTimer t;
        t.start();
        // The export has ended once no target remains, no modal dialog is open and the processor
        // is paused. Polling every 20 ms keeps the event loop, and with it the Answerer, running.
        while (t.elapsed() < timeoutMs) {
            if (!w->previewProcessor()->hasTarget() && !QApplication::activeModalWidget()
                && w->previewProcessor()->state() == AudioProcessor::Paused)
                return true;
            QTest::qWait(20);
        }
        // A timeout, which callers treat as a failed test.
        return false;
    }

    bool pausedAtZero() const
    {
        // The state after any export ends or is cancelled: paused at frame 0, with the ordinary
        // toolbar shown instead of the export toolbar.
        AudioProcessor *p = w->previewProcessor();
        return p->state() == AudioProcessor::Paused && p->currentPosition() == 0
               && child(w.get(), "widgetToolbar")->isVisible() && !child(w.get(), "widgetExportToolbar")->isVisible();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Resources::init());
        // Every piece of media is made once up front, so a missing tool fails the whole run before
        // any window opens.
        for (const QString &f :
             {noiseWav(), taggedMp4(), twoAudioTracks(), tenMinutes(), twoMinutes(), chirpWithBursts()})
            QVERIFY(!f.isEmpty());
    }

    void init()
    {
        // Cleared so that default_dir and other stored choices from earlier tests do not steer the
        // dialogs.
        SettingsStore().clear();
        w = std::make_unique<MainWindow>();
        w->show();
        // The tests click and take screenshots, so the window must be exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    void cleanup() { w.reset(); }

    void exportsKeepWhatIsNotProcessed_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("trackRow");
        QTest::addRow("a WAV with no effect is the same PCM") << noiseWav() << 0;
        QTest::addRow("an MP4 keeps its video packets, its AAC format and its tags") << taggedMp4() << 0;
        // trackRow 1 selects the second audio track, the German PCM one.
        QTest::addRow("an MKV with the second track chosen keeps the first one's packets") << twoAudioTracks() << 1;
    }

    void exportsKeepWhatIsNotProcessed()
    {
        QFETCH(QString, source);
        QFETCH(int, trackRow);
        QTemporaryDir dir;
        // The output has the same suffix as the source, so the container, and the filter checked
        // below, stay the same.
        const QString out = dir.filePath(QStringLiteral("out.") + QFileInfo(source).suffix());
        // The User exists before importFile, so the track dialog that import may open is answered
        // too.
        User user;
        user.trackRow = trackRow;
        user.answer = out;
        w->importFile(source);
        QVERIFY(w->previewProcessor());
        QVERIFY(saveAndWait());
        QCOMPARE(user.texts().last(), kSuccess);
        // For out.mp4 this expects exactly ".MP4 files (*.mp4)": a single filter, for the source's
        // own type.
        QCOMPARE(user.filters, QStringList{QStringLiteral(".%1 files (*.%2)")
                                               .arg(QFileInfo(source).suffix().toUpper(), QFileInfo(source).suffix())});
        QVERIFY(pausedAtZero());
        // Only the output is in the directory: no hidden or temporary file is left beside it.
        QCOMPARE(entries(dir.path()), QStringList{QFileInfo(out).fileName()});

        const QJsonArray inStreams = probeJson(source).value("streams").toArray();
        const QJsonObject outInfo = probeJson(out);
        const QJsonArray outStreams = outInfo.value("streams").toArray();
        // Streams are compared by index, so the export must keep both their number and their
        // order.
        QCOMPARE(outStreams.size(), inStreams.size());
        // An index among the audio streams only, matching trackRow. In the MKV, the video is
        // stream 0, English is audio 0 and German is audio 1.
        int audio = -1;
        for (int i = 0; i < inStreams.size(); ++i) {
            const QJsonObject a = inStreams[i].toObject(), b = outStreams[i].toObject();
            QCOMPARE(b.value("codec_name"), a.value("codec_name"));
            QCOMPARE(b.value("tags").toObject().value("language"), a.value("tags").toObject().value("language"));
            if (a.value("codec_type").toString() != QLatin1String("audio"))
                continue;
            ++audio;
            QCOMPARE(b.value("sample_rate"), a.value("sample_rate"));
            QCOMPARE(b.value("channels"), a.value("channels"));
            if (audio != trackRow) {
                // An audio track that was not chosen is copied packet for packet.
                QCOMPARE(packetHashes(out, QStringLiteral("0:a:%1").arg(audio)),
                         packetHashes(source, QStringLiteral("0:a:%1").arg(audio)));
                continue;
            }
            // The chosen track was decoded and encoded again, so it is compared decoded, not
            // packet by packet.
            const QByteArray before = decoded(source, audio);
            const QByteArray after = decoded(out, audio);
            QVERIFY(!before.isEmpty());
            // PCM must come back bit for bit. Other codecs are lossy, so only their length is
            // checked.
            if (a.value("codec_name").toString().startsWith(QLatin1String("pcm")))
                QCOMPARE(md5(after), md5(before));
            else
                QVERIFY2(sameLengthWithinAFrame(before, after),
                         qPrintable(QStringLiteral("%1 -> %2").arg(before.size()).arg(after.size())));
        }
        // Only sources with a video stream compare video packets.
        if (!packetHashes(source, QStringLiteral("0:v:0")).isEmpty())
            QCOMPARE(packetHashes(out, QStringLiteral("0:v:0")), packetHashes(source, QStringLiteral("0:v:0")));
        // The container-level title tag. Both sides are undefined when the source has none.
        QCOMPARE(outInfo.value("format").toObject().value("tags").toObject().value("title"),
                 probeJson(source).value("format").toObject().value("tags").toObject().value("title"));
    }

    void windAndLevellerKeepTheLengthAndThePlace()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out.wav"));
        User user;
        user.answer = out;
        w->importFile(chirpWithBursts());
        QVERIFY(w->previewProcessor());
        // Switches on the wind and leveller rows with their on/off buttons.
        for (const char *row : {"widgetGustwane", "widgetGainsteady"})
            button(child(w.get(), row), "btnOnOff")->click();
        // Waits until the first switch shows on the preview processor's unit; the second is then
        // checked once.
        QTRY_VERIFY(w->previewProcessor()->gustwaneFilter()->audioUnit()->getParameter(ParamOnOff) > 0);
        QVERIFY(w->previewProcessor()->gainsteadyFilter()->audioUnit()->getParameter(ParamOnOff) > 0);
        // Five minutes instead of the usual two, since both effects run over the whole file.
        QVERIFY(saveAndWait(300000));
        QCOMPARE(user.texts().last(), kSuccess);

        // Decoded as 32-bit float so samples can be read directly. Equal byte counts then mean
        // equal sample counts.
        const QByteArray a = decoded(chirpWithBursts(), 0, QStringLiteral("f32le"));
        const QByteArray b = decoded(out, 0, QStringLiteral("f32le"));
        QCOMPARE(b.size(), a.size());
        const auto *s = reinterpret_cast<const float *>(a.constData());
        const auto *p = reinterpret_cast<const float *>(b.constData());
        // Four bytes a sample, and the chirp is mono, so there is one sample per frame.
        const int n = a.size() / 4;
        // Cross-correlation over +-50 ms: its peak is at lag 0.
        int best = 0;
        double bestValue = -1e30;
        // 2400 samples are 50 ms at 48 kHz. The sum leaves out 4800 samples at each end, so i +
        // lag stays inside p for every lag. It also takes every second sample, which halves the
        // work.
        for (int lag = -2400; lag <= 2400; ++lag) {
            double sum = 0;
            for (int i = 4800; i < n - 4800; i += 2)
                sum += double(s[i]) * p[i + lag];
            if (sum > bestValue) {
                bestValue = sum;
                best = lag;
            }
        }
        // Any delay or advance of the processed audio would move the peak away from 0.
        QCOMPARE(best, 0);
        // And it sounds processed: far from the source sample for sample.
        double diff = 0, energy = 0;
        for (int i = 0; i < n; ++i) {
            diff += double(s[i] - p[i]) * (s[i] - p[i]);
            energy += double(s[i]) * s[i];
        }
        // The squared difference must exceed 1% of the source's energy.
        QVERIFY2(diff > 0.01 * energy, qPrintable(QStringLiteral("%1 of %2").arg(diff).arg(energy)));
    }

    void overTheSource_data()
    {
        QTest::addColumn<bool>("zeroTaken");
        QTest::addRow("the first numbered name") << false;
        QTest::addRow("a taken numbered name is left alone") << true;
    }

    void overTheSource()
    {
        QFETCH(bool, zeroTaken);
        QTemporaryDir dir;
        // A copy in a temporary directory, since the export here replaces its own source.
        const QString source = dir.filePath(QStringLiteral("take.wav"));
        QVERIFY(QFile::copy(chirpWithBursts(), source));
        if (zeroTaken)
            QVERIFY(QFile::copy(noiseWav(), dir.filePath(QStringLiteral("take_0.wav"))));
        // Recorded before the export, so that replacement can be told apart from rewriting in
        // place.
        const ino_t before = inodeOf(source);
        const QByteArray original = decoded(source);
        User user;
        w->importFile(source);
        QVERIFY(w->previewProcessor());
        button(child(w.get(), "widgetGainsteady"), "btnOnOff")->click();
        QVERIFY(saveAndWait(300000));
        // No answer is set, so the dialog must propose the source itself.
        QCOMPARE(user.proposed, source);
        QCOMPARE(user.texts().last(), kSuccess);
        QVERIFY(pausedAtZero());
        // A new inode means another file now holds the source's name.
        QVERIFY(inodeOf(source) != before);
        const QByteArray processed = decoded(source);
        QCOMPARE(processed.size(), original.size());
        QVERIFY(processed != original);
        // The export is written under the first free numbered name, then takes the source's name.
        // With take_0.wav occupied, take_1.wav is used.
        const QString numbered = dir.filePath(zeroTaken ? QStringLiteral("take_1.wav") : QStringLiteral("take_0.wav"));
        QCOMPARE(entries(dir.path()),
                 zeroTaken ? (QStringList{"take.wav", "take_0.wav"}) : QStringList{"take.wav"});
        // The file that held the numbered name keeps its exact bytes.
        if (zeroTaken)
            QCOMPARE(md5(fileBytes(dir.filePath(QStringLiteral("take_0.wav")))), md5(fileBytes(noiseWav())));
        // The next dialog starts at the name the export was written under.
        QCOMPARE(SettingsStore().value(QStringLiteral("default_dir")).toString(), numbered);
    }

    void cancelHalfway_data()
    {
        QTest::addColumn<QString>("target"); // beside the source; empty: the source itself
        QTest::addColumn<bool>("older");
        QTest::addRow("a new file") << "out.m4a" << false;
        QTest::addRow("an older file chosen for replacement") << "out.m4a" << true;
        QTest::addRow("the source") << "" << false;
    }

    void cancelHalfway()
    {
        QFETCH(QString, target);
        QFETCH(bool, older);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("long.m4a"));
        QVERIFY(QFile::copy(tenMinutes(), source));
        // The older target is a copy of the same media, so its md5 equals sourceMd5 below.
        if (older)
            QVERIFY(QFile::copy(tenMinutes(), dir.filePath(target)));
        // Recorded before import, so anything the export leaves behind shows up.
        const QStringList before = entries(dir.path());
        const QByteArray sourceMd5 = md5(fileBytes(source));
        User user;
        // An empty target gives no answer, so the proposed name, the source, is taken.
        user.answer = target.isEmpty() ? QString() : dir.filePath(target);
        w->importFile(source);
        QVERIFY(w->previewProcessor());
        button(w.get(), "buttonSave")->click();
        QVERIFY(w->previewProcessor()->hasTarget());
        QVERIFY(child(w.get(), "widgetExportToolbar")->isVisible());
        // Waits up to two minutes until the label shows "Saving" at 20% or more, so the cancel
        // lands in the middle.
        QTRY_VERIFY_WITH_TIMEOUT(label(w.get(), "labelExportProgress").mid(7).chopped(1).toInt() >= 20, 120000);
        const int textsBefore = user.texts().size();
        button(w.get(), "btnCancel")->click();
        QVERIFY(!w->previewProcessor()->hasTarget());
        // Checked immediately after the click: cancelling stops the export synchronously.
        QVERIFY(pausedAtZero());
        // Gives 300 ms for any late message box to appear; none may.
        QTest::qWait(300);
        QCOMPARE(user.texts().size(), textsBefore);
        // The directory is unchanged: no new, partial or hidden file remains, and an older target
        // was not removed.
        QCOMPARE(entries(dir.path()), before);
        QCOMPARE(md5(fileBytes(source)), sourceMd5);
        if (older)
            QCOMPARE(md5(fileBytes(dir.filePath(target))), sourceMd5);
    }

    void duringTheExport()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out.m4a"));
        User user;
        user.answer = out;
        w->importFile(tenMinutes());
        QVERIFY(w->previewProcessor());
        auto *slider = w->findChild<QSlider *>(QStringLiteral("sliderScale"));
        auto *scroller = w->findChild<QScrollBar *>(QStringLiteral("scrollerPosition"));
        QVERIFY(slider && scroller);
        // Sets the scale slider to its maximum before the export starts.
        slider->setValue(slider->maximum());
        // The wind network keeps the export running for a while on any machine.
        button(child(w.get(), "widgetGustwane"), "btnOnOff")->click();
        QTRY_VERIFY(w->previewProcessor()->gustwaneFilter()->audioUnit()->getParameter(ParamOnOff) > 0);
        button(w.get(), "buttonSave")->click();
        QVERIFY(w->previewProcessor()->hasTarget());
        QVERIFY(label(w.get(), "labelExportProgress").startsWith(QStringLiteral("Saving ")));
        // Waits for at least 5% before the screenshot, so the toolbar shows progress.
        QTRY_VERIFY_WITH_TIMEOUT(label(w.get(), "labelExportProgress").mid(7).chopped(1).toInt() >= 5, 60000);
        QString shot = dir.filePath(QStringLiteral("exporting.png"));
        QVERIFY(x->screenshot(shot));
        // The screenshot is kept under the name "export-toolbar".
        KeptImages::keep(QImage(shot), QStringLiteral("export-toolbar"));

        // Import, transport and Save do nothing; the information and the scroll bar work.
        for (const char *name : {"buttonImport", "buttonSave", "buttonPlay", "buttonBegin", "buttonEnd"})
            QVERIFY2(!button(w.get(), name)->isEnabled(), name);
        // These keys must neither open a dialog nor end the export. Only the save dialog's entry
        // stays recorded.
        QTest::keyClick(w.get(), Qt::Key_I, Qt::ControlModifier);
        QTest::keyClick(w.get(), Qt::Key_Space);
        QTest::keyClick(w.get(), Qt::Key_Right);
        QCOMPARE(user.texts(), QStringList{QStringLiteral("QFileDialog")});
        QVERIFY(w->previewProcessor()->hasTarget());
        // The information dialog still opens during the export.
        button(w.get(), "buttonInfo")->click();
        QCOMPARE(user.texts(), (QStringList{QStringLiteral("QFileDialog"), QStringLiteral("InfoDlg")}));
        const int firstValue = scroller->value();
        QVERIFY(scroller->isEnabled());
        // Scrolling must still move the view while exporting.
        scroller->setValue(scroller->maximum());
        QVERIFY(scroller->value() != firstValue);
        // The ruler's first tick passing 60 s shows the view redrew beyond the first minute.
        QTRY_VERIFY(w->findChild<MainWaveform *>()->ruler().ticks.value(0).seconds > 60);

        // The percentage only rises while it runs.
        int last = -1;
        QElapsedTimer t;
        t.start();
        // Samples the label for up to two seconds, stopping early if the export ends.
        while (t.elapsed() < 2000 && w->previewProcessor()->hasTarget()) {
            const QString text = label(w.get(), "labelExportProgress");
            QVERIFY(text.startsWith(QStringLiteral("Saving ")) && text.endsWith(QLatin1Char('%')));
            const int percent = text.mid(7).chopped(1).toInt();
            QVERIFY2(percent >= last, qPrintable(text));
            last = percent;
            QTest::qWait(10);
        }
        // Still running after these two seconds, so the close question below meets a live export.
        QVERIFY(w->previewProcessor()->hasTarget());

        // Closing asks first: "NO" goes on, "YES" ends it without a file.
        user.pressed = QStringLiteral("LOAD"); // the "NO" caption's object name
        // close() returns false when the question is declined.
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        QVERIFY(w->previewProcessor()->hasTarget());
        QCOMPARE(user.texts().last(),
                 QStringLiteral("Are you sure you want to quit? The save in progress will not be completed."));
        user.pressed = QStringLiteral("NO"); // the "YES" caption's object name
        QVERIFY(w->close());
        w.reset();
        // Only the screenshot remains, so ending the export left no output and no partial file.
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("exporting.png")});
    }

    void aReplacementThatFailsAsksAgain_data()
    {
        QTest::addColumn<bool>("giveUp");
        QTest::addRow("TRY AGAIN once the way is free") << false;
        QTest::addRow("CANCEL keeps the export beside the source") << true;
    }

    void aReplacementThatFailsAsksAgain()
    {
        // While the export runs the source's name comes to be a folder with a file in it,
        // which no rename can replace, also for root.
        QFETCH(bool, giveUp);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("long.m4a"));
        const QString moved = dir.filePath(QStringLiteral("moved.m4a"));
        QVERIFY(QFile::copy(twoMinutes(), source));
        User user;
        int questions = 0;
        // The whole question as the application words it, with the source's full path. The chooser
        // matches it exactly.
        const QString question = QStringLiteral("Cannot overwrite %1.\nPlease check the file is not used by other "
                                                "applications and try again.")
                                     .arg(source);
        QStringList captions;
        // Other boxes get CLOSE. The question records its button captions each time. At the second
        // asking it either removes the folder and tries again, or cancels.
        user.choose = [&](const QString &text) {
            if (text != question)
                return QStringLiteral("CLOSE");
            // The question is the active modal widget while choose runs, so its buttons can be
            // read.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                for (QAbstractButton *b : box->buttons())
                    captions << b->text();
            // The first asking answers TRY AGAIN while the folder still blocks the name, so the
            // question comes back.
            if (++questions == 2 && !giveUp)
                QDir(source).removeRecursively();
            return questions == 2 && giveUp ? QStringLiteral("CANCEL") : QStringLiteral("TRY AGAIN");
        };
        w->importFile(source);
        QVERIFY(w->previewProcessor());
        button(w.get(), "buttonSave")->click();
        QVERIFY(w->previewProcessor()->hasTarget());
        // Moved aside while the export runs. The moved file is the reference for the decoded
        // length.
        QVERIFY(QFile::rename(source, moved));
        // mkpath creates the source's name as a folder with a subfolder in it.
        QVERIFY(QDir().mkpath(source + QStringLiteral("/inside")));
        QTRY_VERIFY_WITH_TIMEOUT(!w->previewProcessor()->hasTarget() && !QApplication::activeModalWidget()
                                     && w->previewProcessor()->state() == AudioProcessor::Paused,
                                 120000);
        QCOMPARE(questions, 2);
        captions.sort();
        // Two askings, each with a CANCEL and a TRY AGAIN button.
        QCOMPARE(captions, (QStringList{"CANCEL", "CANCEL", "TRY AGAIN", "TRY AGAIN"}));
        QCOMPARE(user.texts().contains(kSuccess), !giveUp);
        QVERIFY(pausedAtZero());
        // The numbered name the export is written under beside the source.
        const QString numbered = dir.filePath(QStringLiteral("long_0.m4a"));
        if (giveUp) {
            // Where the export was left is said.
            QVERIFY(user.texts().last().contains(numbered));
            QVERIFY(QFileInfo(source + QStringLiteral("/inside")).isDir());
            QCOMPARE(entries(dir.path()), (QStringList{"long.m4a", "long_0.m4a", "moved.m4a"}));
            QVERIFY(sameLengthWithinAFrame(decoded(numbered), decoded(moved)));
        } else {
            // After success the export holds the source's name, and the numbered file is gone.
            QCOMPARE(entries(dir.path()), (QStringList{"long.m4a", "moved.m4a"}));
            QVERIFY(sameLengthWithinAFrame(decoded(source), decoded(moved)));
        }
    }

    void aFullDiskLeavesTheSource()
    {
        // A file system only a third larger than the source: the export over it cannot be
        // completed.
        QTemporaryDir dir;
        const QString source = noiseWav();
        const qint64 size = QFileInfo(source).size();
        const QString mount = dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mount));
        QByteArray err;
        // The size is the source's × 13/10. The 3 s stereo 16-bit WAV is about 529 KB, so the
        // mount holds about 688 KB. Without the right to mount, the test is skipped.
        if (TestMedia::run(QStringLiteral("mount"),
                           {"-t", "tmpfs", "-o", QStringLiteral("size=%1").arg(size * 13 / 10), "tmpfs", mount},
                           nullptr, &err)
            != 0)
            QSKIP(qPrintable(QStringLiteral("no tmpfs can be mounted here: ") + err));
        // A lazy unmount when the scope ends, also after a failed check, so a busy mount still
        // goes away.
        auto unmount = qScopeGuard([&] { TestMedia::run(QStringLiteral("umount"), {"-l", mount}); });
        const QString onIt = mount + QStringLiteral("/noise.wav");
        QVERIFY(QFile::copy(source, onIt));
        const QByteArray original = md5(fileBytes(onIt));
        User user;
        w->importFile(onIt);
        QVERIFY(w->previewProcessor());
        QVERIFY(saveAndWait());
        // No answer is set, so the export targets the source on the small file system.
        QCOMPARE(user.proposed, onIt);
        QVERIFY(!user.texts().contains(kSuccess));
        // value() returns an empty string when nothing was recorded. The failure message then
        // lists every recorded text.
        QVERIFY2(user.texts().value(user.texts().size() - 1).startsWith(QStringLiteral("Transcoding failed.")),
                 qPrintable(user.texts().join(QLatin1Char('|'))));
        QVERIFY(pausedAtZero());
        QCOMPARE(md5(fileBytes(onIt)), original);
        // The full file system keeps only the source: no numbered or partial file is left.
        QCOMPARE(entries(mount), QStringList{QStringLiteral("noise.wav")});
    }

    void theSameFileByAnyName_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("replacesSource");
        // Answering with the link means the export replaces the file the link points to.
        QTest::addRow("a link to the source replaces it where it lies") << "links/alias.wav" << true;
        // On a case-sensitive file system Tone.wav is a new file beside tone.wav.
        QTest::addRow("another letter case is another file") << "Tone.wav" << false;
    }

    void theSameFileByAnyName()
    {
        QFETCH(QString, answer);
        QFETCH(bool, replacesSource);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(QFile::copy(chirpWithBursts(), source));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("links")));
        // The link is created before import, and it must still be a link after the export.
        QVERIFY(QFile::link(source, dir.filePath(QStringLiteral("links/alias.wav"))));
        const ino_t before = inodeOf(source);
        const QByteArray original = fileBytes(source);
        User user;
        user.answer = dir.filePath(answer);
        w->importFile(source);
        QVERIFY(w->previewProcessor());
        button(child(w.get(), "widgetGainsteady"), "btnOnOff")->click();
        QVERIFY(saveAndWait(300000));
        QCOMPARE(user.texts().last(), kSuccess);
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("links/alias.wav"))).isSymLink());
        // Only the run through the link gives the source a new inode and new bytes.
        QCOMPARE(inodeOf(source) != before, replacesSource);
        QCOMPARE(fileBytes(source) != original, replacesSource);
        QCOMPARE(entries(dir.filePath(QStringLiteral("links"))), QStringList{QStringLiteral("alias.wav")});
        QCOMPARE(entries(dir.path()), replacesSource ? (QStringList{"links", "tone.wav"})
                                                     : (QStringList{"Tone.wav", "links", "tone.wav"}));
        if (!replacesSource)
            QCOMPARE(decoded(dir.filePath(answer)).size(), decoded(source).size());
    }
};

// Hands the X session to the constructor and runs the tests in it.
XSESSION_TEST_MAIN(TestExport)

#include "tst_export.moc"
