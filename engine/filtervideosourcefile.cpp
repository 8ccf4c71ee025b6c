#include "engine/filtervideosourcefile.h"

#include "engine/videoplayer.h"

#include <QTransform>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {
// Packets the source may read ahead of the processor: generous for any interleaving
// (two seconds of audio decide the pace), small against a long video.
constexpr size_t kMaxQueuedPackets = 4096;
constexpr size_t kMaxQueuedPacketBytes = 64u << 20;
// How long a pull that would empty the queue waits for the end mark or the next item
// (ended at once by either): the decoder sets the mark microseconds after its last block.
constexpr int kEndMarkWaitMs = 50;
// A decoder restarted by a seek needs what came before: MP3's bit reservoir, the overlap
// of AAC and Vorbis, Opus's 80 ms of convergence. Seeks land this much before the target
// and decode up to it, so that the first frame delivered is the target's own.
constexpr double kSeekPrerollSeconds = 0.2;
} // namespace

FilterVideoSourceFile::FilterVideoSourceFile(QObject *parent)
    : BaseNode(parent)
{
}

FilterVideoSourceFile::~FilterVideoSourceFile()
{
    shutdown({&ring_});
    clearQueue();
}

int FilterVideoSourceFile::open(const QString &path, bool withAudio, bool withVideo)
{
    audioTrackIndex_ = -1;
    videoTrackIndex_ = -1;
    if (!FFMpegWrapper::isRegularFile(path)) {
        setError(QStringLiteral("The specified filename is invalid."));
        return 0;
    }
    QString error;
    if (!wrapper_.openInput(path, error)) {
        setError(error);
        return -1;
    }
    const QVector<TrackInfo> list = wrapper_.tracks();
    if (withAudio) {
        if (list.isEmpty())
            return -2;
        bool anyAudio = false;
        for (int i = 0; i < list.size() && audioTrackIndex_ < 0; ++i) {
            if (list[i].kind != TrackInfo::Audio)
                continue;
            anyAudio = true;
            if (!selectAudioTrack(i, error))
                setError(error);
        }
        if (audioTrackIndex_ < 0)
            return anyAudio ? -1 : -2;
    }
    if (withVideo) {
        bool anyVideo = false;
        for (int i = 0; i < list.size() && videoTrackIndex_ < 0; ++i) {
            if (list[i].kind != TrackInfo::Video || list[i].isAttachedPicture())
                continue;
            anyVideo = true;
            if (wrapper_.openVideoDecoder(list[i].streamIndex, error))
                videoTrackIndex_ = i;
            else
                setError(error);
        }
        if (anyVideo && videoTrackIndex_ < 0)
            return -1;
    }
    return 1;
}

bool FilterVideoSourceFile::selectAudioTrack(int trackIndex, QString &error)
{
    const QVector<TrackInfo> list = wrapper_.tracks();
    if (trackIndex < 0 || trackIndex >= list.size() || list[trackIndex].kind != TrackInfo::Audio) {
        error = QStringLiteral("Internal error, context is not initialized");
        return false;
    }
    QAudioFormat f = list[trackIndex].format;
    f.setCodec(QStringLiteral("audio/pcm"));
    const int size = f.sampleSize();
    if (size != 8 && size != 16 && size != 32) {
        f.setSampleType(QAudioFormat::Float);
        f.setSampleSize(32);
    }
    if (!FFMpegWrapper::checkAudioFormat(f.sampleRate(), f.channelCount(), error))
        return false;
    audioFormat_ = f;
    // Two seconds; within the format's bounds this fits 32 bits many times over.
    ring_.allocate(uint32_t(int64_t(f.sampleRate()) * f.channelCount() * f.sampleSize() * 2 / 8));
    if (!wrapper_.selectAudioStream(list[trackIndex].streamIndex, f, error))
        return false;
    audioTrackIndex_ = trackIndex;
    audioStart_ = -1;
    targetFrame_ = std::llround(startTime_.load() * f.sampleRate());
    return true;
}

