#pragma once

#include "engine/threadend.h"
#include "engine/wakeup.h"

#include <QAudioFormat>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>

class NodeRingBuffer;

// One element of a processing graph: a QThread with the operations that the processor
// calls in fixed orders. Nodes are not linked to one another; the processor's thread
// pulls blocks from the source and pushes them into the other nodes.
//
// A node with work of its own does it in process(), which the node thread calls in a
// loop. A step that does nothing (or an interrupted node) puts the thread to sleep on
// the node's Wakeup until the node's state changes or something it shares the Wakeup
// with (its rings) wakes it; a step that waits for time rather than an event (a device
// filling, a picture not yet due) asks for a poll with pollAgainIn(). A node without
// such work does everything in push()/pull() on the caller's thread; its thread sleeps.
//
// Threads: the processor thread calls push(), pull() and position(); the controlling
// thread calls start(), pause(), stop(), beginSeek(), endSeek(), setFormat() and the
// setters. Positions and durations are frames at the node's sample rate.
//
// Items: an audio item is interleaved PCM in the receiving node's format (isAudio true);
// a packet item (only from the source) holds one AVPacket* whose ownership passes with
// it. The pulls of the effect node and the output gain never wait.
//
// Destruction: a concrete node calls shutdown() with its rings in its own destructor, so
// that its thread has left every wait and ended before the node's members are destroyed.
class BaseNode : public QThread
{
    Q_OBJECT

public:
    enum State { Stopped = 0, Running = 1, Paused = 2 };

    explicit BaseNode(QObject *parent = nullptr);
    ~BaseNode() override;

    // Stores a valid format; an invalid one keeps the old format, sets
    // "Unsupported audio format." and returns false.
    virtual bool setFormat(const QAudioFormat &format);
    virtual QAudioFormat format() const;

    // state = Running / Paused; the node thread is started when the node was stopped.
    virtual bool start();
    virtual bool pause();
    // When not stopped: state = Stopped, then waits for the node thread to end.
    virtual void stop();

    // Repositions the node by itself; false means the caller must re-seek the whole graph.
    virtual bool seek(double seconds) = 0;
    // First phase of a graph seek: interrupts the node (its thread idles).
    virtual void beginSeek();
    // Second phase: clears interrupted and finished, remembers the position.
    virtual void endSeek(int64_t position);

    virtual bool push(const void *data, uint32_t bytes, bool isAudio, int streamIndex,
                      bool endOfStream) = 0;
    virtual bool pull(void *buffer, uint32_t maxBytes, uint32_t *bytes, bool *isAudio,
                      int *streamIndex, bool *endOfStream) = 0;
    virtual int64_t position() = 0;
    virtual int64_t duration() = 0;
    virtual double latency() = 0;
    // One step of the node thread; false means nothing was done.
    virtual bool process() = 0;

    void setScrubbing(bool on) { scrubbing_.store(on); }
    void setDeferredRestart(bool on) { deferredRestart_.store(on); }
    void setCancelled(int cancelled) { cancelled_.store(cancelled); }
    QString lastError() const;

    int state() const { return state_.load(); }
    bool isInterrupted() const { return interrupted_.load(); }
    bool hasFinished() const { return finished_.load(); }
    bool isScrubbing() const { return scrubbing_.load(); }
    bool hasDeferredRestart() const { return deferredRestart_.load(); }
    int isCancelled() const { return cancelled_.load(); }
    int64_t seekPosition() const { return seekPosition_.load(); }

protected:
    void run() override;

    void setError(const QString &text);
    void setFinished(bool on) { finished_.store(on); }
    void setState(int state)
    {
        state_.store(state);
        wakeup_.notify();
    }

    // Ends the node thread and waits for it while keeping the state (the source's and
    // the player's begin-seek).
    void stopThread();
    // Starts the node thread again when the state is not Stopped.
    void restartThread();
    // isRunning(); once it answers false, whatever the ended thread did is ordered before
    // the caller's next step.
    bool threadRunning();

    // For the concrete node's destructor: aborts the given rings, stops the thread and
    // waits for it, so that nothing runs on members that are about to be destroyed.
    void shutdown(std::initializer_list<NodeRingBuffer *> rings = {});

    // Node thread, inside process(): the step that returns false waits for time, so the
    // thread looks again after `ms` even when nothing notifies it.
    void pollAgainIn(int ms) { pollMs_ = ms; }
    // Shared by the node's state, its rings and its other waits.
    Wakeup &wakeup() { return wakeup_; }

    QAudioFormat audioFormat_;

private:
    // wait() and then the order of the thread's end (ThreadEnd).
    void joinThread();

    std::atomic<bool> interrupted_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> scrubbing_{false};
    std::atomic<bool> deferredRestart_{false};
    std::atomic<bool> haltThread_{false};
    std::atomic<int64_t> seekPosition_{0};
    std::atomic<int> state_{Stopped};
    std::atomic<int> cancelled_{0};
    Wakeup wakeup_;
    ThreadEnd threadEnd_;
    // --- node thread only
    int pollMs_ = Wakeup::SafetyMs;

    mutable std::mutex errorMutex_;
    QString error_;
};
