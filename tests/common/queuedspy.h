#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

// Records a signal that another thread emits, on the test's thread, through a queued
// connection as the application's windows receive it. A QSignalSpy records such a signal
// on the emitting thread while the test reads its list, which is a data race. Every reader
// first takes the calls already posted, so a count sees every emission made before it.
class QueuedSpy : public QObject
{
    Q_OBJECT

public:
    template <typename Sender, typename... Args>
    QueuedSpy(const Sender *sender, void (Sender::*signal)(Args...))
    {
        connect(
            sender, signal, this,
            [this](Args... args) { record(QList<QVariant>{QVariant::fromValue(args)...}); },
            Qt::QueuedConnection);
    }

    int count();
    bool isEmpty() { return count() == 0; }
    // Each call's arguments, oldest first.
    QList<QList<QVariant>> calls();
    // True when a call arrives within `timeoutMs`, one posted before included.
    bool wait(int timeoutMs);

signals:
    void arrived();

private:
    void record(const QList<QVariant> &args);
    void takePosted();

    QList<QList<QVariant>> calls_;
};
