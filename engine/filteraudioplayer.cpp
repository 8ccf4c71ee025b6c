#include "engine/filteraudioplayer.h"

#include "engine/sampleformat.h"

#include <QAudioOutput>
#include <QIODevice>
#include <QtDebug>

#include <algorithm>
#include <cstring>

FilterAudioPlayer::FilterAudioPlayer(QObject *parent)
    : BaseNode(parent)
{
}

FilterAudioPlayer::~FilterAudioPlayer()
{
    shutdown({&ring_});
    if (output_) {
        stopOutput();
        // Deleted at once when possible: a deferred delete is lost once no event loop runs.
        if (output_->thread() == QThread::currentThread())
            delete output_;
        else
            output_->deleteLater();
        output_ = nullptr;
    }
}

void FilterAudioPlayer::setDevice(const QAudioDeviceInfo &device)
{
    device_ = device;
}

bool FilterAudioPlayer::setFormat(const QAudioFormat &desired)
{
    if (!BaseNode::setFormat(desired))
        return false;
    releaseOutput();

    QAudioFormat preferred = device_.preferredFormat();
    deviceFormat_ = desired;
    converter_.free();
    converting_ = false;
    deviceMissing_ = false;
    qDebug() << "Desired format " << desired;
    qDebug() << "Preferred format " << preferred;

    // Without a reachable sound server the default device is null and its preferred
    // format has no channels.
    if (device_.isNull() || preferred.channelCount() <= 0) {
        setError(QStringLiteral("No audio output device is available."));
        deviceMissing_ = true;
        ring_.reset(&ringMutex_);
        return false;
    }

    preferred.setSampleSize(16);
    preferred.setSampleType(QAudioFormat::SignedInt);
    if (desired.channelCount() != preferred.channelCount()
        || desired.sampleSize() != preferred.sampleSize()
        || desired.sampleType() != preferred.sampleType()) {
        deviceFormat_.setChannelCount(preferred.channelCount());
        deviceFormat_.setSampleSize(16);
        deviceFormat_.setSampleType(QAudioFormat::SignedInt);
        QString error;
        if (!converter_.init(desired.sampleRate(), desired.channelCount(),
                             toAVSampleFormat(desired), desired.sampleRate(),
                             deviceFormat_.channelCount(), AV_SAMPLE_FMT_S16, error)) {
            setError(error);
            converting_ = false;
            return false;
        }
        converting_ = true;
    } else {
        converter_.free();
        converting_ = false;
    }

    output_ = new QAudioOutput(device_, deviceFormat_);
    // The Pulse backend reports no buffer size before start(), so doubling it would request
    // nothing and leave the server's default (250 ms or more); ask for a fixed one then.
    const int reported = output_->bufferSize();
    const int deviceBuffer = reported > 0
        ? 2 * reported
        : deviceFormat_.bytesForDuration(qint64(DeviceBufferMs) * 1000);
    output_->setBufferSize(deviceBuffer);
    connect(output_, &QAudioOutput::stateChanged, this, &FilterAudioPlayer::handleStateChanged);

    // Half the ring holds the whole device buffer: Pulse starts a stream only once its
    // buffer is nearly full, so a scrub burst shorter than that would never be heard, and
    // pushes come in pieces of up to half the ring, so only half is sure to fill.
    const uint32_t ringBytes = std::max<uint32_t>(RingBytes, 2 * uint32_t(deviceBuffer));
    if (ring_.capacity() != ringBytes)
        ring_.allocate(ringBytes);
    scratch_.assign(ring_.capacity(), 0);
    return true;
}

QAudioFormat FilterAudioPlayer::format() const
{
    return deviceFormat_;
}

bool FilterAudioPlayer::start()
{
    if (!output_)
        return false;
    if (state() == Running)
        return true;
    switch (output_->state()) {
    case QAudio::ActiveState:
    case QAudio::IdleState: {
        std::lock_guard<std::mutex> lock(seekMutex_);
        primeOne_ = false;
        break;
    }
    case QAudio::SuspendedState:
        if (deviceIO_.load())
            output_->resume();
        else
            startOutput();
        break;
    case QAudio::StoppedState:
        startOutput();
        break;
    case QAudio::InterruptedState:
        return false;
    }
    return BaseNode::start();
}

