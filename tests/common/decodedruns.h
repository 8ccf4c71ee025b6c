#pragma once

#include "common/testramp.h"

#include <QByteArray>
#include <QVector>

// The runs of a recording of audio that a lossy codec has made (no ramp survives one),
// found by matching the recording against the reference decode of the same file from its
// start: each run continues one stretch of the reference, like TestRamp::runs, so the
// same checks (first frame, nothing heard twice) apply. The signal should be noise, whose
// match is sharp to the frame.
//
// A decoder restarted by a seek may give its first codec frame differently from the
// continuous decode; blocks that match nothing just after a silence belong to the run
// that follows them. Both inputs are interleaved stereo s16le; runs start only at
// reference frames in [from, to).
namespace DecodedRuns {

QVector<TestRamp::Run> runs(const QByteArray &recording, const QByteArray &reference, qint64 from,
                            qint64 to);

} // namespace DecodedRuns
