#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QVector>

// A sample-exact stereo s16 ramp: every frame carries its own index, so a recording
// tells exactly which frames were played, in which order, with what gaps. No frame is
// silent (the right channel is never 0), so silence in a recording is never a frame.
namespace TestRamp {

// The ramp's PCM format: stereo, 16-bit signed little-endian, at `rate`.
QAudioFormat format(int rate = 48000);

// Frames [first, first + count) as interleaved stereo s16le.
QByteArray make(qint64 first, qint64 count);

// A run of consecutive ramp frames in a recording.
struct Run {
    qint64 offset = 0; // recording frame where the run starts
    qint64 first = 0;  // ramp index of its first frame
    qint64 length = 0; // frames
};

// The runs of a stereo s16le recording, in recording order. Silent frames separate runs;
// a frame that does not continue the ramp (a repeat, a jump, a foreign sample) starts a
// new run. `silentFrames`, when given, receives the number of silent frames.
QVector<Run> runs(const QByteArray &recording, qint64 *silentFrames = nullptr);

} // namespace TestRamp