bool FilterAudioPlayer::pause()
{
    if (state() == Paused)
        return true;
    if (!output_)
        return deviceMissing_ && BaseNode::pause();
    switch (output_->state()) {
    case QAudio::StoppedState:
        startOutput();
        break;
    case QAudio::InterruptedState:
        return false;
    default:
        break;
    }
    return BaseNode::pause();
}

void FilterAudioPlayer::stop()
{
    if (state() == Stopped)
        return;
    BaseNode::stop();
    // No seek lock here: the processor stops its nodes between begin-seek and end-seek.
    stopOutput();
    ring_.reset(&ringMutex_);
    framesWritten_.store(0);
    holding_.store(false);
}

void FilterAudioPlayer::beginSeek()
{
    BaseNode::beginSeek();
    ring_.abort();
    if (!isScrubbing())
        stopThread();
    seekMutex_.lock();
}

void FilterAudioPlayer::endSeek(int64_t position)
{
    const bool scrubbing = isScrubbing();
    bool restart = false;
    if (!scrubbing) {
        stopOutput();
        ring_.reset(&ringMutex_);
        if (output_ && state() != Stopped) {
            startOutput();
            restart = true;
            if (hasDeferredRestart()) {
                holding_.store(true);
                holdUntil_ = Clock::now() + std::chrono::milliseconds(RestartFallbackMs);
            }
        }
    } else if (state() == Paused) {
        // The ring still holds audio from before the seek; the burst must come from the
        // new place.
        ring_.reset(&ringMutex_);
        primeOne_ = true;
    }
    ring_.clearFlags();
    framesWritten_.store(0);
    BaseNode::endSeek(position);
    seekMutex_.unlock();
    // A deferred restart runs the thread too: it holds back its writes until
    // resumeThread() or the fallback.
    if (restart)
        restartThread();
}

bool FilterAudioPlayer::push(const void *data, uint32_t bytes, bool isAudio, int, bool endOfStream)
{
    if ((!output_ && !deviceMissing_) || isInterrupted() || !isAudio)
        return false;
    const char *src = static_cast<const char *>(data);
    if (converting_ && bytes > 0) {
        const int frames = int(bytes / uint32_t(audioFormat_.bytesPerFrame()));
        const int capacity = int(converter_.outputFrames(frames));
        const int needed = deviceFormat_.bytesForFrames(capacity);
        if (conversionBuffer_.size() < needed)
            conversionBuffer_.resize(needed);
        uint8_t *out[1] = {reinterpret_cast<uint8_t *>(conversionBuffer_.data())};
        const uint8_t *in[1] = {static_cast<const uint8_t *>(data)};
        const int converted = converter_.convert(out, in, frames);
        if (converted < 0)
            return false;
        src = conversionBuffer_.constData();
        bytes = uint32_t(deviceFormat_.bytesForFrames(converted));
    }
    // Pieces of at most half the ring, so that any block fits.
    const uint32_t piece = std::max<uint32_t>(1, ring_.capacity() / 2);
    for (uint32_t done = 0; done < bytes;) {
        const uint32_t n = std::min(piece, bytes - done);
        if (!ring_.write(src + done, n, -1, &ringMutex_))
            return false;
        done += n;
    }
    if (endOfStream) {
        ring_.setEndOfStream();
        if (ring_.available(&ringMutex_) == 0)
            setFinished(true);
    }
    return true;
}

int64_t FilterAudioPlayer::position()
{
    return deviceIO_.load() ? framesWritten_.load() : 0;
}

double FilterAudioPlayer::latency()
{
    if (!deviceFormat_.isValid())
        return 0.0;
    return deviceFormat_.durationForBytes(qint32(ring_.capacity())) / 1e6;
}

