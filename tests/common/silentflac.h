#pragma once

#include <QString>

// Long silent FLAC files, written directly rather than encoded: hours of audio in a few
// hundred kilobytes of constant 65535-sample blocks, made in milliseconds. A padding
// block brings the file to the size that a stream of that length at 400 bit/s would
// have, so that the reader's plausibility bound on the claimed length (the lowest bit rate
// any speech codec runs at) does not cut it.
namespace SilentFlac {

// Mono 16-bit silence of exactly `frames` frames at `rate` Hz, cached in the fixture
// folder as "silence-RATE-1-FRAMES.flac". Empty on failure.
QString make(int rate, qint64 frames);

} // namespace SilentFlac
