#include "effects/bandsplitterfft.h"

#include "effects/floatmode.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHalfPi = 1.570796327f;
constexpr float kPi = 3.141592654f;

float sinSquared(float x)
{
    const float s = std::sin(x);
    return s * s;
}

} // namespace

std::vector<float> BandSplitterFft::designBandResponse(float previous, float centre, float next,
                                                       int sampleRate, int n, int fine)
{
    const int points = n * fine;
    const double g = 2.0 * points / sampleRate;
    const int c = int(std::lround(g * centre));
    std::vector<float> curve(points, 0.0f);
    if (previous < 0) {
        std::fill(curve.begin(), curve.begin() + std::min(c, points), 1.0f);
    } else {
        const int p = int(std::lround(g * previous));
        for (int i = p; i < c && i < points; ++i)
            curve[i] = sinSquared(float(i - p) / float(c - p) * kHalfPi);
    }
    if (next < 0) {
        std::fill(curve.begin() + std::min(c, points), curve.end(), 1.0f);
    } else {
        const int e = int(std::lround(g * next));
        for (int i = c; i < e && i < points; ++i)
            curve[i] = sinSquared(float(e - i) / float(e - c) * kHalfPi);
    }
    std::vector<float> bins(n);
    for (int k = 0; k < n; ++k) {
        double sum = 0.0;
        for (int i = 0; i < fine; ++i)
            sum += curve[k * fine + i];
        bins[k] = float(sum / fine);
    }
    return bins;
}

BandSplitterFft::BandSplitterFft(int sampleRate, int blockSize, std::vector<float> centres,
                                 int overlap)
    : blockSize_(blockSize)
    , hop_(blockSize / overlap)
    , fftSize_(4 * hop_)
    , fft_(fftSize_)
    , centres_(std::move(centres))
    , history_(2 * blockSize_, 0.0f)
    , readPos_(2 * blockSize_)
    , frame_(fftSize_, 0.0f)
    , spectra_(blockSize_ / hop_, FftBuffer(fftSize_ + 2, 0.0f))
{
    const int h = hop_;
    const int m = fftSize_;
    const int bands = int(centres_.size());

    // Periodic Hann window of 2h points with the analysis scale 0.25 / h: with the
    // unscaled inverse DFT (factor 4h) and overlap at hop h it gives unit gain.
    std::vector<float> ramp(h + 1);
    for (int i = 0; i <= h; ++i)
        ramp[i] = sinSquared(float(i) * kHalfPi / float(h));
    window_.resize(2 * h);
    for (int j = 0; j < 2 * h; ++j)
        window_[j] = (0.25f / float(h)) * (j <= h ? ramp[j] : ramp[2 * h - j]);

    // Circular taper of the band impulse responses to lags below h, so that the linear
    // convolution of a 2h frame fits the 4h transform without wrapping.
    std::vector<float> taper(m, 0.0f);
    auto taperAt = [](float c) {
        const float a = std::sin(0.5f * kPi * (c * c));
        return std::sin(0.5f * kPi * (a * a));
    };
    for (int k = 0; k < h; ++k)
        taper[k] = taperAt(std::cos(float(k) * kPi / float(2 * h)));
    for (int k = 3 * h; k < 4 * h; ++k)
        taper[k] = taperAt(std::sin(float(k - 3 * h) * kPi / float(2 * h)));

    FftBuffer spectrum(m + 2);
    FftBuffer impulse(m);
    kernels_.resize(bands);
    for (int j = 0; j < bands; ++j) {
        const std::vector<float> b = designBandResponse(j > 0 ? centres_[j - 1] : -1.0f,
                                                        centres_[j],
                                                        j + 1 < bands ? centres_[j + 1] : -1.0f,
                                                        sampleRate, 2 * h);
        // A real gain per bin (the Nyquist bin takes the last value) gives an even, real
        // impulse response: tapered, it becomes the band's kernel.
        std::fill(spectrum.begin(), spectrum.end(), 0.0f);
        for (int k = 0; k < 2 * h; ++k)
            spectrum[2 * k] = b[k];
        spectrum[2 * (2 * h)] = b[2 * h - 1];
        fft_.inverse(spectrum.data(), impulse.data());
        for (int k = 0; k < m; ++k)
            impulse[k] *= taper[k];
        fft_.forward(impulse.data(), spectrum.data());
        // Still real and even: the real parts are the bin gains.
        std::vector<float> &kernel = kernels_[j];
        kernel.resize(2 * h);
        const float scale = 1.0f / float(4 * h);
        for (int k = 0; k < 2 * h; ++k)
            kernel[k] = spectrum[2 * k] * scale;
    }

    bandSpectra_.assign(bands, FftBuffer(m + 2, 0.0f));
    bandFrames_.assign(bands, FftBuffer(m, 0.0f));
    bandBuffers_.assign(bands, std::vector<float>(3 * blockSize_, 0.0f));
}

const std::vector<std::vector<float>> &BandSplitterFft::split(const std::vector<float> &block)
{
    const int b = blockSize_;
    const int h = hop_;
    std::copy(history_.begin() + b, history_.end(), history_.begin());
    std::copy(block.begin(), block.begin() + b, history_.begin() + b);
    readPos_ -= b;

    // The frames' spectra first; then each band filters all frames in order, so that one
    // parallel loop per block serves every frame.
    const int frames = b / h;
    for (int u = 0; u < frames; ++u) {
        std::fill(frame_.begin(), frame_.end(), 0.0f);
        const float *src = history_.data() + readPos_ - 2 * h;
        for (int j = 0; j < 2 * h; ++j)
            frame_[h + j] = src[j] * window_[j];
        fft_.forward(frame_.data(), spectra_[u].data());
        readPos_ += h;
    }
    parallelForInCallersMode(0, int(kernels_.size()), [this, frames](int band) {
        for (int u = 0; u < frames; ++u)
            splitBand(band, u);
    });
    return bandBuffers_;
}

void BandSplitterFft::splitBand(int band, int frameIndex)
{
    const int h = hop_;
    const int m = fftSize_;
    const std::vector<float> &kernel = kernels_[band];
    const FftBuffer &spectrum = spectra_[frameIndex];
    FftBuffer &product = bandSpectra_[band];
    FftBuffer &y = bandFrames_[band];

    for (int k = 0; k < 2 * h; ++k) {
        product[2 * k] = kernel[k] * spectrum[2 * k];
        product[2 * k + 1] = kernel[k] * spectrum[2 * k + 1];
    }
    product[m] = kernel[2 * h - 1] * spectrum[m];
    product[m + 1] = kernel[2 * h - 1] * spectrum[m + 1];
    fft_.inverse(product.data(), y.data());

    // The frame's last hop lands beyond everything written so far: it replaces the stale
    // tail that merge() left behind instead of adding to it.
    float *dst = bandBuffers_[band].data() + 2 * blockSize_ - 3 * h + frameIndex * h;
    for (int i = 0; i < 3 * h; ++i)
        dst[i] += y[i];
    std::copy(y.begin() + 3 * h, y.begin() + 4 * h, dst + 3 * h);
}

std::vector<float> BandSplitterFft::merge(const std::vector<float> &gains)
{
    const int b = blockSize_;
    std::vector<float> out(b, 0.0f);
    for (size_t j = 0; j < bandBuffers_.size(); ++j) {
        std::vector<float> &band = bandBuffers_[j];
        const float g = gains[j];
        for (int n = 0; n < b; ++n)
            out[n] += band[n] * g;
        std::copy(band.begin() + b, band.end(), band.begin());
    }
    return out;
}
