#include "engine/filteraudiounit.h"

#include "engine/readypull.h"
#include "effects/aubase.h"
#include "effects/floatmode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// How often a node whose unit still times its network looks again.
constexpr int kLatencyPollMs = 10;
constexpr int kBusyPollMs = 1;
} // namespace

FilterAudioUnit::FilterAudioUnit(AUBase *unit, QObject *parent)
    : BaseNode(parent)
    , unit_(unit)
{
}

FilterAudioUnit::~FilterAudioUnit()
{
    // A pending seek holds the render mutex that the node thread may be waiting for.
    if (seekLocked_) {
        input_.abort();
        output_.abort();
        seekLocked_ = false;
        renderMutex_.unlock();
    }
    shutdown({&input_, &output_});
    delete unit_;
}

bool FilterAudioUnit::setFormat(const QAudioFormat &format)
{
    QAudioFormat f = format;
    f.setSampleType(QAudioFormat::Float);
    f.setSampleSize(32);
    if (!BaseNode::setFormat(f))
        return false;
    if (!unit_ || unit_->setFormat(f) != 0) {
        // The node cannot run; the processor refuses to start it switched on.
        audioFormat_ = QAudioFormat();
        setError(QStringLiteral("%1 cannot process audio at %2 Hz.")
                     .arg(unit_ ? unit_->name() : QString())
                     .arg(f.sampleRate()));
        return false;
    }
    std::lock_guard<std::mutex> lock(renderMutex_);
    channels_ = f.channelCount();
    frameBytes_.store(uint32_t(channels_) * sizeof(float));
    inputPlanes_.assign(size_t(channels_), std::vector<float>(BlockFrames, 0.0f));
    outputPlanes_.assign(size_t(channels_), std::vector<float>(BlockFrames, 0.0f));
    inputPointers_.clear();
    outputPointers_.clear();
    for (int c = 0; c < channels_; ++c) {
        inputPointers_.push_back(inputPlanes_[size_t(c)].data());
        outputPointers_.push_back(outputPlanes_[size_t(c)].data());
    }
    block_ = QByteArray(int(BlockFrames * frameBytes_.load()), '\0');
    headDrop_ = -1;
    return true;
}

int64_t FilterAudioUnit::latencyFrames()
{
    return int64_t(unit_->latency() * audioFormat_.sampleRate() + 0.5);
}

void FilterAudioUnit::run()
{
    FloatMode::flushDenormals();
    BaseNode::run();
}

double FilterAudioUnit::latency()
{
    return unit_ ? unit_->latency() : 0.0;
}

double FilterAudioUnit::currentLatency()
{
    return unit_ && unit_->isLatencyKnown() ? unit_->latency() : 0.0;
}

void FilterAudioUnit::setRealTime(bool realTime)
{
    if (unit_)
        unit_->setRealTime(realTime);
}

void FilterAudioUnit::setControlsEnabled(bool on)
{
    if (!unit_)
        return;
    const uint8_t value = on ? 1 : 0;
    unit_->setProperty(PropControlsEnabled, 0, 0, &value, 1);
}

bool FilterAudioUnit::start()
{
    BaseNode::start();
    setControlsEnabled(false);
    return true;
}

bool FilterAudioUnit::pause()
{
    BaseNode::pause();
    setControlsEnabled(true);
    return true;
}

void FilterAudioUnit::stop()
{
    BaseNode::stop();
    setControlsEnabled(true);
}

void FilterAudioUnit::beginSeek()
{
    BaseNode::beginSeek();
    // Aborting first releases a render step blocked in a ring wait, which then gives
    // the render mutex up.
    input_.abort();
    output_.abort();
    if (!seekLocked_) {
        renderMutex_.lock();
        seekLocked_ = true;
    }
}

void FilterAudioUnit::endSeek(int64_t position)
{
    if (!seekLocked_) {
        renderMutex_.lock();
        seekLocked_ = true;
    }
    input_.reset(&inputMutex_);
    input_.clearFlags();
    output_.reset(&outputMutex_);
    output_.clearFlags();
    samplePos_.store(position);
    headDrop_ = -1;
    BaseNode::endSeek(position);
    seekLocked_ = false;
    renderMutex_.unlock();
}

