/*
 * Applies the output gain on the processor thread: push scales, clamps and zeroes non-finite
 * samples, takes each channel's peak and writes the block to the ring, and pull hands ready bytes
 * on and counts delivered frames as the position. A seek aborts the ring and holds the seek mutex
 * until endSeek resets the ring and sets the new position. A meter thread lets levels fall to the
 * floor once updates stop.
 */
#include "engine/filtergain.h"

#include "engine/readypull.h"
#include "effects/levelmeter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float FloorDb = -57.0f;

} // namespace

FilterGain::FilterGain(QObject *parent)
    : BaseNode(parent)
{
}

FilterGain::~FilterGain()
{
    // Stopping the meter first means decayLevels no longer runs while the node is torn down.
    meter_.stop();
    // A seek begun but not ended still holds the seek mutex; it is released before destruction.
    if (seekLocked_)
        seekMutex_.unlock();
    shutdown({&ring_});
}

void FilterGain::setGainDb(double db)
{
    // For example, -6 dB gives about 0.501, and 0 dB gives exactly 1.0, which takes the unity path
    // in push.
    gain_.store(std::pow(10.0, db / 20.0));
}

std::vector<float> FilterGain::levels() const
{
    std::lock_guard<std::mutex> lock(levelsMutex_);
    return levels_;
}

void FilterGain::beginSeek()
{
    BaseNode::beginSeek();
    ring_.abort();
    if (!seekLocked_) {
        seekMutex_.lock();
        seekLocked_ = true;
    }
}

void FilterGain::endSeek(int64_t position)
{
    // An endSeek without a beginSeek still takes the lock, so the ring is reset under it.
    if (!seekLocked_) {
        seekMutex_.lock();
        seekLocked_ = true;
    }
    ring_.reset(&ringMutex_);
    ring_.clearFlags();
    framesRead_.store(position);
    BaseNode::endSeek(position);
    seekLocked_ = false;
    seekMutex_.unlock();
}

bool FilterGain::push(const void *data, uint32_t bytes, bool isAudio, int, bool endOfStream)
{
    if (isInterrupted() || !isAudio)
        return false;
    // At least one channel, so an unset format still gives a stride; a channel count change (mono
    // to stereo) resets every level to the floor.
    const size_t channels = size_t(std::max(1, audioFormat_.channelCount()));
    if (uint32_t(output_.size()) < bytes)
        output_.resize(int(bytes));
    {
        std::lock_guard<std::mutex> lock(levelsMutex_);
        if (levels_.size() != channels)
            levels_.assign(channels, FloorDb);
    }
    const double g = gain_.load();
    const float *in = static_cast<const float *>(data);
    float *out = reinterpret_cast<float *>(output_.data());
    const size_t samples = bytes / sizeof(float);
    // Separate plain loops, which the compiler vectorises. At unity the product in double
    // is the sample itself, so clamping the float gives the same bytes. A NaN would pass
    // the clamp and an infinity become full scale: a unit's non-finite sample leaves as 0,
    // so the device and the encoder only ever get finite samples.
    if (g == 1.0) {
        for (size_t i = 0; i < samples; ++i)
            out[i] = std::isfinite(in[i]) ? std::clamp(in[i], -1.0f, 1.0f) : 0.0f;
    } else {
        for (size_t i = 0; i < samples; ++i)
            out[i] = std::isfinite(in[i]) ? float(std::clamp(double(in[i]) * g, -1.0, 1.0)) : 0.0f;
    }
    // Peaks come from the clamped output, one channel per stride: in stereo, channel 0 reads
    // samples 0, 2, 4.
    peaks_.assign(channels, 0.0f);
    for (size_t c = 0; c < channels; ++c) {
        float peak = 0.0f;
        for (size_t i = c; i < samples; i += channels)
            peak = std::max(peak, std::fabs(out[i]));
        peaks_[c] = peak;
    }
    if (!ring_.write(out, bytes, -1, &ringMutex_))
        return false;
    if (endOfStream)
        ring_.setEndOfStream();
    if (state() == Running || isScrubbing()) {
        std::lock_guard<std::mutex> lock(levelsMutex_);
        for (size_t c = 0; c < channels; ++c)
            levels_[c] = float(LevelMeter::toDb(peaks_[c]));
        lastUpdate_ = Clock::now();
    }
    meter_.start([this] { decayLevels(); });
    return true;
}

void FilterGain::decayLevels()
{
    std::lock_guard<std::mutex> lock(levelsMutex_);
    // Only once 400 ms pass without an update do all channels drop to the floor.
    if (Clock::now() - lastUpdate_ >= std::chrono::milliseconds(400))
        std::fill(levels_.begin(), levels_.end(), FloorDb);
}

bool FilterGain::pull(void *buffer, uint32_t maxBytes, uint32_t *bytes, bool *isAudio,
                      int *streamIndex, bool *endOfStream)
{
    if (isInterrupted())
        return false;
    if (hasFinished()) {
        *endOfStream = true;
        *bytes = 0;
        return true;
    }
    *isAudio = true;
    *streamIndex = 0;
    const uint32_t frameBytes = uint32_t(std::max(1, audioFormat_.channelCount())) * sizeof(float);
    bool ended = false;
    if (!pullReady(ring_, &ringMutex_, buffer, maxBytes, frameBytes, bytes, &ended))
        return false;
    // In stereo a frame is 8 bytes, so 4096 bytes pulled advance the position by 512 frames.
    framesRead_.fetch_add(*bytes / frameBytes);
    // After the last frame is taken, later pulls report the end with 0 bytes.
    if (ended) {
        setFinished(true);
        *endOfStream = true;
    }
    return true;
}
