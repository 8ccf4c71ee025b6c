#include "engine/filtervideotargetfile.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

FilterVideoTargetFile::FilterVideoTargetFile(QObject *parent)
    : BaseNode(parent)
{
}

FilterVideoTargetFile::~FilterVideoTargetFile()
{
    shutdown({&ring_});
}

bool FilterVideoTargetFile::setFileName(const QString &path)
{
    path_ = path;
    return true;
}

void FilterVideoTargetFile::setSourceInfo(const QVector<TrackInfo> &tracks, int audioTrackIndex,
                                          const std::map<QString, QString> &metadata)
{
    tracks_ = tracks;
    audioTrackIndex_ = audioTrackIndex;
    metadata_ = metadata;
}

void FilterVideoTargetFile::setAudioStart(int64_t frames)
{
    if (framesEncoded_ == 0)
        audioStart_ = std::max<int64_t>(frames, 0);
}

bool FilterVideoTargetFile::openOutput()
{
    // Once only: opening again would overwrite the finished export.
    if (opened_.load())
        return true;
    QString error;
    uint32_t frameSize = 1024;
    if (!wrapper_.openOutput(path_, tracks_, audioTrackIndex_, metadata_, audioFormat_, &frameSize,
                             error)) {
        setError(error);
        return false;
    }
    opened_ = true;
    frameSize_ = frameSize;
    if (audioFormat_.isValid()) {
        framesEncoded_ = 0;
        chunk_.resize(audioFormat_.channelCount() * audioFormat_.sampleSize() * int(frameSize_) / 8);
    }
    return true;
}

bool FilterVideoTargetFile::start()
{
    return openOutput() && BaseNode::start();
}

bool FilterVideoTargetFile::pause()
{
    return openOutput() && BaseNode::pause();
}

void FilterVideoTargetFile::stop()
{
    // Cancelled or not, an unfinished export is only its temporary file, which goes; the
    // target never saw it. A finished one is in place already and stays.
    wrapper_.close();
    BaseNode::stop();
}

void FilterVideoTargetFile::beginSeek()
{
    BaseNode::beginSeek();
    ring_.abort();
}

void FilterVideoTargetFile::endSeek(int64_t position)
{
    ring_.reset(&ringMutex_);
    ring_.clearFlags();
    BaseNode::endSeek(position);
}

int64_t FilterVideoTargetFile::position()
{
    return wrapper_.isOpen() ? std::max<int64_t>(wrapper_.position() - audioStart_, 0) : 0;
}

bool FilterVideoTargetFile::push(const void *data, uint32_t bytes, bool isAudio, int streamIndex,
                                 bool endOfStream)
{
    AVPacket *packet = nullptr;
    if (!isAudio && data && bytes >= sizeof packet)
        std::memcpy(&packet, data, sizeof packet);
    if (!wrapper_.isOpen() || isInterrupted()) {
        FFMpegWrapper::freePacket(&packet);
        return false;
    }
    if (isAudio) {
        // Pieces of at most half the ring, each encoded before the next goes in: the
        // ring never holds more than a piece and one partial chunk.
        const auto *p = static_cast<const char *>(data);
        const uint32_t frameBytes = uint32_t(std::max(1, audioFormat_.bytesPerFrame()));
        const uint32_t step = std::max<uint32_t>(1, ring_.capacity() / 2 / frameBytes) * frameBytes;
        uint32_t left = p ? bytes : 0;
        do {
            const uint32_t n = std::min(left, step);
            if (n > 0 && !ring_.write(p, n, -1, &ringMutex_))
                return false;  // aborted by a seek
            p += n;
            left -= n;
            if (left == 0 && endOfStream)
                ring_.setEndOfStream();
            if (!encodeReady())
                return false;
        } while (left > 0 && wrapper_.isOpen() && !isInterrupted());
        return true;
    }
    if (streamIndex < 0) {
        FFMpegWrapper::freePacket(&packet);
        return true;
    }
    QString error;
    const int result = wrapper_.writeFrame(streamIndex, packet, nullptr, packet == nullptr, error);
    FFMpegWrapper::freePacket(&packet);
    if (result == 0)
        return true;
    finish(result, error);
    return false;
}

// Encodes every whole chunk in the ring (and, after the end mark, the short rest and the
// drain). False only on a failure.
bool FilterVideoTargetFile::encodeReady()
{
    const uint32_t chunkBytes = uint32_t(chunk_.size());
    const int bytesPerFrame = audioFormat_.bytesPerFrame();
    if (chunkBytes == 0 || bytesPerFrame <= 0)
        return finish(2, QStringLiteral("Unsupported audio format."));
    for (;;) {
        if (isInterrupted() || !wrapper_.isOpen())
            return true;
        uint32_t got = 0;
        bool end = false;
        // Time-out 0: false means less than a chunk is there and more audio will come.
        if (!ring_.peek(chunk_.data(), chunkBytes, 0, &ringMutex_, &got, &end))
            return true;
        QString error;
        int result;
        if (got > 0) {
            ring_.consume(got, 0, &ringMutex_);
            AVFrame *frame = wrapper_.makeAudioFrame(chunk_.constData(), int(got));
            if (!frame)
                return finish(2, QStringLiteral("Could not allocate audio data buffers"));
            frame->pts = audioStart_ + framesEncoded_;
            framesEncoded_ += frame->nb_samples;
            result = wrapper_.writeFrame(audioTrackIndex_, nullptr, frame, false, error);
            FFMpegWrapper::freeFrame(&frame);
        } else {
            result = wrapper_.writeFrame(audioTrackIndex_, nullptr, nullptr, true, error);
        }
        if (result != 0)
            return finish(result, error);
    }
}

// The encoder is drained (1) or writing failed (2): the finished file is put in place, a
// failed one removed, and the node has finished. Returns whether the file is in place.
bool FilterVideoTargetFile::finish(int result, const QString &error)
{
    // A drained encoder that wrote nothing leaves a copy without its audio track (MP4
    // drops an empty track): that is no export of the file.
    if (result == 1 && audioTrackIndex_ >= 0 && wrapper_.audioPacketsWritten() == 0) {
        result = 2;
        setError(QStringLiteral("The export holds no audio."));
    } else if (result == 2) {
        setError(error);
    }
    QString text;
    if (result == 1 && !wrapper_.finishOutput(text)) {
        result = 2;
        setError(text);
    }
    wrapper_.close();
    // Finished once the file is in place (or gone): the processor ends the stream then.
    setFinished(true);
    return result == 1;
}
