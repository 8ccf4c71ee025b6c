// The track choice over a Matroska file made at test time with its audio at list
// positions 1 and 3, driven with real clicks.

#include "app/mainwindow.h"
#include "app/selectaudiotrackdialog.h"
#include "common/keptimages.h"
#include "common/testmedia.h"
#include "engine/audioprocessor.h"
#include "resources/resources.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// Video, English AAC 48 kHz stereo, a subtitle, German PCM 44.1 kHz mono: the track list
// holds video 0, audio 1, subtitle 2, audio 3.
QString twoAudioTracks()
{
    // The subtitle file is written only when it is missing, so later runs reuse it; if it cannot
    // be opened the function returns an empty path, which initTestCase rejects.
    const QString srt = TestMedia::dir() + QStringLiteral("/two-cues.srt");
    if (!QFile::exists(srt)) {
        QFile f(srt);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write("1\n00:00:00,000 --> 00:00:00,500\nFirst\n\n2\n00:00:00,500 --> 00:00:01,000\nSecond\n");
    }
    // The -map order fixes the stream order in the file. The per-stream options count audio
    // streams alone, so :a:1 (PCM, mono, German) is the fourth stream overall.
    return TestMedia::ffmpeg(
        QStringLiteral("h264-aac-srt-pcm-2audio-1s.mkv"),
        {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-f", "lavfi", "-i", "sine=330:sample_rate=48000",
         "-i", srt, "-f", "lavfi", "-i", "sine=550:sample_rate=44100", "-map", "0:v", "-map", "1:a", "-map", "2:s",
         "-map", "3:a", "-t", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a:0", "aac", "-ac:a:0", "2",
         "-c:a:1", "pcm_s16le", "-ac:a:1", "1", "-c:s", "srt", "-metadata:s:a:0", "language=eng",
         "-metadata:s:a:1", "language=ger"});
}

// visualItemRect gives the cell in viewport coordinates, which is what QTest mouse events sent to
// table->viewport() expect. The cell must hold an item.
QPoint cellCentre(QTableWidget *table, int row, int column)
{
    return table->visualItemRect(table->item(row, column)).center();
}

} // namespace

class TestSelectAudioTrackDialog : public QObject
{
    Q_OBJECT

    QVector<TrackInfo> tracks;

private slots:
    void initTestCase()
    {
        QVERIFY(Resources::init());
        const QString path = twoAudioTracks();
        QVERIFY(!path.isEmpty());
        AudioProcessor processor;
        QVERIFY2(processor.openSource(path, true, false), qPrintable(processor.lastError()));
        // Every test function builds its dialog from these tracks, so the file is probed only once
        // for the whole run.
        tracks = processor.tracks();
        QCOMPARE(tracks.size(), 4);
        QCOMPARE(tracks.at(1).kind, int(TrackInfo::Audio));
        QCOMPARE(tracks.at(2).kind, int(TrackInfo::Subtitle));
        QCOMPARE(tracks.at(3).kind, int(TrackInfo::Audio));
    }

    void listsTheAudioRecords()
    {
        SelectAudioTrackDialog dlg;
        dlg.setTracks(tracks);
        auto *table = dlg.findChild<QTableWidget *>(QStringLiteral("tableChannels"));
        QCOMPARE(table->rowCount(), 2);
        // The first column numbers the audio records from 1. selectedTrack() instead reports the
        // track-list index, so record 2 stands for track 3.
        const QStringList rows[] = {{"1", "eng", "48000", "2", "32"}, {"2", "ger", "44100", "1", "16"}};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 5; ++c)
                QCOMPARE(table->item(r, c)->text(), rows[r].at(c));
        QStringList headers;
        for (int c = 0; c < 5; ++c)
            headers << table->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{"N.", "Track", "Samplerate", "Channels", "Bit depth"}));
        const int widths[] = {30, 90, 80, 80, 80};
        for (int c = 0; c < 5; ++c)
            QCOMPARE(table->columnWidth(c), widths[c]);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Mirelune"));
        // With no click yet, the first audio record is chosen, which is track-list index 1.
        QCOMPARE(dlg.selectedTrack(), 1);
    }

    void choosing_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<int>("expected");
        // A row of -1 means no click at all, and the column is then ignored. The expected value is
        // a track-list index: row 1 (the second record) gives 3.
        QTest::addRow("OK keeps the first row") << -1 << 0 << false << 1;
        QTest::addRow("row 2, then OK") << 1 << 0 << false << 3;
        QTest::addRow("a click on row 2's rate, then OK") << 1 << 2 << false << 3;
        QTest::addRow("a double click on row 2's language accepts") << 1 << 1 << true << 3;
        QTest::addRow("a double click on row 1's bit depth accepts") << 0 << 4 << true << 1;
    }

    void choosing()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, doubleClick);
        QFETCH(int, expected);

        // As the import shows it: over the main window, whose style sheet it takes.
        MainWindow window;
        // With the main window as parent, the dialog gets that window's style sheet. The kept
        // image therefore shows what the import shows.
        SelectAudioTrackDialog dlg(&window);
        dlg.setTracks(tracks);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto *table = dlg.findChild<QTableWidget *>(QStringLiteral("tableChannels"));
        auto *ok = dlg.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        // The image is taken only in the untouched case, before any click changes the selection.
        if (row < 0)
            KeptImages::keep(dlg.grab().toImage(), QStringLiteral("selectaudiotrackdialog"));
        if (row >= 0) {
            const QPoint at = cellCentre(table, row, column);
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            // The single click comes first, as it does in a real double click, so the row is
            // already selected when the double click accepts.
            if (doubleClick)
                QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        }
        // A double click has already accepted and hidden the dialog, so OK is clicked only in the
        // other cases.
        if (!doubleClick) {
            QVERIFY(dlg.isVisible());
            QTest::mouseClick(ok, Qt::LeftButton);
        }
        // result() keeps its value after the dialog hides, so it can be checked after the accept.
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.selectedTrack(), expected);
    }

    void cancelRejects()
    {
        SelectAudioTrackDialog dlg;
        dlg.setTracks(tracks);
        dlg.show();
        // Only the result is checked, so this test does not wait for the window to be exposed.
        QTest::mouseClick(dlg.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    void aClearedSelectionDisablesOk()
    {
        SelectAudioTrackDialog dlg;
        dlg.setTracks(tracks);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto *table = dlg.findChild<QTableWidget *>(QStringLiteral("tableChannels"));
        auto *ok = dlg.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QVERIFY(ok->isEnabled());
        // A Ctrl+click on the selected row deselects it, leaving no row chosen: selectedTrack()
        // returns -1 and OK turns off.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(table, 0, 1));
        QCOMPARE(dlg.selectedTrack(), -1);
        QVERIFY(!ok->isEnabled());
        // Choosing another row enables OK again.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(table, 1, 1));
        QVERIFY(ok->isEnabled());
        QCOMPARE(dlg.selectedTrack(), 3);
    }
};

// QTEST_MAIN builds the application object that the dialogs and the main window need before any
// test runs.
QTEST_MAIN(TestSelectAudioTrackDialog)
#include "tst_selectaudiotrackdialog.moc"
