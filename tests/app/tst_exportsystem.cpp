// The mirelune executable on a private X server with openbox and no sound server it can
// reach, driven with xdotool as a user drives it: a video file named on the command line
// is imported and saved over itself, and play says that there is no audio device.

// ctest: PROPERTIES TIMEOUT 300

#include "app/mainwindow.h"
#include "common/exportcheck.h"
#include "common/keptimages.h"
#include "common/testmedia.h"
#include "common/xsession.h"
#include "resources/resources.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace ExportCheck;

namespace {

ino_t inodeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

class TestExportSystem : public QObject
{
    Q_OBJECT

public:
    explicit TestExportSystem(XSession *session) : x(session) {}

private:
    XSession *x;
    QProcess app;
    unsigned long window = 0;

    QList<unsigned long> windowsNamed(const QString &name)
    {
        QByteArray out;
        x->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QStringLiteral("^%1$").arg(name)},
                   &out);
        QList<unsigned long> ids;
        for (const QByteArray &id : out.split('\n'))
            if (!id.trimmed().isEmpty())
                ids << id.trimmed().toULong();
        return ids;
    }

    // A visible window titled "Mirelune" other than the main window (a dialog); 0 for none.
    unsigned long dialog()
    {
        for (unsigned long id : windowsNamed(QStringLiteral("Mirelune")))
            if (id != window)
                return id;
        return 0;
    }

    // A dialog that is none of `seen`; 0 for none.
    unsigned long otherDialog(const QList<unsigned long> &seen)
    {
        for (unsigned long id : windowsNamed(QStringLiteral("Mirelune")))
            if (id != window && !seen.contains(id))
                return id;
        return 0;
    }

    unsigned long waitForDialog(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        unsigned long id = 0;
        while (!(id = dialog()) && t.elapsed() < timeoutMs)
            QTest::qWait(100);
        return id;
    }

    void clickAt(QPoint p)
    {
        x->xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        QTest::qWait(300);
        x->xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    QImage screen(const QTemporaryDir &dir, const QString &name)
    {
        const QString path = dir.filePath(name + QStringLiteral(".png"));
        return x->screenshot(path) ? QImage(path) : QImage();
    }

private slots:
    void cleanup()
    {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(5000))
                app.kill();
            app.waitForFinished();
        }
    }

    void savesWithoutASoundDevice()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(QFile::copy(TestMedia::ffmpeg(QStringLiteral("h264-aac-48000-2-tagged-3s.mp4"),
                                              {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-f", "lavfi",
                                               "-i", "anoisesrc=r=48000:a=0.4:seed=22", "-map", "0:v", "-map", "1:a",
                                               "-t", "3", "-ac", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                               "-c:a", "aac", "-metadata", "title=Harbour at dusk",
                                               "-metadata:s:a:0", "language=fra"}),
                            source));

        const ino_t sourceInode = inodeOf(source);
        const QStringList sourceVideo = packetHashes(source, QStringLiteral("0:v:0"));
        QVERIFY(!sourceVideo.isEmpty());

        // Where the Save button lies in the window: the same form, laid out here.
        QPoint save;
        {
            MainWindow layout;
            layout.show();
            auto *button = layout.findChild<QPushButton *>(QStringLiteral("buttonSave"));
            QVERIFY(button);
            save = button->mapTo(&layout, button->rect().center());
        }

        QProcessEnvironment env = x->environment();
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/mirelune-pulse"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(qEnvironmentVariable("MIRELUNE_BUILD_DIR") + QStringLiteral("/app/mirelune"), {source});
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!windowsNamed(QStringLiteral("Mirelune")).isEmpty(), 30000);
        window = windowsNamed(QStringLiteral("Mirelune")).first();
        QRect last;
        const QRect at = x->waitForGeometry(window, [&](const QRect &r) {
            const bool settled = r == last && r.width() > 0;
            last = r;
            return settled;
        });

        // Save is enabled once the import is done; until then a click does nothing.
        unsigned long files = 0;
        for (int i = 0; i < 20 && !files; ++i) {
            clickAt(at.topLeft() + save);
            files = waitForDialog(1000);
        }
        QVERIFY2(files, "no save dialog");
        // The dialog proposes the loaded file; replacing it is confirmed ("Yes" by its key).
        QTest::qWait(500);
        x->xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        unsigned long question = 0;
        QTRY_VERIFY_WITH_TIMEOUT((question = otherDialog({files})) != 0, 10000);
        QTest::qWait(300);
        x->xdotool({QStringLiteral("key"), QStringLiteral("y")});

        unsigned long message = 0;
        QTRY_VERIFY_WITH_TIMEOUT((message = otherDialog({files, question})) != 0, 60000);
        QTest::qWait(500);
        KeptImages::keep(screen(dir, QStringLiteral("success")), QStringLiteral("export-success-message"));
        x->xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(dialog() == 0, 10000);

        // The processed file is at the source's path, a new file; nothing else is left.
        const QString saved = source;
        QVERIFY(inodeOf(saved) != sourceInode);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("clip.mp4"), QStringLiteral("success.png")}));
        QCOMPARE(packetHashes(saved, QStringLiteral("0:v:0")), sourceVideo);
        QByteArray probe;
        TestMedia::run(QStringLiteral("ffprobe"),
                       {"-v", "error", "-select_streams", "a", "-show_entries",
                        "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", saved},
                       &probe);
        QCOMPARE(probe.trimmed(), QByteArray("aac,48000,2"));

        // Play has no device to play on, and says so.
        x->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
        x->xdotool({QStringLiteral("key"), QStringLiteral("space")});
        const unsigned long error = waitForDialog(10000);
        QVERIFY2(error, "no message for play");
        QTest::qWait(500);
        const QImage before = screen(dir, QStringLiteral("nodevice"));
        KeptImages::keep(before, QStringLiteral("export-play-without-device"));
        // The picture does not run on without its sound.
        QTest::qWait(1000);
        QCOMPARE(screen(dir, QStringLiteral("nodevice-later")), before);
        x->xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(dialog() == 0, 10000);
        QVERIFY(app.state() == QProcess::Running);
    }
};

int main(int argc, char *argv[])
{
    XSession session;
    QString error;
    if (!session.start(&error, QSize(1920, 1080))) {
        qCritical("%s", qPrintable(error));
        return 1;
    }
    // The test's own window (for the layout) stays offscreen.
    QApplication app(argc, argv);
    Resources::init();
    TestExportSystem tc(&session);
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_exportsystem.moc"
