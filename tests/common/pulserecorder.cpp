/*
 * Records a PulseAudio source with parec into a raw s16le file, and measures progress by that
 * file's size rather than by reading the process's output. start() must succeed before
 * recordMore() can wait for further frames. stop() ends parec and, like soFar(), returns only
 * whole frames.
 */
#include "common/pulserecorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <QtDebug>

PulseRecorder::PulseRecorder(const QString &source, int rate, int channels)
    : source_(source), rate_(rate), channels_(channels)
{
    path_ = dir_.filePath(QStringLiteral("recording.raw"));
}

PulseRecorder::~PulseRecorder()
{
    stop();
}

bool PulseRecorder::start(int timeoutMs)
{
    process_.setStandardOutputFile(path_, QIODevice::Truncate);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QStringLiteral("parec"),
                   {QStringLiteral("-d"), source_, QStringLiteral("--latency-msec=20"),
                    QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(rate_),
                    QStringLiteral("--channels=%1").arg(channels_)});
    if (!process_.waitForStarted(timeoutMs)) {
        qWarning() << "parec did not start:" << process_.errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // Waiting for the first frame means the capture is already flowing before the test makes any
    // sound.
    while (framesSoFar() == 0) {
        if (timer.hasExpired(timeoutMs) || process_.state() != QProcess::Running) {
            qWarning() << "parec delivered nothing:" << process_.readAllStandardError();
            return false;
        }
        QThread::msleep(5);
    }
    return true;
}

qint64 PulseRecorder::framesSoFar() const
{
    return QFileInfo(path_).size() / frameBytes();
}

bool PulseRecorder::recordMore(qint64 frames, int timeoutMs)
{
    const qint64 target = framesSoFar() + frames;
    QElapsedTimer timer;
    timer.start();
    while (framesSoFar() < target) {
        if (timer.hasExpired(timeoutMs) || process_.state() != QProcess::Running)
            return false;
        // qWait keeps the event loop running, so the test's own audio objects progress while it
        // waits.
        QTest::qWait(5);
    }
    return true;
}

QByteArray PulseRecorder::stop()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        // A parec that ignores the terminate request for 5 s is killed.
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    return soFar();
}

QByteArray PulseRecorder::soFar() const
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    // A frame that parec is still writing is dropped: with 4-byte frames, a 10-byte file gives 8
    // bytes.
    data.truncate(data.size() - data.size() % frameBytes());
    return data;
}
