#pragma once

#include <cstdio>
#include <vector>

// The noise reducer's binary trace: one record per analysed frame of every channel in
// "Hushwell.log" in the home folder. It holds the user's raw audio and grows by about
// 16 KB per frame, so it exists only when the environment variable MIRELUNE_NOISE_TRACE
// is 1 at the first frame of the process; it is then created (truncated) with mode 0600.
//
// Record, machine byte order, packed: uint32 0xaabbccdd, uint32 0x0002000c, int32 start
// and end processor clock, uint64 n and n floats of the unwindowed input frame, int32
// learned frames, uint64 m and m floats of the noise power, uint64 m and m floats of the
// previous-frame term.

// The process-wide stream, opened on first use; null when tracing is off or the file
// cannot be created. Any thread.
std::FILE *openNoiseTrace();

// Appends one record in a single write; writes from several threads never interleave.
// Does nothing for a null stream.
void writeNoiseTraceRecord(std::FILE *stream, int start, int end,
                           const std::vector<float> &frame, int learnedFrames,
                           const std::vector<float> &noise,
                           const std::vector<float> &previous);