QImage FilterVideoSourceFile::rotateFrame(const QImage &picture, int trackIndex) const
{
    const QVector<TrackInfo> &list = wrapper_.tracks();
    if (trackIndex < 0 || trackIndex >= list.size())
        return picture;
    const auto it = list[trackIndex].metadata.find(QStringLiteral("rotate"));
    if (it == list[trackIndex].metadata.end())
        return picture;
    bool ok = false;
    const uint degrees = it->second.toUInt(&ok);
    if (!ok || degrees % 360 == 0)
        return picture;
    QTransform t;
    t.translate(picture.width() / 2.0, picture.height() / 2.0);
    t.rotate(degrees, Qt::ZAxis);
    return picture.transformed(t, Qt::FastTransformation);
}

bool FilterVideoSourceFile::seek(double seconds)
{
    return reposition(seconds, std::llround(seconds * audioFormat_.sampleRate()));
}

bool FilterVideoSourceFile::seekToFrame(int64_t frame)
{
    const int rate = audioFormat_.sampleRate();
    return rate > 0 ? reposition(double(frame) / rate, frame) : seek(0.0);
}

bool FilterVideoSourceFile::reposition(double seconds, int64_t frame)
{
    const bool moved = wrapper_.seek(std::max(0.0, seconds - kSeekPrerollSeconds));
    startTime_ = seconds;
    targetFrame_ = frame;
    seekPending_ = true;
    audioStart_ = -1;
    // An interval across the jump would be meaningless (negative after a backward seek).
    previousVideoTime_ = -1.0;
    return moved;
}

void FilterVideoSourceFile::beginSeek()
{
    BaseNode::beginSeek();
    ring_.abort();
    if (threadRunning())
        stopThread();
}

void FilterVideoSourceFile::endSeek(int64_t position)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        ring_.reset(nullptr);
    }
    clearQueue();
    ring_.clearFlags();
    readError_ = false;
    BaseNode::endSeek(position);
    restartThread();
}

void FilterVideoSourceFile::clearQueue()
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    for (Item &item : queue_)
        FFMpegWrapper::freePacket(&item.packet);
    queue_.clear();
    queuedPackets_ = 0;
    queuedPacketBytes_ = 0;
}

int FilterVideoSourceFile::queuedPackets()
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    return int(queuedPackets_);
}

int64_t FilterVideoSourceFile::position()
{
    return wrapper_.isOpen() ? wrapper_.position() : 0;
}

int64_t FilterVideoSourceFile::duration()
{
    return wrapper_.isOpen() ? wrapper_.duration() : 0;
}

int64_t FilterVideoSourceFile::plausibleDuration() const
{
    return wrapper_.isOpen() ? wrapper_.plausibleDuration() : 0;
}

bool FilterVideoSourceFile::process()
{
    if (!wrapper_.isOpen() || isInterrupted() || ring_.isEndOfStream())
        return false;
    AVPacket *packet = nullptr;
    bool endOfFile = false;
    if (!wrapper_.readPacket(&packet, &endOfFile)) {
        finishStream(endOfFile);
        return false;
    }
    if (packet->stream_index != wrapper_.audioStreamIndex()) {
        const int video = videoTrackIndex_;
        if (videoPlayer_ && video >= 0 && packet->stream_index == wrapper_.videoStreamIndex()
            && !decodeVideoPacket(packet)) {
            FFMpegWrapper::freePacket(&packet);
            return true;
        }
        packet->stream_index = wrapper_.trackForStream(packet->stream_index);
        queuePacket(packet);
        return true;
    }
    AVFrame *frame = nullptr;
    double t = 0.0;
    for (bool got = wrapper_.decodeAudio(packet, &frame, &t); got;
         got = wrapper_.receiveAudio(&frame, &t)) {
        writeAudioFrame(frame, true);
        FFMpegWrapper::freeFrame(&frame);
    }
    FFMpegWrapper::freePacket(&packet);
    return true;
}

