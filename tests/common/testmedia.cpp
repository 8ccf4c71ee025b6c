/*
 * Runs command-line tools as child processes and caches their output files in one fixture folder.
 * make writes each fixture under a temporary name that includes the process id, then renames it
 * into place, so a fixture is either there whole or not at all. ffmpeg wraps make with quiet,
 * overwrite-allowed options.
 */
#include "common/testmedia.h"

#include "common/childprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtDebug>

namespace TestMedia {

QString dir()
{
    QString d = qEnvironmentVariable("MIRELUNE_TEST_MEDIA");
    if (d.isEmpty())
        d = QDir::tempPath() + QStringLiteral("/mirelune-testmedia");
    QDir().mkpath(d);
    return d;
}

int run(const QString &program, const QStringList &args, QByteArray *out, QByteArray *err,
        int timeoutMs, const QByteArray &input)
{
    ChildProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    if (!input.isEmpty())
        p.write(input);
    // Stdin is closed even when there is no input, so that tools reading it see end of input
    // instead of waiting for the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    // A crash reports -1 rather than its exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString make(const QString &name, const QString &program, const QStringList &args)
{
    const QString path = dir() + QLatin1Char('/') + name;
    if (QFile::exists(path))
        return path;
    // Keep the extension last so that ffmpeg and sox pick the container from it.
    const QString tmp = dir() + QStringLiteral("/tmp-%1-").arg(QCoreApplication::applicationPid()) + name;
    QStringList real;
    for (const QString &a : args)
        real << QString(a).replace(QStringLiteral("{out}"), tmp);
    QByteArray out, err;
    const int code = run(program, real, &out, &err);
    // A zero exit that leaves no file still fails, and any leftover temporary file is removed.
    if (code != 0 || !QFile::exists(tmp)) {
        qWarning().noquote() << "fixture" << name << "failed:" << program << real.join(' ')
                             << "\n" << err;
        QFile::remove(tmp);
        return {};
    }
    if (!QFile::rename(tmp, path)) {
        // Another test made it meanwhile.
        QFile::remove(tmp);
    }
    return path;
}

QString ffmpeg(const QString &name, const QStringList &args)
{
    QStringList all{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    all << args << QStringLiteral("{out}");
    return make(name, QStringLiteral("ffmpeg"), all);
}

} // namespace TestMedia
