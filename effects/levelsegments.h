#pragma once

#include <utility>
#include <vector>

// The leveller's analysis of one long window: 50 ms frames of the loudest channel are
// measured, cut into segments of similar loudness, each segment is shifted so that its
// loudest frame sits near -10 dB, and the result becomes a smooth gain curve that is
// multiplied into every channel. Pure functions; the caller owns all buffers.

// Analysis window in whole seconds: the largest multiple of 2048 samples within 5 s,
// expressed in seconds and rounded down (4 s at common rates, 5 s at 16384 Hz).
int levelWindowSeconds(int sampleRate);

struct LevelSettings
{
    explicit LevelSettings(int rate);

    int frameLength;          // samples per frame, (int)(rate x 0.05)
    int sampleRate;
    float gateDb = -36.6f;    // frames above it count for a segment's level
    float jumpDb = 10.0f;     // a level jump that starts a new segment
    float maxGain = 17.0f;    // linear upper limit of a frame gain
    float targetLowDb = -12.0f;  // segment peak target when all of it is quiet
    float targetHighDb = -10.0f; // segment peak target when all of it is loud
    float loudDb = -40.0f;    // frames above it count as loud
    float floorDb = -92.0f;   // frames whose final level lies below it keep gain 1
};

// One frame's level; gatedSum and gatedCount run over all frames so far whose db is
// above the gate.
struct FrameStats
{
    float rms;
    float db;
    float meanSquare;
    float gatedSum;
    int gatedCount;
};

// First and last frame of a segment, inclusive.
using LevelSegment = std::pair<int, int>;

// Frames of frameLength samples from the start of `peak`, formed only while more than
// frameLength samples remain (79 frames for a 4 s window at 44.1 kHz).
std::vector<FrameStats> measureFrames(const LevelSettings &settings,
                                      const std::vector<float> &peak);

// Segments covering the frames from 0; a new one starts where a gated frame lies
// jumpDb or more from the gated level of the segment so far, or where the segment so
// far holds no gated frame at all.
std::vector<LevelSegment> findSegments(const LevelSettings &settings,
                                       const std::vector<FrameStats> &stats);

// The smoothed gain curve of one window: frames + 1 values, the last one ramping
// towards an appended 0. Gain i applies at the start of frame i.
std::vector<float> frameGains(const LevelSettings &settings, const std::vector<float> &peak);

// Levels one window in place: every channel's sample i x n + j of frame i is multiplied
// by the gain interpolated linearly from curve value i to i + 1; samples after the last
// frame keep gain 1. `peak` is the loudest channel's magnitude, as long as each channel.
void levelSegments(const LevelSettings &settings, std::vector<std::vector<float>> &frames,
                   const std::vector<float> &peak);
