#pragma once

#include "engine/exportfile.h"
#include "engine/sampleconverter.h"
#include "engine/trackinfo.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

// The program's only user of libavformat/libavcodec/libswscale. One object is either an
// input (openInput, used by the source node) or an output (used by the export writer).
//
// Input: openInput() lists the decodable streams as tracks; selectAudioStream() and
// openVideoDecoder() open the decoders; then readPacket() / decode*() / receive*() run on
// the source's thread and seek() on the controlling thread while that thread is stopped.
// One mutex serialises reading, decoding, seeking and writing. The track list and the
// metadata change only while opening.
//
// Times: decoded times and positions count from the container's start time (files whose
// timestamps start above 0, like MPEG-TS, still start at 0 s), and frames without
// timestamps get the previous frame's end. Seek targets are on the same scale.
class FFMpegWrapper : public QObject
{
    Q_OBJECT

public:
    explicit FFMpegWrapper(QObject *parent = nullptr);
    ~FFMpegWrapper() override;

    // Opens a local regular file (never a network or other protocol, whatever the name
    // says; a directory, FIFO or device is "The specified filename is invalid.") and
    // lists its tracks. The file reads nothing else: playlists and lists of
    // files are refused, and every open its demuxer asks for is refused. Closes whatever
    // was open before.
    bool openInput(const QString &path, QString &error);
    // Opens the audio decoder of a stream and the conversion of its frames to `wanted`.
    bool selectAudioStream(int streamIndex, const QAudioFormat &wanted, QString &error);
    // Opens the video decoder of a stream and its scaler to RGB24.
    bool openVideoDecoder(int streamIndex, QString &error);

    // The next packet of a stream that has a track; the caller owns it (freePacket).
    // False at the end of the file (*endOfFile set) or on a read error.
    bool readPacket(AVPacket **packet, bool *endOfFile);

    // Sends a packet to the decoder (null: drain at the end) and returns its first frame
    // in *frame (caller owns it, freeFrame) with its time in seconds. A packet the decoder
    // cannot take yet is kept and sent as soon as it can. False when no frame is ready.
    // Call receive*() until it returns false to collect every further frame.
    bool decodeAudio(AVPacket *packet, AVFrame **frame, double *seconds);
    bool receiveAudio(AVFrame **frame, double *seconds);
    bool decodeVideo(AVPacket *packet, AVFrame **frame, double *seconds);
    bool receiveVideo(AVFrame **frame, double *seconds);

    // The frame's samples as PCM of the wanted format. Channel count, sample format or rate
    // changes mid-stream rebuild the conversion; the output format stays. The bytes live
    // in the wrapper's buffer and stay valid until the next call (source thread only).
    QByteArray frameToBytes(const AVFrame *frame);
    // The frame as an RGB888 picture of its own size (bytes per line = width x 3).
    QImage frameToImage(const AVFrame *frame);

    // False when neither the video nor the audio stream could be repositioned.
    bool seek(double seconds);

    // Output: one stream per track in track order (codec parameters, time base, tags),
    // the container from the path's extension. With audioTrackIndex != -1 that track is
    // re-encoded with an encoder for its own codec from PCM in `format`; *frameSize is the
    // encoder's frame size in frames (1024 when it takes any). The file is written
    // beside the path under a temporary name (ExportFile) and is at the path only once
    // finishOutput() succeeded; a format that writes no single file is refused. Nothing
    // is left when opening fails.
    bool openOutput(const QString &path, const QVector<TrackInfo> &tracks, int audioTrackIndex,
                    const std::map<QString, QString> &metadata, const QAudioFormat &format,
                    uint32_t *frameSize, QString &error);
    // A frame for the encoder from `size` bytes of PCM in the output's format (caller owns
    // it, freeFrame); null when it cannot be allocated or converted.
    AVFrame *makeAudioFrame(const char *bytes, int size);
    // Writes to output stream `streamIndex`: for the encoded track a frame (pts in frames
    // of its rate) or, with flush, the drain; for any other a packet (its track's time
    // base; the packet's data is taken, the struct stays the caller's).
    // 0 written and more input wanted, 1 done (drained, or nothing to write), 2 error.
    int writeFrame(int streamIndex, AVPacket *packet, AVFrame *frame, bool flush, QString &error);
    // Output: packets of the encoded track written since openOutput.
    int64_t audioPacketsWritten() const { return audioPackets_; }

    // Output: writes the trailer and puts the file in place (ExportFile::commit). False
    // with the failed step's text (the muxer's, the disk's); then nothing is left of the
    // output and an existing target is as it was. Closes the output either way.
    bool finishOutput(QString &error);
    // Whether finishOutput put the file in place.
    bool isOutputInPlace() const { return file_.isCommitted(); }

    // Closes the input, or discards an output that finishOutput did not finish (nothing
    // is left of it).
    void close();
    static void freeFrame(AVFrame **frame);
    static void freePacket(AVPacket **packet);