bool FilterAudioUnit::push(const void *data, uint32_t bytes, bool isAudio, int, bool endOfStream)
{
    if (!unit_ || isInterrupted() || !isAudio)
        return false;
    if (!input_.write(data, bytes, -1, &inputMutex_))
        return false;
    if (endOfStream)
        input_.setEndOfStream();
    return true;
}

bool FilterAudioUnit::pull(void *buffer, uint32_t maxBytes, uint32_t *bytes, bool *isAudio,
                           int *streamIndex, bool *endOfStream)
{
    if (!unit_ || isInterrupted())
        return false;
    if (hasFinished()) {
        *endOfStream = true;
        *bytes = 0;
        return true;
    }
    *isAudio = true;
    *streamIndex = 0;
    bool ended = false;
    if (!pullReady(output_, &outputMutex_, buffer, maxBytes, frameBytes_.load(), bytes, &ended))
        return false;
    if (ended) {
        setFinished(true);
        *endOfStream = true;
    }
    return true;
}

bool FilterAudioUnit::process()
{
    if (!unit_)
        return false;
    // A seek holds the mutex from its begin to its end, and a stop in between joins this
    // thread: a render step that waited for the mutex there would never end.
    std::unique_lock<std::mutex> lock(renderMutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        pollAgainIn(kBusyPollMs);
        return false;
    }
    const uint32_t frameBytes = frameBytes_.load();
    if (frameBytes == 0)
        return false;
    if (headDrop_ < 0) {
        // The latency is asked once there is audio to render: the processor feeds a
        // switched-off unit nothing, and a neural unit that is never asked loads no
        // network. Asking whether it is known never waits; asking for it before would
        // wait for the timing, holding the render mutex that a seek takes and the thread
        // that a stop joins.
        uint32_t seen = 0;
        bool ended = false;
        if (!input_.peek(block_.data(), frameBytes, -1, &inputMutex_, &seen, &ended))
            return false;
        if (!unit_->isLatencyKnown()) {
            pollAgainIn(kLatencyPollMs);
            return false;
        }
        headDrop_ = tailLeft_ = latencyFrames();
    }
    if (input_.isEndOfStream() && input_.available(&inputMutex_) == 0 && tailLeft_ == 0) {
        if (!output_.isEndOfStream())
            output_.setEndOfStream();
        return false;
    }

    char *block = block_.data();
    std::memset(block, 0, size_t(block_.size()));
    uint32_t got = 0;
    bool inputEnded = false;
    if (!input_.peek(block, BlockFrames * frameBytes, -1, &inputMutex_, &got, &inputEnded))
        return false;
    if (got > 0)
        input_.consume(got, 0, &inputMutex_);
    unsigned frames = got / frameBytes;
    if (frames == 0) {
        if (tailLeft_ == 0)
            return false;
        // The zeroed block feeds the delayed tail out of the unit.
        frames = unsigned(std::min<int64_t>(tailLeft_, BlockFrames));
        tailLeft_ -= frames;
    }

    // A NaN or infinity (a float file may hold them) would poison the unit's filters and
    // networks for seconds after it: the unit gets silence in its place.
    const float *interleaved = reinterpret_cast<const float *>(block);
    for (unsigned i = 0; i < frames; ++i) {
        for (int c = 0; c < channels_; ++c) {
            const float x = interleaved[i * unsigned(channels_) + unsigned(c)];
            inputPlanes_[size_t(c)][i] = std::isfinite(x) ? x : 0.0f;
        }
    }
    double time = double(samplePos_.load());
    samplePos_.fetch_add(frames);
    unit_->render(inputPointers_, outputPointers_, time, frames);

    if (headDrop_ < frames) {
        const unsigned first = unsigned(headDrop_);
        const unsigned count = frames - first;
        float *out = reinterpret_cast<float *>(block);
        for (unsigned i = 0; i < count; ++i)
            for (int c = 0; c < channels_; ++c)
                out[i * unsigned(channels_) + unsigned(c)] = outputPlanes_[size_t(c)][first + i];
        headDrop_ = 0;
        if (!output_.write(block, count * frameBytes, -1, &outputMutex_))
            return false;
        if (inputEnded && tailLeft_ == 0)
            output_.setEndOfStream();
    } else {
        headDrop_ -= frames;
    }
    return true;
}
