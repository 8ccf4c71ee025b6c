/*
 * Turns one window's loudest-channel magnitudes into a per-frame gain curve and multiplies it into
 * every channel. measureFrames computes 50 ms frame levels with running gated sums, and
 * findSegments cuts the frames where the level jumps. levelPass runs twice, the second time on the
 * first's result, moving each segment's peak towards its target. frameGains turns levelled over
 * measured rms into gains, takes a one-frame look-ahead minimum and smooths them, and
 * levelSegments ramps the result linearly across each frame.
 */
#include "effects/levelsegments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

int levelWindowSeconds(int sampleRate)
{
    // Zero or negative rates give 0 instead of dividing by them.
    if (sampleRate <= 0)
        return 0;
    // At 44100 Hz: 220500 / 2048 = 107 blocks, 107 x 2048 = 219136 samples, 4.97 s, rounded down
    // to 4.
    const int64_t blocks = int64_t(5) * sampleRate / 2048;
    return int(blocks * 2048 / sampleRate);
}

LevelSettings::LevelSettings(int rate)
    : frameLength(int(float(rate) * 0.05f))
    , sampleRate(rate)
{
}

namespace {

// The 8-tap smoothing of the frame gains; the taps sum to 1.
const float kSmoothing[8] = {0.1183f, 0.1239f, 0.1279f, 0.1299f,
                             0.1299f, 0.1279f, 0.1239f, 0.1183f};

// Running prefix totals, so a segment's gated sum is the value at its last frame minus the value
// before its first; frames at or below the gate carry the previous totals.
void accumulateGated(const LevelSettings &settings, std::vector<FrameStats> &stats)
{
    float sum = 0.0f;
    int count = 0;
    for (FrameStats &f : stats) {
        if (f.db > settings.gateDb) {
            sum += f.meanSquare;
            ++count;
        }
        f.gatedSum = sum;
        f.gatedCount = count;
    }
}

// One levelling pass: segments of `current`, each shifted so that its loudest frame
// lands on a target between -12 and -10 dB; mostly quiet segments keep the measured
// levels. Frames no segment covers get -100 dB, which later means gain 1.
std::vector<FrameStats> levelPass(const LevelSettings &settings,
                                  const std::vector<FrameStats> &measured,
                                  const std::vector<FrameStats> &current)
{
    // findSegments can stop one frame short of the end; a frame left at -100 dB lies below floorDb
    // and so gets gain 1.
    std::vector<float> target(current.size(), -100.0f);
    for (const LevelSegment &seg : findSegments(settings, current)) {
        float loudest = current[seg.first].db;
        int loud = 0;
        for (int k = seg.first; k <= seg.second; ++k) {
            loudest = std::max(loudest, current[k].db);
            if (current[k].db > settings.loudDb)
                ++loud;
        }
        // The fraction of the segment's frames at or below loudDb.
        const float quiet = 1.0f - float(loud) / float(seg.second - seg.first + 1);
        // Segments with fewer than 3 loud frames, or over 95 % quiet, are not shifted: both passes
        // copy the measured levels into them.
        if (loud < 3 || quiet > 0.95f) {
            for (int k = seg.first; k <= seg.second; ++k)
                target[k] = measured[k].db;
        } else {
            // With half the frames loud, quiet is 0.5 and the target is (-12 + 10) x 0.5 - 10 =
            // -11 dB; a segment peaking at -20 dB is raised by 9 dB.
            const float peakTarget =
                (settings.targetLowDb - settings.targetHighDb) * quiet + settings.targetHighDb;
            for (int k = seg.first; k <= seg.second; ++k)
                target[k] = current[k].db - loudest + peakTarget;
        }
    }

    // The levels are rebuilt from the targets alone, so the next pass segments the shifted levels.
    std::vector<FrameStats> next(current.size());
    for (size_t k = 0; k < next.size(); ++k) {
        next[k].db = target[k];
        next[k].rms = std::pow(10.0f, target[k] / 20.0f);
        next[k].meanSquare = next[k].rms * next[k].rms;
    }
    accumulateGated(settings, next);
    return next;
}

} // namespace

std::vector<FrameStats> measureFrames(const LevelSettings &settings,
                                      const std::vector<float> &peak)
{
    std::vector<FrameStats> stats;
    const int64_t n = settings.frameLength;
    if (n <= 0)
        return stats;
    // Stops once n or fewer samples remain: a 4 x 44100 = 176400 sample window gives 79 frames of
    // 2205, and the last 2205 samples are not measured.
    for (int64_t start = 0; int64_t(peak.size()) - start > n; start += n) {
        double squares = 0.0;
        for (int64_t i = start; i < start + n; ++i)
            squares += double(peak[i]) * peak[i];
        FrameStats f{};
        // The offset keeps digital silence at a finite -80 dB; the ceiling (+300 dB) keeps
        // the levels and a window's sums of them finite for any finite input.
        f.meanSquare = float(std::min(squares / double(n), 1e30)) + 1e-8f;
        f.rms = std::sqrt(f.meanSquare);
        f.db = 20.0f * std::log10(f.rms);
        stats.push_back(f);
    }
    accumulateGated(settings, stats);
    return stats;
}

