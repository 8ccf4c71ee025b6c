#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTextStream>

// Runs the ffmpeg command line to its end, optionally timing it as a user waits for it.
inline bool runFfmpeg(const QStringList &args, qint64 *ms = nullptr)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-nostdin", "-y"} + args);
    if (!p.waitForStarted() || !p.waitForFinished(-1) || p.exitCode() != 0) {
        QTextStream(stdout) << "ffmpeg failed: " << args.join(' ') << "\n"
                            << p.readAllStandardError() << Qt::endl;
        return false;
    }
    if (ms)
        *ms = t.elapsed();
    return true;
}
