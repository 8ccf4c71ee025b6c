/*
 * Implements the node lifecycle shared by every graph node. start() and pause() swap the atomic
 * state and launch the thread only when the node was Stopped; stop() and shutdown() end it and
 * join. run() loops over process() and sleeps on the Wakeup whenever a step does nothing.
 * beginSeek() and endSeek() bracket a graph seek with the interrupted flag, which keeps run() from
 * calling process() in between. Every join goes through joinThread(), so the ThreadEnd is marked
 * joined after wait().
 */
#include "engine/basenode.h"

#include "engine/noderingbuffer.h"

BaseNode::BaseNode(QObject *parent)
    : QThread(parent)
{
}

BaseNode::~BaseNode()
{
    // Last resort only: by now the derived members are gone, so a concrete node that
    // owns a thread calls shutdown() in its own destructor.
    if (isRunning()) {
        qWarning("BaseNode destroyed with its thread running; call shutdown() first");
        state_.store(Stopped);
        wakeup_.notify();
        joinThread();
    }
}

bool BaseNode::setFormat(const QAudioFormat &format)
{
    if (!format.isValid()) {
        setError(QStringLiteral("Unsupported audio format."));
        return false;
    }
    audioFormat_ = format;
    return true;
}

QAudioFormat BaseNode::format() const
{
    return audioFormat_;
}

bool BaseNode::start()
{
    // exchange rather than store: the old state decides whether the thread must be launched, so
    // going from Paused to Running only wakes the loop that is already running.
    const int old = state_.exchange(Running);
    wakeup_.notify();
    if (old == Stopped) {
        haltThread_.store(false);
        QThread::start();
    }
    return true;
}

bool BaseNode::pause()
{
    const int old = state_.exchange(Paused);
    wakeup_.notify();
    if (old == Stopped) {
        haltThread_.store(false);
        QThread::start();
    }
    return true;
}

void BaseNode::stop()
{
    if (state_.load() == Stopped)
        return;
    state_.store(Stopped);
    wakeup_.notify();
    joinThread();
}

void BaseNode::beginSeek()
{
    interrupted_.store(true);
    wakeup_.notify();
}

void BaseNode::endSeek(int64_t position)
{
    seekPosition_.store(position);
    // Both flags are reset here, so a node that had finished before the seek processes again from
    // the new position.
    finished_.store(false);
    interrupted_.store(false);
    wakeup_.notify();
}

QString BaseNode::lastError() const
{
    std::lock_guard<std::mutex> lock(errorMutex_);
    return error_;
}

void BaseNode::setError(const QString &text)
{
    std::lock_guard<std::mutex> lock(errorMutex_);
    error_ = text;
}

void BaseNode::run()
{
    const ThreadEnd::Mark end(threadEnd_);
    while (state_.load() != Stopped && !haltThread_.load()) {
        // Read before the step, so that a change during it ends the sleep at once.
        const uint64_t seen = wakeup_.epoch();
        // Reset on every pass, so a pollAgainIn() request only lasts for the step that made it.
        pollMs_ = Wakeup::SafetyMs;
        if (!interrupted_.load() && process())
            continue;
        if (state_.load() != Stopped && !haltThread_.load())
            wakeup_.waitChange(seen, std::chrono::milliseconds(pollMs_));
    }
}

void BaseNode::stopThread()
{
    haltThread_.store(true);
    wakeup_.notify();
    joinThread();
    // Lowered after the join, so a later restartThread() or start() can run the loop again.
    haltThread_.store(false);
}

void BaseNode::restartThread()
{
    if (state_.load() != Stopped && !threadRunning()) {
        haltThread_.store(false);
        QThread::start();
    }
}

void BaseNode::shutdown(std::initializer_list<NodeRingBuffer *> rings)
{
    interrupted_.store(true);
    for (NodeRingBuffer *ring : rings)
        ring->abort();
    state_.store(Stopped);
    haltThread_.store(true);
    wakeup_.notify();
    joinThread();
}

bool BaseNode::threadRunning()
{
    if (isRunning())
        return true;
    threadEnd_.joined();
    return false;
}

void BaseNode::joinThread()
{
    wait();
    threadEnd_.joined();
}