std::vector<LevelSegment> findSegments(const LevelSettings &settings,
                                       const std::vector<FrameStats> &stats)
{
    std::vector<LevelSegment> segments;
    const int len = int(stats.size());
    if (len == 0 || settings.frameLength <= 0)
        return segments;
    // At 44100 Hz both are 20 frames: the first segment covers frames 0 to 20.
    const int perSecond = int(float(settings.sampleRate) / float(settings.frameLength));
    const int span = settings.sampleRate / settings.frameLength;
    segments.push_back({0, std::min(len - 1, perSecond)});

    // A segment grows one frame at a time until it reaches the second-to-last frame; a jump opens
    // a new segment instead.
    while (segments.back().second < len - 2) {
        LevelSegment &seg = segments.back();
        const int s = seg.first;
        const int d = seg.second;
        const FrameStats &next = stats[d + 1];
        // Frames below the gate are always appended to the current segment.
        if (next.db >= settings.gateDb) {
            // Prefix-total differences give the gated frames from s through d.
            const int count = stats[d].gatedCount - (s > 0 ? stats[s - 1].gatedCount : 0);
            bool jump = count == 0; // nothing gated so far: the loud frame begins anew
            if (!jump) {
                const float sum = stats[d].gatedSum - (s > 0 ? stats[s - 1].gatedSum : 0.0f);
                // The gated mean square in dB, written as 20 x log10 of its root.
                const float level = 20.0f * std::log10(std::sqrt(sum / float(count)));
                jump = std::fabs(level - next.db) >= settings.jumpDb;
            }
            if (jump) {
                // The new segment covers span frames at once, so jumps are tested only beyond its
                // first span frames.
                segments.push_back({d + 1, std::min(d + span + 1, len - 1)});
                continue;
            }
        }
        seg.second = d + 1;
    }
    return segments;
}

std::vector<float> frameGains(const LevelSettings &settings, const std::vector<float> &peak)
{
    const std::vector<FrameStats> measured = measureFrames(settings, peak);
    const int len = int(measured.size());
    std::vector<FrameStats> levelled = levelPass(settings, measured, measured);
    // The second pass segments the first pass's levels, but its quiet segments still copy the
    // measured levels.
    levelled = levelPass(settings, measured, levelled);

    std::vector<float> raw(len + 1, 0.0f);
    for (int k = 0; k < len; ++k) {
        // Frames below the floor, including uncovered ones at -100 dB, keep gain 1; the others
        // take levelled over measured rms, capped at 17.
        if (levelled[k].db < settings.floorDb)
            raw[k] = 1.0f;
        else
            raw[k] = std::min(levelled[k].rms / measured[k].rms, settings.maxGain);
    }
    // Look one frame ahead so that a gain never rises into a louder frame.
    std::vector<float> gains(raw);
    // The last frame has no successor and keeps its raw gain.
    for (int k = 0; k + 1 < len; ++k)
        gains[k] = std::min(raw[k], raw[k + 1]);
    // The appended 0 makes the curve fall towards zero after the last frame.
    gains[len] = 0.0f;

    std::vector<float> curve(len + 1, 0.0f);
    // Curve value i weighs gains i + 4 down to i - 3, and taps outside 0..len are dropped. With
    // all gains 1, curve 0 is 0.63 and curve len is 0.1279 + 0.1239 + 0.1183 = 0.37.
    for (int i = 0; i <= len; ++i) {
        float y = 0.0f;
        for (int t = 0; t < 8; ++t) {
            const int k = i + 4 - t;
            if (k >= 0 && k <= len)
                y += kSmoothing[t] * gains[k];
        }
        curve[i] = y;
    }
    return curve;
}

void levelSegments(const LevelSettings &settings, std::vector<std::vector<float>> &frames,
                   const std::vector<float> &peak)
{
    const std::vector<float> curve = frameGains(settings, peak);
    const int len = int(curve.size()) - 1;
    const int n = settings.frameLength;
    // No measured frame: the window is left as it is.
    if (len <= 0)
        return;
    // Dividing by n - 1 makes frame i's last sample take exactly curve value i + 1; the 1 covers
    // one-sample frames.
    const float steps = float(std::max(n - 1, 1));
    for (std::vector<float> &channel : frames) {
        // Writes stay within both lengths; a frame whose count falls to zero or below is skipped.
        const int64_t limit = std::min<int64_t>(channel.size(), peak.size());
        for (int i = 0; i < len; ++i) {
            const float slope = (curve[i + 1] - curve[i]) / steps;
            float *x = channel.data() + int64_t(i) * n;
            const int count = int(std::min<int64_t>(n, limit - int64_t(i) * n));
            for (int j = 0; j < count; ++j)
                x[j] *= curve[i] + slope * float(j);
        }
    }
}