    bool isOpen() const { return context_.load() != nullptr; }
    QVector<TrackInfo> tracks() const { return tracks_; }
    std::map<QString, QString> metadata() const { return metadata_; }
    // Track index of a stream, -1 for a stream without a track.
    int trackForStream(int streamIndex) const;
    int audioStreamIndex() const { return audioStreamIndex_; }
    int videoStreamIndex() const { return videoStreamIndex_; }
    QAudioFormat wantedFormat() const { return format_; }
    // Input: start of the last decoded audio frame in frames (without audio: of the last
    // video frame in microseconds). Output: frames handed to the encoder.
    int64_t position() const { return position_.load(); }
    // Where the selected audio stream ends, in frames at the wanted rate from the
    // container's start, as the headers claim.
    int64_t duration() const { return duration_.load(); }
    // duration() capped at what the stream's own duration and the file's size can hold,
    // for whatever sizes memory by the length: a header may claim days for a 2 s file.
    int64_t plausibleDuration() const { return plausibleDuration_.load(); }
    // The cap: at most 1 s beyond `streamFrames` (when above 0) and, for `fileBytes`
    // above 0, no more frames than the bytes carry at `bitsPerFrame` (0 for compressed
    // codecs, which are taken at their lowest useful bit rate).
    static int64_t plausibleFrames(int64_t claimed, int64_t streamFrames, int64_t fileBytes,
                                   int rate, int bitsPerFrame);
    // The container's start time in seconds (0 when unknown).
    double startOffset() const;

    // The audio the graph can hold: every node keeps up to seconds of it in memory, and a
    // header may claim 2^31 Hz. Rates from 1 Hz (effect units set their own floor).
    static constexpr int MaxSampleRate = 768000;
    static constexpr int64_t MaxSamplesPerSecond = int64_t(MaxSampleRate) * 8;
    // False with "Unsupported audio format: ..." outside those bounds.
    static bool checkAudioFormat(int rate, int channels, QString &error);
    // An existing regular file (or a link to one): not a directory, FIFO or device.
    static bool isRegularFile(const QString &path);
    // Whether a demuxer (by its name, "mov,mp4,..." for several) may open input files.
    static bool isAllowedDemuxer(const char *name);
    // Every demuxer that may, comma-separated, for FFmpeg's format whitelist.
    static const QByteArray &allowedDemuxers();

private:
    // Per decoding direction: what the last frame's end was, for frames without time.
    struct Decoder
    {
        AVCodecContext *context = nullptr;
        AVPacket *pending = nullptr;  // taken back on EAGAIN, resent before the next receive
        bool drainRequested = false;
        bool drainSent = false;
        int64_t nextPts = INT64_MIN;  // stream time base; INT64_MIN = none yet
        int64_t lastDuration = 0;
    };

    bool openDecoder(AVStream *stream, AVCodecContext **context, QString &error);
    bool openConverter(AVStream *stream, const QAudioFormat &wanted, QString &error);
    bool decode(bool audio, bool send, AVPacket *packet, AVFrame **frame, double *seconds);
    bool submit(Decoder &d, AVPacket *packet);
    bool receive(Decoder &d, int streamIndex, AVFrame **frame, double *seconds, bool audio);
    int64_t frameTimestamp(Decoder &d, AVStream *stream, const AVFrame *frame, bool audio);
    void resetDecoder(Decoder &d, bool freeContext);
    bool seekToKeyframe(double seconds, double target);
    bool configureConversion(int rate, int channels, int sampleFormat);
    void readStreams();
    static void closeInput(AVFormatContext *ctx);
    void releaseOutput(AVFormatContext *ctx);
    bool openEncoder(AVFormatContext *ctx, int audioTrackIndex, const QAudioFormat &format,
                     uint32_t *frameSize, QString &error);
    int encode(AVFrame *frame, bool flush, QString &error);

    std::atomic<AVFormatContext *> context_{nullptr};
    bool isOutput_ = false;
    Decoder audio_;
    Decoder video_;
    AVCodecContext *encoder_ = nullptr;  // output only
    ExportFile file_;                    // output only
    int64_t audioPackets_ = 0;           // output only, under mutex_

    // --- source thread only (conversion of decoded frames)
    SampleConverter converter_;
    int convInRate_ = 0;
    int convInChannels_ = 0;
    int convInFormat_ = -1;
    SwsContext *scaler_ = nullptr;
    QByteArray pcm_;

    // --- written while opening, read-only after
    std::map<QString, QString> metadata_;
    QVector<TrackInfo> tracks_;
    std::map<int, int> streamToTrack_;
    int audioStreamIndex_ = -1;
    int videoStreamIndex_ = -1;
    QAudioFormat format_;

    std::atomic<int64_t> position_{0};
    std::atomic<int64_t> duration_{0};
    std::atomic<int64_t> plausibleDuration_{0};

    std::mutex mutex_;
};
