#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Signals and measures for the echo units' tests (header-only).
namespace EchoMeasures {

// Interleaved noise bursts, the same every time: 150 ms of low-passed noise, 100 ms of
// silence, so that an expander has onsets and tails to act on.
inline std::vector<float> noiseBursts(int rate, int channels, double seconds)
{
    std::vector<float> v(size_t(seconds * rate) * channels);
    uint64_t state = 0x2545f4914f6cdd1dull;
    std::vector<float> lp(channels, 0.0f);
    for (size_t i = 0; i < v.size() / channels; ++i) {
        const bool on = std::fmod(double(i) / rate, 0.25) < 0.15;
        for (int c = 0; c < channels; ++c) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const float white = float(double(state >> 11) / double(1ull << 52) - 1.0);
            lp[c] += 0.2f * (white - lp[c]);
            v[i * channels + c] = on ? 0.8f * lp[c] : 0.0f;
        }
    }
    return v;
}

// Channel c of interleaved samples.
inline std::vector<float> channel(const std::vector<float> &v, int channels, int c)
{
    std::vector<float> out(v.size() / channels);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = v[i * channels + c];
    return out;
}

// Energy of out - in, with in read `delay` samples earlier, over [from, to) of out; in dB
// of the energy of in.
inline double residualDb(const std::vector<float> &in, const std::vector<float> &out, int delay,
                         size_t from, size_t to)
{
    double e = 0.0, r = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double d = out[i] - in[i - delay];
        e += d * d;
        r += double(in[i - delay]) * in[i - delay];
    }
    return 10.0 * std::log10(e / r + 1e-30);
}

// The lag within +-range at which out over [from, to) best matches in read `delay`
// samples earlier (largest cross-correlation).
inline int bestLag(const std::vector<float> &in, const std::vector<float> &out, int delay,
                   size_t from, size_t to, int range)
{
    int best = 0;
    double bestValue = -1e300;
    for (int lag = -range; lag <= range; ++lag) {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += double(out[i]) * in[i - delay - lag];
        if (sum > bestValue) {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

} // namespace EchoMeasures