// False when a pending seek dropped a frame of this packet (the packet is not kept).
bool FilterVideoSourceFile::decodeVideoPacket(AVPacket *packet)
{
    bool keep = true;
    AVFrame *frame = nullptr;
    double t = 0.0;
    for (bool got = wrapper_.decodeVideo(packet, &frame, &t); got;
         got = wrapper_.receiveVideo(&frame, &t)) {
        if (!presentVideoFrame(frame, t, true))
            keep = false;
        FFMpegWrapper::freeFrame(&frame);
    }
    return keep;
}

// Hands a decoded frame to the player; false when it lies before a pending seek target.
bool FilterVideoSourceFile::presentVideoFrame(AVFrame *frame, double seconds, bool mayDrop)
{
    if (previousVideoTime_ > 0)
        frameInterval_ = seconds - previousVideoTime_;
    previousVideoTime_ = seconds;
    if (seekPending_) {
        // A target a step of frame times away (one frame back) may miss its frame by a
        // rounding error; a microsecond is far below any frame interval.
        if (mayDrop && startTime_ > seconds + 1e-6)
            return false;
        startTime_ = seconds;
        seekPending_ = false;
    }
    const QImage picture = rotateFrame(wrapper_.frameToImage(frame), videoTrackIndex_);
    if (!picture.isNull())
        videoPlayer_->pushFrame(seconds, picture);
    return true;
}

void FilterVideoSourceFile::writeAudioFrame(AVFrame *frame, bool maySkip)
{
    const QByteArray bytes = wrapper_.frameToBytes(frame);
    const int bytesPerFrame = audioFormat_.bytesPerFrame();
    if (bytes.isEmpty() || bytesPerFrame <= 0)
        return;
    const int64_t frames = bytes.size() / bytesPerFrame;
    int64_t skip = 0;
    if (seekPending_) {
        // In frames, not microseconds: the first delivered frame is exactly the target.
        const int64_t start = wrapper_.position();
        const int64_t target = targetFrame_.load();
        if (maySkip) {
            if (target >= start + frames)
                return;
            if (target > start)
                skip = target - start;
        }
        // Positions count from the first frame delivered, not from the start of the
        // codec frame that holds it (up to a codec frame earlier).
        startTime_ = double(start + skip) / audioFormat_.sampleRate();
        seekPending_ = false;
    }
    if (audioStart_ < 0)
        audioStart_ = wrapper_.position() + skip;
    const char *data = bytes.constData() + skip * bytesPerFrame;
    uint32_t left = uint32_t((frames - skip) * bytesPerFrame);
    // A write larger than the ring could never fit: hand over in halves of it.
    const uint32_t chunk = ring_.capacity() / 2 / uint32_t(bytesPerFrame) * uint32_t(bytesPerFrame);
    while (left > 0) {
        if (shouldStop())
            return;
        const uint32_t n = std::min(left, chunk);
        // A full ring is refilled once half of it is free: the processor never waits for
        // ring bytes (it waits for queue items), so the decoder may sleep that long.
        if (!ring_.writeAhead(data, n, ring_.capacity() / 2, &queueMutex_, [this] { return shouldStop(); }))
            return;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            enqueueLocked({0, n, nullptr});
        }
        data += n;
        left -= n;
    }
}

void FilterVideoSourceFile::enqueueLocked(const Item &item)
{
    queue_.push_back(item);
    if (pullWaiting_) {
        pullWaiting_ = false;
        wakeup().notify();
    }
}

bool FilterVideoSourceFile::queuePacket(AVPacket *packet)
{
    const size_t size = size_t(packet->size);
    bool queued = false;
    wakeup().waitFor(-1, [&] {
        if (shouldStop())
            return true;
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (queuedPackets_ >= kMaxQueuedPackets
            || (queuedPacketBytes_ + size > kMaxQueuedPacketBytes && queuedPackets_ > 0)) {
            packetWaiting_ = true;
            return false;
        }
        enqueueLocked({1, 8, packet});
        ++queuedPackets_;
        queuedPacketBytes_ += size;
        queued = true;
        return true;
    });
    if (!queued) {
        // A seek or stop follows, which empties the queue anyway.
        FFMpegWrapper::freePacket(&packet);
    }
    return queued;
}

