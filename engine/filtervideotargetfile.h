#pragma once

#include "engine/basenode.h"
#include "engine/ffmpegwrapper.h"
#include "engine/noderingbuffer.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

// The export writer: writes a copy of the source in the container that the target path's
// extension names. Every source track becomes the output stream of the same number; the
// chosen audio track is re-encoded from source-format PCM in encoder-sized frames (only
// the last one shorter) and every other track's packets are remuxed unchanged.
//
// Threads: setters, setFormat(), start()/pause() (the first opens the output; a writer
// opens it once) and stop() on the controlling thread while the processor thread does not
// feed the node; push(), position() on the processor thread. No node work of its own.
//
// push(): audio items are PCM in the node format with the end flag on the last block;
// a packet item holds one AVPacket* (owned by the node from then on, also when refused);
// the source's final item (stream -1, no packet) writes nothing. When the encoder is
// drained the node writes the trailer and puts the file in place at the path; then, or on
// the first failure, it has finished. A failure (also at the trailer, the close or the
// rename, and an encoder drained without having written any audio) makes the push return
// false and keeps its text in lastError().
//
// The file: written under a temporary name beside the path (FFMpegWrapper::openOutput),
// it replaces the path only when complete (isInPlace()). A failure, stop() before the
// end or the destructor removes it, cancelled (setCancelled) or not, and an existing file
// at the path stays as it was; stop() after the end keeps the finished file.
class FilterVideoTargetFile : public BaseNode
{
    Q_OBJECT

public:
    explicit FilterVideoTargetFile(QObject *parent = nullptr);
    ~FilterVideoTargetFile() override;

    bool setFileName(const QString &path);
    void setSourceInfo(const QVector<TrackInfo> &tracks, int audioTrackIndex,
                       const std::map<QString, QString> &metadata);
    QString fileName() const { return path_; }
    // Where the encoded audio starts, in frames from the container's start (the source's
    // first audio, FilterVideoSourceFile::audioStart): a file whose audio starts after
    // its video keeps that offset. Processor thread; once audio has been encoded it
    // changes nothing.
    void setAudioStart(int64_t frames);
    // Encoder frame size in frames; valid once the output is open.
    uint32_t frameSize() const { return frameSize_; }
    // Whether the finished file is at the path. Any thread.
    bool isInPlace() const { return wrapper_.isOutputInPlace(); }

    bool start() override;
    bool pause() override;
    void stop() override;
    bool seek(double) override { return false; }
    void beginSeek() override;
    void endSeek(int64_t position) override;
    bool push(const void *data, uint32_t bytes, bool isAudio, int streamIndex,
              bool endOfStream) override;
    bool pull(void *, uint32_t, uint32_t *, bool *, int *, bool *) override { return false; }
    // Frames handed to the encoder while the output is open (from the audio start), else 0.
    int64_t position() override;
    int64_t duration() override { return 0; }
    double latency() override { return 0.0; }
    bool process() override { return false; }

    static constexpr uint32_t RingBytes = 524288;

private:
    bool openOutput();
    bool encodeReady();
    bool finish(int result, const QString &error);

    FFMpegWrapper wrapper_;

    // --- set by the controlling thread before the first start, read-only after
    QString path_;
    QVector<TrackInfo> tracks_;
    int audioTrackIndex_ = -1;
    std::map<QString, QString> metadata_;
    uint32_t frameSize_ = 1024;
    std::atomic<bool> opened_{false};

    // --- processor thread only (the controlling thread before the first push)
    NodeRingBuffer ring_{RingBytes};
    std::mutex ringMutex_;
    QByteArray chunk_;
    int64_t framesEncoded_ = 0;
    std::atomic<int64_t> audioStart_{0};
};
