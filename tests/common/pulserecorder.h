#pragma once

#include "common/childprocess.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Records what a PulseAudio source plays (a null sink's monitor) with parec into a file,
// as raw interleaved s16le. Used by the tests that play through the test world's null
// sinks (they take RESOURCE_LOCK pulse).
//
//   PulseRecorder rec;                 // sinkA.monitor, 48000 Hz, stereo
//   QVERIFY(rec.start());              // returns once the monitor delivers data
//   ... play ...
//   const QByteArray pcm = rec.stop(); // everything recorded
//
// framesSoFar() tells how far the recording has got, which places a moment of the test
// in the recording (give or take parec's 20 ms latency).
class PulseRecorder
{
public:
    explicit PulseRecorder(const QString &source = QStringLiteral("sinkA.monitor"),
                           int rate = 48000, int channels = 2);
    ~PulseRecorder();
    PulseRecorder(const PulseRecorder &) = delete;
    PulseRecorder &operator=(const PulseRecorder &) = delete;

    // Starts parec and waits (up to timeoutMs) until the first data has arrived.
    bool start(int timeoutMs = 10000);
    // Frames recorded so far.
    qint64 framesSoFar() const;
    // The whole frames recorded so far, while the recording goes on.
    QByteArray soFar() const;
    // Waits (up to timeoutMs, events processed) until `frames` more have been recorded:
    // how long a test lets the sound play on, counted in sound, which a loaded machine
    // delivers late but never short.
    bool recordMore(qint64 frames, int timeoutMs = 30000);
    // Stops parec and returns the whole recording (also when start() failed: empty).
    QByteArray stop();

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    int frameBytes() const { return channels_ * 2; }

private:
    QString source_;
    int rate_;
    int channels_;
    QTemporaryDir dir_;
    QString path_;
    ChildProcess process_;
};
