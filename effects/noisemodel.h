#pragma once

#include <opencv2/core/hal/hal.hpp>

#include <cstdint>
#include <mutex>
#include <vector>

// Short-time spectral noise reducer for one stream of overlapping frames (hop N/8).
//
// Each frame is windowed with the square root of a periodic Hamming window, transformed,
// given a log-spectral-amplitude gain per bin from a decision-directed SNR estimate,
// transformed back and windowed again; the caller overlap-adds the result (the window
// product sums to 8 x 0.53836 at that hop, so the caller scales).
//
// The noise power spectrum is learned by the model itself: the plain mean of the first D
// frames (about 0.06 s), afterwards an exponential update from frames that look like
// noise and are not silent. That learned state can be exchanged as bytes (serialize and
// deserialize): 20 + 4 x N bytes, 8212 for N = 2048.
//
// Threads: the owner serialises processFrame, serialize and deserialize with its own lock;
// the model's mutex guards the reference count and the copy and replacement of the
// learned state. Created with a reference count of 0: the creator calls addRef once and
// the last release() deletes the model.
class NoiseModel
{
public:
    NoiseModel(int sampleRate, unsigned frameLength);

    NoiseModel(const NoiseModel &) = delete;
    NoiseModel &operator=(const NoiseModel &) = delete;

    void addRef();
    // Returns the new count; the model is gone when it returns 0.
    unsigned release();

    // `frame` holds N unwindowed samples; returns N samples already multiplied by the
    // synthesis window. Strength 1 applies the full gain, 0 none.
    std::vector<float> processFrame(std::vector<float> frame, float strength);

    // The two halves of processFrame. `spectrum` receives the real DFT of the windowed
    // frame in packed form (Re0, Re1, Im1, ..., Re(N/2-1), Im(N/2-1), Re(N/2)), `gains`
    // N/2 values; the noise estimate learns from the frame.
    void analyze(const std::vector<float> &frame, std::vector<float> &spectrum,
                 std::vector<float> &gains);
    // Applies the gains (limited to [0, 1] after the strength rule) to bins 0 .. N/2-1,
    // transforms back with 1/N scaling and writes N windowed samples to `output`.
    void synthesize(std::vector<float> &spectrum, const std::vector<float> &gains,
                    float strength, std::vector<float> &output);

    void serialize(std::vector<uint8_t> &out) const;
    // Empty input: true, nothing changes. A malformed form, a learned-frame count outside
    // [0, D] or a negative or non-finite spectrum value: prints "The model data is
    // corrupted" on standard output, returns false and keeps the learned state.
    bool deserialize(const std::vector<uint8_t> &in);

    unsigned frameLength() const { return n_; }
    int initialFrames() const { return initialFrames_; }
    float alpha() const { return alpha_; }
    float beta() const { return beta_; }
    int learnedFrames() const;
    std::vector<float> noisePower() const;
    std::vector<float> prevCleanPower() const;

    // Size of the serialised form for a frame length.
    static size_t serializedSize(unsigned frameLength) { return 20 + 4 * size_t(frameLength); }

private:
    ~NoiseModel() = default;

    // --- fixed at construction
    const unsigned n_;
    const unsigned bins_;
    float alpha_ = 0;
    float beta_ = 0;
    int initialFrames_ = 1;
    std::vector<float> window_;
    // OpenCV's real DFT, planned once instead of at every cv::dft call.
    cv::Ptr<cv::hal::DFT2D> forward_;
    cv::Ptr<cv::hal::DFT2D> backward_;

    // --- learned state, replaced under mutex_
    mutable std::mutex mutex_;
    unsigned refCount_ = 0;
    int learnedFrames_ = 0;
    std::vector<float> noisePower_;
    std::vector<float> prevCleanPower_;

    // --- work arrays of the thread that processes frames
    std::vector<float> windowed_;
    std::vector<float> spectrum_;
    std::vector<float> gains_;
    std::vector<float> power_;
    std::vector<float> gamma_;
    std::vector<float> xi_;
    std::vector<float> wiener_;
    std::vector<float> inverse_;
};