void FilterVideoSourceFile::finishStream(bool endOfFile)
{
    AVFrame *frame = nullptr;
    double t = 0.0;
    if (videoPlayer_ && videoTrackIndex_ >= 0) {
        for (bool got = wrapper_.decodeVideo(nullptr, &frame, &t); got && !shouldStop();
             got = wrapper_.receiveVideo(&frame, &t)) {
            presentVideoFrame(frame, t, false);
            FFMpegWrapper::freeFrame(&frame);
        }
        FFMpegWrapper::freeFrame(&frame);
    }
    if (audioTrackIndex_ >= 0) {
        for (bool got = wrapper_.decodeAudio(nullptr, &frame, &t); got && !shouldStop();
             got = wrapper_.receiveAudio(&frame, &t)) {
            writeAudioFrame(frame, false);
            FFMpegWrapper::freeFrame(&frame);
        }
        FFMpegWrapper::freeFrame(&frame);
    }
    if (!endOfFile) {
        setError(QStringLiteral("Failed to read the file."));
        readError_ = true;
    }
    ring_.setEndOfStream();
}

bool FilterVideoSourceFile::pull(void *buffer, uint32_t maxBytes, uint32_t *bytes, bool *isAudio,
                                 int *streamIndex, bool *endOfStream)
{
    if (!wrapper_.isOpen() || isInterrupted())
        return false;
    *bytes = 0;
    *isAudio = false;
    *streamIndex = -1;
    *endOfStream = false;
    if (hasFinished()) {
        *endOfStream = true;
        return true;
    }
    bool result = true;
    bool held = false;
    bool holding = false;
    auto take = [&] {
        if (isInterrupted())
            return true;
        std::unique_lock<std::mutex> lock(queueMutex_);
        if (queue_.empty()) {
            if (ring_.isEndOfStream()) {
                *endOfStream = true;
                setFinished(true);
                return true;
            }
            pullWaiting_ = true;
            return false;
        }
        // The last block of the file carries the end mark, which the decoder sets just
        // after queueing it: a block that would empty the queue before the mark is there
        // waits a moment for the mark or the next item.
        if (!held && queue_.size() == 1 && queue_.front().kind == 0 && queue_.front().bytes <= maxBytes
            && !ring_.isEndOfStream()) {
            pullWaiting_ = true;
            holding = true;
            return true;
        }
        Item item = queue_.front();
        queue_.pop_front();
        if (item.kind == 1) {
            --queuedPackets_;
            queuedPacketBytes_ -= size_t(item.packet->size);
            if (packetWaiting_) {
                packetWaiting_ = false;
                wakeup().notify();
            }
            *streamIndex = item.packet->stream_index;
            std::memcpy(buffer, &item.packet, sizeof item.packet);
            *bytes = sizeof item.packet;
            return true;
        }
        uint32_t b = item.bytes;
        if (b > maxBytes) {
            queue_.push_front({0, b - maxBytes, nullptr});
            b = maxBytes;
        }
        uint32_t got = 0;
        bool end = false;
        // The queue mutex is the ring's mutex too, and it is held here.
        if (!ring_.peek(buffer, b, 0, nullptr, &got, &end)) {
            result = false;
            return true;
        }
        ring_.consume(got, 0, nullptr);
        *bytes = got;
        *isAudio = true;
        *streamIndex = audioTrackIndex_;
        *endOfStream = queue_.empty() && end;
        if (*endOfStream)
            setFinished(true);
        return true;
    };
    for (;;) {
        wakeup().waitFor(-1, take);
        if (!holding)
            return result;
        holding = false;
        held = true;
        wakeup().waitFor(kEndMarkWaitMs, [this] {
            std::lock_guard<std::mutex> lock(queueMutex_);
            return isInterrupted() || queue_.size() > 1 || ring_.isEndOfStream();
        });
    }
}
