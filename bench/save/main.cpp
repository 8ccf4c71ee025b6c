// The main window's export as the user sees it, side by side with the ffmpeg command line
// in one run (best of two runs each, wall time; ratio = ours / ffmpeg, target <= 1.2):
//   bench-save [FOLDER]
// A 10-minute 1080p H.264 + AAC MP4 (the file bench-processor makes) is imported, then
// Save is pressed and the dialog answered with a new name; the time runs from the answer
// to the success message, against
//   ffmpeg -i in.mp4 -map 0 -c copy -c:a aac -b:a 128k out.mp4.
// Runs offscreen; no sound server is needed.

#include "bench/common/runffmpeg.h"
#include "app/mainwindow.h"
#include "resources/resources.h"
#include "tests/common/answerer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

namespace {

QTextStream out(stdout);

// Milliseconds from the dialog's answer to the success message; -1 when another message
// came or nothing came within an hour.
qint64 saveOnce(MainWindow &w, const QString &target)
{
    QFile::remove(target);
    QElapsedTimer t;
    qint64 ms = -1;
    bool done = false;
    QTimer poll;
    QWidget *answered = nullptr;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == answered)
            return;
        answered = modal;
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            waitForFileList(files);
            files->selectFile(target);
            t.start();
            QTimer::singleShot(0, files, [files] { static_cast<QDialog *>(files)->accept(); });
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (box->text() == QLatin1String("File saving finished sucessfully."))
                ms = t.elapsed();
            else
                out << "message: " << box->text() << Qt::endl;
            done = true;
            if (auto *close = box->findChild<QPushButton *>(QStringLiteral("CLOSE")))
                close->click();
        }
    });
    poll.start(1);
    w.findChild<QPushButton *>(QStringLiteral("buttonSave"))->click();
    QElapsedTimer limit;
    limit.start();
    while (!done && limit.elapsed() < 3600 * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    Resources::init();
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QDir::tempPath() + QStringLiteral("/mirelune-bench-media");
    QDir().mkpath(dir);
    const QString mp4 = dir + QStringLiteral("/testsrc-1080p25-h264-aac-600s.mp4");
    if (!QFile::exists(mp4)) {
        out << "making " << mp4 << " ..." << Qt::endl;
        const QString tmp = dir + QStringLiteral("/tmp-testsrc-1080p25-h264-aac-600s.mp4");
        if (!runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=600", "-f", "lavfi", "-i",
                        "aevalsrc=exprs='0.3*sin(2*PI*440*t)|0.2*sin(2*PI*550*t)':s=48000:d=600", "-c:v",
                        "libx264", "-preset", "ultrafast", "-crf", "28", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        "-b:a", "128k", tmp})
            || !QFile::rename(tmp, mp4))
            return 1;
    }
    MainWindow w;
    w.show();
    w.importFile(mp4);
    if (!w.previewProcessor()) {
        out << "import failed" << Qt::endl;
        return 1;
    }
    const QString ours = dir + QStringLiteral("/saved.mp4");
    const QString theirs = dir + QStringLiteral("/ffmpeg.mp4");
    qint64 best = -1, peer = -1;
    for (int run = 0; run < 2; ++run) {
        const qint64 a = saveOnce(w, ours);
        qint64 b = -1;
        if (a < 0 || !runFfmpeg({"-i", mp4, "-map", "0", "-c", "copy", "-c:a", "aac", "-b:a", "128k", theirs}, &b))
            return 1;
        best = best < 0 ? a : qMin(best, a);
        peer = peer < 0 ? b : qMin(peer, b);
    }
    QFile::remove(ours);
    QFile::remove(theirs);
    out << "10 min 1080p MP4, no effect on: Save to success " << best << " ms, ffmpeg " << peer << " ms, ratio "
        << QString::number(double(best) / double(peer), 'f', 2) << Qt::endl;
    return 0;
}
