// The "Inspector" over files made at test time and opened by the real processor, and the
// size and rate texts.

#include "app/infodlg.h"
#include "app/mainwindow.h"
#include "common/keptimages.h"
#include "common/testmedia.h"
#include "engine/audioprocessor.h"
#include "resources/resources.h"
#include "widgets/elidedlabel.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

namespace {

// The codec's long name as ffprobe gives it.
QString probedCodec(const QString &path, const char *stream)
{
    QByteArray out;
    if (TestMedia::run(QStringLiteral("ffprobe"),
                       {"-v", "error", "-select_streams", stream, "-show_entries",
                        "stream=codec_long_name", "-of", "default=nw=1:nk=1", path},
                       &out) != 0)
        return {};
    return QString::fromUtf8(out).trimmed();
}

// Tries the name first as a QLabel, then as an ElidedLabel. When neither is found, the returned
// text names the missing label, so a failed QCOMPARE shows which object was absent instead of an
// empty string.
QString labelText(const InfoDlg &dlg, const char *name)
{
    if (auto *l = dlg.findChild<QLabel *>(QLatin1String(name)))
        return l->text();
    if (auto *e = dlg.findChild<ElidedLabel *>(QLatin1String(name)))
        return e->text();
    return QStringLiteral("<no %1>").arg(QLatin1String(name));
}

} // namespace

