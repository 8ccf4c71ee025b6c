#include "common/decodedruns.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace DecodedRuns {

namespace {

constexpr qint64 kBlock = 1024;
// Silence between two runs: a restarted stream leaves the sink silent for longer; noise
// never has this many silent frames in a row.
constexpr qint64 kGap = 32;
// A block continues a run while what differs from the reference (rounding, and a
// restarted decoder's first frame) stays below this share of its energy.
constexpr double kResidual = 0.05;
// A block starts a run where it correlates at least this well with the reference.
constexpr double kCorrelation = 0.9;
// Frame-wise end of a run inside a block that matches nothing: the mean difference over
// this many frames stays below a tenth of the block's mean magnitude.
constexpr qint64 kWindow = 16;

std::vector<float> leftChannel(const QByteArray &pcm)
{
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    std::vector<float> out(size_t(pcm.size() / 4));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = s[2 * i];
    return out;
}

bool silent(const QByteArray &pcm, qint64 frame)
{
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    return s[2 * frame] == 0 && s[2 * frame + 1] == 0;
}

double residual(const float *rec, const float *ref, qint64 n)
{
    double diff = 0.0, energy = 0.0;
    for (qint64 i = 0; i < n; ++i) {
        diff += double(rec[i] - ref[i]) * (rec[i] - ref[i]);
        energy += double(rec[i]) * rec[i];
    }
    return diff / std::max(energy, 1.0);
}

// The reference frame in [from, to - n] that correlates best with rec[0, n).
qint64 search(const float *rec, qint64 n, const std::vector<float> &ref, qint64 from, qint64 to,
              double *score)
{
    *score = -1.0;
    to = std::min<qint64>(to, qint64(ref.size()) - n + 1);
    from = std::max<qint64>(from, 0);
    if (to <= from)
        return -1;
    double recEnergy = 0.0;
    for (qint64 i = 0; i < n; ++i)
        recEnergy += double(rec[i]) * rec[i];
    double refEnergy = 0.0;
    for (qint64 i = 0; i < n; ++i)
        refEnergy += double(ref[size_t(from + i)]) * ref[size_t(from + i)];
    qint64 best = -1;
    for (qint64 p = from; p < to; ++p) {
        if (p > from) {
            const double out = ref[size_t(p - 1)], in = ref[size_t(p + n - 1)];
            refEnergy += in * in - out * out;
        }
        const float *r = ref.data() + p;
        float dot = 0.0f;
        for (qint64 i = 0; i < n; ++i)
            dot += rec[i] * r[i];
        const double c = dot / std::sqrt(std::max(recEnergy * std::max(refEnergy, 0.0), 1.0));
        if (c > *score) {
            *score = c;
            best = p;
        }
    }
    return best;
}

// How many frames from `at` on still continue the reference at `lag`.
qint64 matchingFrames(const std::vector<float> &rec, const std::vector<float> &ref, qint64 at,
                      qint64 end, qint64 lag)
{
    double magnitude = 0.0;
    for (qint64 i = at; i < end; ++i)
        magnitude += std::fabs(rec[size_t(i)]);
    const double tolerance = 0.1 * magnitude / std::max<qint64>(1, end - at);
    qint64 i = at;
    for (; i + kWindow <= end && i + lag + kWindow <= qint64(ref.size()); ++i) {
        double d = 0.0;
        for (qint64 k = 0; k < kWindow; ++k)
            d += std::fabs(rec[size_t(i + k)] - ref[size_t(i + k + lag)]);
        if (d / kWindow > tolerance)
            break;
    }
    return i - at;
}

} // namespace

QVector<TestRamp::Run> runs(const QByteArray &recording, const QByteArray &reference, qint64 from,
                            qint64 to)
{
    const std::vector<float> rec = leftChannel(recording);
    const std::vector<float> ref = leftChannel(reference);
    const qint64 frames = qint64(rec.size());
    QVector<TestRamp::Run> result;
    qint64 f = 0;
    while (f < frames) {
        while (f < frames && silent(recording, f))
            ++f;
        if (f >= frames)
            break;
        // A segment: sound up to the next gap of kGap silent frames.
        const qint64 begin = f;
        qint64 end = f;
        for (qint64 quiet = 0; f < frames && quiet < kGap; ++f) {
            quiet = silent(recording, f) ? quiet + 1 : 0;
            if (quiet == 0)
                end = f + 1;
        }
        f = end;

        bool matched = false;
        qint64 lag = 0;
        qint64 unassigned = begin; // start of the frames no run holds yet
        for (qint64 o = begin; o < end;) {
            const qint64 n = std::min(kBlock, end - o);
            if (matched && o + lag + n <= qint64(ref.size())
                && residual(rec.data() + o, ref.data() + o + lag, n) < kResidual) {
                result.last().length = o + n - result.last().offset;
                unassigned = o + n;
                o += n;
                continue;
            }
            double score = 0.0;
            const qint64 at = n >= kWindow ? search(rec.data() + o, n, ref, from, to, &score) : -1;
            if (at < 0 || score < kCorrelation) {
                o += n;
                continue;
            }
            if (matched && at - o == lag) {
                // A stretch that differed (a decoder settling) within one run.
                result.last().length = o + n - result.last().offset;
                unassigned = o + n;
                o += n;
                continue;
            }
            if (matched) {
                // The run before ends where its frames stop matching; the rest of the
                // frames before this block go to the new run.
                const qint64 kept = matchingFrames(rec, ref, unassigned, o, lag);
                result.last().length += kept;
                unassigned += kept;
            }
            lag = at - o;
            matched = true;
            result.append(TestRamp::Run{unassigned, unassigned + lag, o + n - unassigned});
            unassigned = o + n;
            o += n;
        }
        if (matched && unassigned < end)
            result.last().length += matchingFrames(rec, ref, unassigned, end, lag);
    }
    return result;
}

} // namespace DecodedRuns
