#pragma once

#include "engine/basenode.h"
#include "engine/ffmpegwrapper.h"
#include "engine/noderingbuffer.h"

#include <QImage>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>

class VideoPlayer;
struct AVFrame;
struct AVPacket;

// The first node of every graph. Its thread demultiplexes and decodes the file: the chosen
// audio track's frames become PCM in the ring (two seconds ahead at most), the chosen
// video track's frames become pictures for the attached video player, and every packet of
// every other track is queued for the export writer. The item queue keeps file order, so
// pull() returns audio blocks and packets as they were read.
//
// pull(): processor thread. process(): node thread. open(), selectAudioTrack(), seek(),
// beginSeek()/endSeek(): controlling thread, node thread stopped (begin-seek stops it).
// Packets waiting in the queue are bounded by count and bytes, so a paused graph does
// not read a long video into memory.
class FilterVideoSourceFile : public BaseNode
{
    Q_OBJECT

public:
    explicit FilterVideoSourceFile(QObject *parent = nullptr);
    ~FilterVideoSourceFile() override;

    // 1 ok, 0 the path is not an existing file, -1 the input or a decoder failed,
    // -2 no audio track.
    int open(const QString &path, bool withAudio, bool withVideo);
    bool selectAudioTrack(int trackIndex, QString &error);
    // Not owned; set before the node thread starts.
    void setVideoPlayer(VideoPlayer *player) { videoPlayer_ = player; }
    // Turns a picture by the track's "rotate" tag (clockwise degrees).
    QImage rotateFrame(const QImage &picture, int trackIndex) const;

    QVector<TrackInfo> tracks() const { return wrapper_.tracks(); }
    std::map<QString, QString> metadata() const { return wrapper_.metadata(); }
    int audioTrackIndex() const { return audioTrackIndex_.load(); }
    int videoTrackIndex() const { return videoTrackIndex_.load(); }
    // Seconds: the seek target until the first frame at or after it is decoded, then
    // where the first delivered data starts (audio: the target itself, unless the
    // file's audio starts after it).
    double startTime() const { return startTime_.load(); }
    // The same in frames of the audio track, without a round trip through seconds: the
    // base of every position after a seek.
    int64_t startFrame() const
    {
        const int64_t first = audioStart_.load();
        return first >= 0 ? first : targetFrame_.load();
    }
    // The container's start time in seconds (MPEG-TS starts above 0); positions and
    // startTime() count from it, the packets' own timestamps do not.
    double startOffset() const { return wrapper_.startOffset(); }
    // Where the first audio delivered since the last seek (or the opening) starts, in
    // frames from the container's start; -1 until it is decoded. A file whose audio starts
    // after its video keeps that offset here.
    int64_t audioStart() const { return audioStart_.load(); }
    double frameInterval() const { return frameInterval_.load(); }
    bool isSeekPending() const { return seekPending_.load(); }
    // Reading stopped on an error before the end of the file, since the last end-seek.
    bool hasReadError() const { return readError_.load(); }
    // Packet items waiting to be pulled.
    int queuedPackets();

    bool setFormat(const QAudioFormat &) override { return true; }
    // False when the file could not be repositioned (reading goes on from where it was).
    // The first audio delivered afterwards starts at the target frame: seek() takes the
    // nearest frame, seekToFrame() the frame itself (by seconds without an audio track).
    bool seek(double seconds) override;
    bool seekToFrame(int64_t frame);
    void beginSeek() override;
    void endSeek(int64_t position) override;
    bool push(const void *, uint32_t, bool, int, bool) override { return false; }
    // Packet items: the buffer receives one AVPacket* (8 bytes), owned by the caller.
    bool pull(void *buffer, uint32_t maxBytes, uint32_t *bytes, bool *isAudio,
              int *streamIndex, bool *endOfStream) override;
    int64_t position() override;
    int64_t duration() override;
    // duration() capped at what the stream and the file can hold (FFMpegWrapper).
    int64_t plausibleDuration() const;
    double latency() override { return 0.0; }
    bool process() override;

private:
    struct Item
    {
        int kind;  // 0 audio, 1 packet
        uint32_t bytes;
        AVPacket *packet;
    };

    bool decodeVideoPacket(AVPacket *packet);
    bool presentVideoFrame(AVFrame *frame, double seconds, bool mayDrop);
    bool reposition(double seconds, int64_t frame);
    void writeAudioFrame(AVFrame *frame, bool maySkip);
    bool queuePacket(AVPacket *packet);
    // Appends an item and wakes a pull waiting for one; queueMutex_ held.
    void enqueueLocked(const Item &item);
    void finishStream(bool endOfFile);
    void clearQueue();
    bool shouldStop() const { return isInterrupted() || state() == Stopped; }

    FFMpegWrapper wrapper_;
    VideoPlayer *videoPlayer_ = nullptr;

    // --- guarded by queueMutex_ (also passed to the ring)
    std::mutex queueMutex_;
    NodeRingBuffer ring_{524288, &wakeup()};
    std::deque<Item> queue_;
    size_t queuedPackets_ = 0;
    size_t queuedPacketBytes_ = 0;
    // A pull waits for an item; the node thread waits for room for a packet.
    bool pullWaiting_ = false;
    bool packetWaiting_ = false;

    std::atomic<int> audioTrackIndex_{-1};
    std::atomic<int> videoTrackIndex_{-1};
    std::atomic<double> startTime_{0.0};
    // The last seek target in frames of the audio track (rounded, not truncated).
    std::atomic<int64_t> targetFrame_{0};
    std::atomic<bool> seekPending_{true};
    std::atomic<bool> readError_{false};
    std::atomic<int64_t> audioStart_{-1};
    std::atomic<double> frameInterval_{0.0};
    // --- node thread only (and the controlling thread while it is stopped)
    double previousVideoTime_ = -1.0;
};