class TestInfoDlg : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any test slot. A failure here stops the whole run before any dialog is
    // built.
    void initTestCase() { QVERIFY(Resources::init()); }

    // The rows pin the unit boundaries. 1023 stays in bytes while 1024 becomes 1.0 KB, so the
    // switch happens at a full 1024 of the lower unit, and every expected text carries one
    // decimal, even for bytes. 5046586573 / 2^30 is about 4.700, hence 4.7 GB.
    void formatSize_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addRow("an empty file") << quint64(0) << QStringLiteral("0.0 bytes");
        QTest::addRow("under a kilobyte") << quint64(512) << QStringLiteral("512.0 bytes");
        QTest::addRow("one byte short of a kilobyte") << quint64(1023) << QStringLiteral("1023.0 bytes");
        QTest::addRow("exactly a kilobyte") << quint64(1024) << QStringLiteral("1.0 KB");
        QTest::addRow("a kilobyte and a half") << quint64(1536) << QStringLiteral("1.5 KB");
        QTest::addRow("a megabyte") << quint64(1048576) << QStringLiteral("1.0 MB");
        QTest::addRow("4.7 GB") << quint64(5046586573) << QStringLiteral("4.7 GB");
        // TB is the top unit: 2^50 bytes does not move on to a larger unit but reads 1024.0 TB.
        QTest::addRow("1024 TB stays in TB") << (quint64(1) << 50) << QStringLiteral("1024.0 TB");
        // ~quint64(0) is 2^64 - 1. Divided by 2^40 that is just under 16777216 and rounds to
        // 16777216.0 at one decimal.
        QTest::addRow("the largest count") << ~quint64(0) << QStringLiteral("16777216.0 TB");
    }

    void formatSize()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(InfoDlg::formatSize(bytes), text);
    }

    // Kilohertz with trailing zeros dropped. 44100 gives 44.1, and 48000 and 8000 show no point at
    // all. 11025 keeps all three decimals as 11.025.
    void formatRate_data()
    {
        QTest::addColumn<int>("hz");
        QTest::addColumn<QString>("text");
        QTest::addRow("22050") << 22050 << QStringLiteral("22.05 kHz");
        QTest::addRow("44100") << 44100 << QStringLiteral("44.1 kHz");
        QTest::addRow("48000") << 48000 << QStringLiteral("48 kHz");
        QTest::addRow("96000") << 96000 << QStringLiteral("96 kHz");
        QTest::addRow("11025") << 11025 << QStringLiteral("11.025 kHz");
        QTest::addRow("8000") << 8000 << QStringLiteral("8 kHz");
    }

    void formatRate()
    {
        QFETCH(int, hz);
        QFETCH(QString, text);
        QCOMPARE(InfoDlg::formatRate(hz), text);
    }

    // Each row makes its media file with ffmpeg at test time. A value starting with @ is an
    // ffprobe stream specifier, and that stream's codec long name becomes the expected text. This
    // keeps the test from depending on how the installed ffmpeg words codec names.
    void showsTheFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected"); // name=value; unnamed value labels read "N/A"

        QTest::addRow("an MP4 with H.264 video and AAC audio")
            << TestMedia::ffmpeg(QStringLiteral("h264-320x240-25-aac-48000-2-1s.mp4"),
                                 {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi",
                                  "-i", "sine=440:sample_rate=48000", "-t", "1", "-ac", "2", "-c:v",
                                  "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"})
            << QStringList{"labelSamplerate=48 kHz", "labelChannelCount=2", "labelBitdepth=32-bit",
                           "labelAudioCodec=@a:0", "labelResolution=320x240", "labelAspectRatio=4:3",
                           "labelVideoCodec=@v:0", "labelFPS=25.00"};
        // The WAV has no video stream, so only the four audio labels are listed. The rest keep the
        // N/A default set up in showsTheFile.
        QTest::addRow("a WAV: the video rows read N/A")
            << TestMedia::ffmpeg(QStringLiteral("sine-44100-1-s16-1s.wav"),
                                 {"-f", "lavfi", "-i", "sine=440:sample_rate=44100", "-t", "1",
                                  "-c:a", "pcm_s16le"})
            << QStringList{"labelSamplerate=44.1 kHz", "labelChannelCount=1", "labelBitdepth=16-bit",
                           "labelAudioCodec=@a:0"};
        // 352x288 with a sample aspect ratio of 16/11 displays as 352*16 : 288*11 = 5632:3168,
        // which reduces to 16:9. A rate of 30000/1001 is expected to read 29.97.
        QTest::addRow("an anamorphic MPEG-4 at 30000/1001 and 22.05 kHz MP3")
            << TestMedia::ffmpeg(QStringLiteral("mpeg4-352x288-sar16-29.97-mp3-22050-1-1s.avi"),
                                 {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=30000/1001", "-f", "lavfi",
                                  "-i", "sine=440:sample_rate=22050", "-t", "1", "-vf", "setsar=16/11",
                                  "-c:v", "mpeg4", "-c:a", "libmp3lame"})
            << QStringList{"labelSamplerate=22.05 kHz", "labelChannelCount=1", "labelBitdepth=32-bit",
                           "labelAudioCodec=@a:0", "labelResolution=352x288", "labelAspectRatio=16:9",
                           "labelVideoCodec=@v:0", "labelFPS=29.97"};
    }

    void showsTheFile()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, expected);
        QVERIFY(!path.isEmpty());

        AudioProcessor processor;
        // If the file cannot be opened, the processor's error text becomes the failure message.
        QVERIFY2(processor.openSource(path, true, false), qPrintable(processor.lastError()));
        // As the information button shows it: over the main window.
        MainWindow window;
        InfoDlg dlg(&window);
        dlg.setInfo(processor.tracks(), processor.audioTrackIndex(), path);

        // Every label starts out expecting N/A. A row then lists only the labels that carry a
        // value, and the labels a file lacks, such as the video ones for the WAV, are still
        // checked.
        std::map<QString, QString> want;
        for (const char *name : {"labelSamplerate", "labelChannelCount", "labelBitdepth", "labelAudioCodec",
                                 "labelResolution", "labelAspectRatio", "labelVideoCodec", "labelFPS"})
            want[QLatin1String(name)] = QStringLiteral("N/A");
        for (const QString &e : expected) {
            // section(…, 1) takes everything after the first '=', so the key is the part before
            // it. For "labelAudioCodec=@a:0" the value becomes the ffprobe codec long name of
            // stream a:0.
            QString value = e.section(QLatin1Char('='), 1);
            if (value.startsWith(QLatin1Char('@')))
                value = probedCodec(path, qPrintable(value.mid(1)));
            want[e.section(QLatin1Char('='), 0, 0)] = value;
        }
        want[QStringLiteral("labelPath")] = path;
        // The size comes from the file on disk and goes through the same formatSize tested above,
        // so this checks the wiring rather than the formatting.
        want[QStringLiteral("labelFilesize")] = InfoDlg::formatSize(QFile(path).size());
        for (const auto &w : want)
            QCOMPARE(labelText(dlg, qPrintable(w.first)), w.second);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Inspector"));
        dlg.show();
        // The dialog is waited on until exposed before it is grabbed. The kept image is named
        // after the file's suffix, for example infodlg-mp4.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        KeptImages::keep(dlg.grab().toImage(),
                         QStringLiteral("infodlg-%1").arg(QFileInfo(path).suffix()));
        QCOMPARE(dlg.size(), QSize(640, 442));
        // Equal minimum and maximum sizes make the 640 x 442 dialog fixed.
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    }

    void aFileNameIsShownAsPlainText()
    {
        // A Linux file name may hold markup and needs no audio track to be shown.
        QTemporaryDir dir;
        // The name holds tags and an entity, which a rich-text label would render. That is why the
        // text format of the labels is checked at the end.
        const QString path = dir.filePath(QStringLiteral("<b>take &amp; 1<i>.wav"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 1536 zero bytes, so the size label must read 1.5 KB, as in the formatSize table.
        f.write(QByteArray(1536, '\0'));
        f.close();
        InfoDlg dlg;
        // An empty track list with index -1 gives no audio track. The path and size are still
        // filled in, and the sample rate falls back to N/A.
        dlg.setInfo({}, -1, path);
        QCOMPARE(labelText(dlg, "labelPath"), path);
        QCOMPARE(labelText(dlg, "labelFilesize"), QStringLiteral("1.5 KB"));
        QCOMPARE(labelText(dlg, "labelSamplerate"), QStringLiteral("N/A"));
        // Only children named "label…" without an underscore are checked; names containing '_' are
        // left out.
        for (QLabel *l : dlg.findChildren<QLabel *>())
            if (l->objectName().startsWith(QLatin1String("label")) && !l->objectName().contains('_'))
                QCOMPARE(l->textFormat(), Qt::PlainText);
    }

    void closeAccepts()
    {
        InfoDlg dlg;
        dlg.show();
        // Clicking Close must end the dialog as accepted, not rejected, and hide it.
        QTest::mouseClick(dlg.findChild<QPushButton *>(QStringLiteral("buttonClose")), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(!dlg.isVisible());
    }
};

QTEST_MAIN(TestInfoDlg)
#include "tst_infodlg.moc"