bool FilterAudioPlayer::process()
{
    if (!output_ || hasFinished())
        return false;
    std::lock_guard<std::mutex> lock(seekMutex_);
    if (!deviceIO_.load() || (state() == Paused && !primeOne_))
        return false;
    if (holding_.load()) {
        const Clock::duration left = holdUntil_ - Clock::now();
        if (left > Clock::duration::zero()) {
            pollAgainIn(int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
            return false;
        }
        holding_.store(false);
    }
    // From here on a step that does nothing waits for the device to take more or for the
    // block the processor is about to push: the playback cadence.
    pollAgainIn(PollMs);

    const uint32_t frameBytes = uint32_t(deviceFormat_.bytesPerFrame());
    const int period = output_->periodSize();
    if (period <= 0 || frameBytes == 0)
        return false;
    const uint32_t free = uint32_t(std::max(0, output_->bytesFree()));
    const uint32_t available = ring_.available(&ringMutex_);
    const bool endOfStream = ring_.isEndOfStream();
    const QAudio::State outputState = output_->state();
    if (outputState != QAudio::ActiveState && outputState != QAudio::IdleState && !primeOne_)
        return false;

    // One write is a device period, but never more than half the ring: a period larger
    // than the ring would otherwise never be readable and the graph would stall.
    uint32_t unit = std::min(uint32_t(period), ring_.capacity() / 2);
    unit -= unit % frameBytes;
    unit = std::max(unit, frameBytes);

    if (primeOne_) {
        // A scrub burst fills the device so that the server starts playing it; wait for
        // the ring to hold that much (or the end).
        uint32_t want = std::min(free, ring_.capacity() / 2);
        want -= want % frameBytes;
        if (want == 0 || (available < want && !endOfStream))
            return false;
        writeBurst(std::min(available, want), unit);
        primeOne_ = false;
        return true;
    }

    if (available < unit && !endOfStream)
        return false;
    uint32_t n = std::min(free, available) / unit;
    uint32_t bytes = n * unit;
    if (n == 0) {
        // The last, short block fits.
        if (!endOfStream || available >= free)
            return false;
        bytes = unit;
    }
    writeBurst(bytes, unit);
    return true;
}

bool FilterAudioPlayer::writeBurst(uint32_t bytes, uint32_t unit)
{
    QIODevice *io = deviceIO_.load();
    const uint32_t frameBytes = uint32_t(deviceFormat_.bytesPerFrame());
    for (uint32_t left = bytes; left > 0;) {
        uint32_t got = 0;
        bool end = false;
        if (!ring_.peek(scratch_.data(), std::min(unit, left), -1, &ringMutex_, &got, &end))
            return false;
        ring_.consume(got, -1, &ringMutex_);
        if (got > 0) {
            const qint64 written = io->write(scratch_.data(), got);
            framesWritten_.fetch_add(std::max<qint64>(0, written) / frameBytes);
        }
        if (end) {
            setFinished(true);
            // Pulse starts a stream only once its buffer is nearly full; a tail shorter
            // than that (a restart near the end) is pushed out with silence.
            uint32_t pad = std::min(uint32_t(std::max(0, output_->bytesFree())),
                                    uint32_t(scratch_.size()));
            pad -= pad % frameBytes;
            if (pad > 0) {
                std::memset(scratch_.data(), 0, pad);
                io->write(scratch_.data(), pad);
            }
            return true;
        }
        if (got == 0)
            return false;
        left -= std::min(left, got);
    }
    return true;
}

void FilterAudioPlayer::resumeThread()
{
    holding_.store(false);
    wakeup().notify();
    restartThread();
}

void FilterAudioPlayer::handleStateChanged(QAudio::State)
{
    // Push mode goes idle on every underrun, pauses included: nothing to do.
}

void FilterAudioPlayer::startOutput()
{
    // The device IO of an earlier start was deleted by reset()/stop(): take the new one.
    QIODevice *io = output_->start();
    deviceIO_.store(io);
    if (!io)
        qDebug() << "Cannot open audio device, error: " << output_->error();
}

void FilterAudioPlayer::stopOutput()
{
    if (output_ && deviceIO_.load()) {
        deviceIO_.store(nullptr);
        output_->reset();
        output_->stop();
    }
}

void FilterAudioPlayer::releaseOutput()
{
    if (!output_)
        return;
    stopOutput();
    output_->deleteLater();
    output_ = nullptr;
}
