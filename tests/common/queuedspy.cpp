/*
 * Each reader first delivers this object's posted calls on the calling thread, so they land in
 * calls_ in posting order; wait() instead runs a local event loop until arrived() or the timeout.
 */
#include "common/queuedspy.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

int QueuedSpy::count()
{
    takePosted();
    return calls_.size();
}

QList<QList<QVariant>> QueuedSpy::calls()
{
    takePosted();
    return calls_;
}

bool QueuedSpy::wait(int timeoutMs)
{
    const int before = calls_.size();
    QEventLoop loop;
    connect(this, &QueuedSpy::arrived, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return calls_.size() > before;
}

void QueuedSpy::record(const QList<QVariant> &args)
{
    calls_.append(args);
    emit arrived();
}

void QueuedSpy::takePosted()
{
    // Runs only the queued invocations aimed at this object, on the caller's thread.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}
