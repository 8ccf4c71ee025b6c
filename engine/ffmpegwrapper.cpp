#include "engine/ffmpegwrapper.h"

#include "engine/sampleformat.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

QString avText(int code)
{
    char b[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(code, b, sizeof b);
    return QString::fromUtf8(b);
}

void readTags(const AVDictionary *dict, std::map<QString, QString> &out)
{
    const AVDictionaryEntry *tag = nullptr;
    while ((tag = av_dict_get(dict, "", tag, AV_DICT_IGNORE_SUFFIX))) {
        const QString key = QString::fromUtf8(tag->key);
        const QString value = QString::fromUtf8(tag->value);
        qDebug().noquote() << key << "=" << value;
        out[key] = value;
    }
}

// Tags go out as UTF-8, as they came in: "Tëst ☃ Ωmega" survives byte for byte.
void writeTags(AVDictionary **dict, const std::map<QString, QString> &tags)
{
    for (const auto &tag : tags)
        av_dict_set(dict, tag.first.toUtf8().constData(), tag.second.toUtf8().constData(), 0);
}

QString tagValue(const std::map<QString, QString> &tags, const char *key)
{
    const auto it = tags.find(QString::fromLatin1(key));
    return it == tags.end() ? QString() : it->second;
}

// Clockwise degrees in [0, 360) from the stream's display matrix, 0 without one.
int displayRotation(const AVStream *stream)
{
    const auto *matrix = reinterpret_cast<const int32_t *>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return 0;
    const double ccw = av_display_rotation_get(matrix);
    if (std::isnan(ccw))
        return 0;
    const int cw = int(std::lround(-ccw)) % 360;
    return cw < 0 ? cw + 360 : cw;
}

// Demuxers that read further files or streams named inside the file (playlists, lists
// of files, session descriptions, subtitle indexes): refused, whatever the name says.
const char *const kRefusedDemuxers[] = {"hls", "dash", "concat", "imf", "sdp", "rtsp", "rtp", "sap",
                                        "vobsub"};

bool isRefusedDemuxer(const char *name)
{
    for (const char *refused : kRefusedDemuxers)
        if (std::strcmp(name, refused) == 0)
            return true;
    return false;
}

// An opened file's demuxer asks for another file (a playlist's segment, an image
// sequence's next picture, a movie's data reference): never granted.
int refuseNestedOpen(AVFormatContext *s, AVIOContext **, const char *url, int, AVDictionary **)
{
    qDebug().noquote() << "refused to open" << url << "from" << (s->url ? s->url : "");
    return AVERROR(EPERM);
}

} // namespace

bool FFMpegWrapper::isAllowedDemuxer(const char *name)
{
    // A demuxer serving several formats is named by all of them ("mov,mp4,m4a,...").
    const QList<QByteArray> names = QByteArray(name ? name : "").split(',');
    for (const QByteArray &n : names)
        if (n.isEmpty() || isRefusedDemuxer(n.constData()))
            return false;
    return true;
}

const QByteArray &FFMpegWrapper::allowedDemuxers()
{
    static const QByteArray list = [] {
        QByteArray names;
        void *opaque = nullptr;
        while (const AVInputFormat *f = av_demuxer_iterate(&opaque)) {
            if (!isAllowedDemuxer(f->name))
                continue;
            if (!names.isEmpty())
                names += ',';
            names += f->name;
        }
        return names;
    }();
    return list;
}

bool FFMpegWrapper::checkAudioFormat(int rate, int channels, QString &error)
{
    if (rate >= 1 && rate <= MaxSampleRate && channels >= 1
        && int64_t(rate) * channels <= MaxSamplesPerSecond)
        return true;
    error = QStringLiteral("Unsupported audio format: sample rate %1 Hz, channel count %2.").arg(rate).arg(channels);
    return false;
}

bool FFMpegWrapper::isRegularFile(const QString &path)
{
    // stat follows links: a link to a file is a file, a link to a FIFO is not.
    struct stat st;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

FFMpegWrapper::FFMpegWrapper(QObject *parent)
    : QObject(parent)
{
}

FFMpegWrapper::~FFMpegWrapper()
{
    resetDecoder(audio_, true);
    resetDecoder(video_, true);
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    close();
    avcodec_free_context(&encoder_);
}

bool FFMpegWrapper::openInput(const QString &path, QString &error)
{
    close();
    isOutput_ = false;
    resetDecoder(audio_, true);
    resetDecoder(video_, true);
    converter_.free();
    convInFormat_ = -1;
    tracks_.clear();
    streamToTrack_.clear();
    metadata_.clear();
    audioStreamIndex_ = -1;
    videoStreamIndex_ = -1;
    position_ = 0;
    duration_ = 0;
    plausibleDuration_ = 0;

    // Opening a FIFO or a device would wait for a writer, or read forever. (A missing
    // file fails to open below.)
    if (QFileInfo::exists(path) && !isRegularFile(path)) {
        error = QStringLiteral("The specified filename is invalid.");
        return false;
    }
    // A received file can name or contain URLs (a playlist named .mp4, "http:x",
    // "concat:a.wav"): open exactly this local file and let nothing else be opened. The
    // file is opened here and handed to the demuxer, whose own opens are all refused.
    const QByteArray url = "file:" + QFileInfo(path).absoluteFilePath().toUtf8();
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVIOContext *pb = nullptr;
    int rc = avio_open2(&pb, url.constData(), AVIO_FLAG_READ, nullptr, &options);
    av_dict_free(&options);
    const AVInputFormat *format = nullptr;
    if (rc >= 0)
        rc = av_probe_input_buffer2(pb, &format, url.constData(), nullptr, 0, 0);
    if (rc < 0) {
        qDebug().noquote() << "avio_open2/av_probe_input_buffer2" << path << avText(rc);
        avio_closep(&pb);
        error = QStringLiteral("Could not open input file ") + path;
        return false;
    }
    if (!isAllowedDemuxer(format->name)) {
        qDebug().noquote() << "refused demuxer" << format->name << path;
        avio_closep(&pb);
        error = QStringLiteral("Could not open input file %1: it is a list of other files, which are not opened.")
                    .arg(path);
        return false;
    }
    AVFormatContext *ctx = avformat_alloc_context();
    if (!ctx) {
        avio_closep(&pb);
        error = QStringLiteral("Could not open input file ") + path;
        return false;
    }
    ctx->pb = pb;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->io_open = refuseNestedOpen;
    // Nested demuxer contexts inherit both lists (the forced format is checked too).
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", allowedDemuxers().constData(), 0);
    rc = avformat_open_input(&ctx, url.constData(), format, &options);
    av_dict_free(&options);
    if (rc < 0) {
        // The context is gone; the file handed to it is still ours.
        qDebug().noquote() << "avformat_open_input" << path << avText(rc);
        avio_closep(&pb);
        error = QStringLiteral("Could not open input file ") + path;
        return false;
    }
    rc = avformat_find_stream_info(ctx, nullptr);
    if (rc < 0) {
        qDebug().noquote() << "avformat_find_stream_info" << path << avText(rc);
        error = QStringLiteral("Failed to retrieve input stream information");
        closeInput(ctx);
        return false;
    }
    readTags(ctx->metadata, metadata_);
    context_ = ctx;
    readStreams();
    return true;
}

void FFMpegWrapper::readStreams()
{
    AVFormatContext *ctx = context_;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream *st = ctx->streams[i];
        AVCodecParameters *par = st->codecpar;
        TrackInfo t;
        readTags(st->metadata, t.metadata);
        t.codecParameters = par;
        t.timeBase = st->time_base;
        t.disposition = st->disposition;
        switch (par->codec_type) {
        case AVMEDIA_TYPE_AUDIO: {
            t.kind = TrackInfo::Audio;
            QString codec = QStringLiteral("audio/");
            for (int b = 0; b < 4; ++b)
                codec += QChar::fromLatin1(char((par->codec_tag >> (8 * b)) & 0xff));
            t.format.setCodec(codec);
            t.format.setSampleRate(par->sample_rate);
            t.format.setChannelCount(par->ch_layout.nb_channels);
            t.format.setByteOrder(QAudioFormat::LittleEndian);
            applySampleFormat(t.format, AVSampleFormat(par->format));
            t.bitRate = par->bit_rate;
            t.language = tagValue(t.metadata, "language");
            break;
        }
        case AVMEDIA_TYPE_VIDEO: {
            t.kind = TrackInfo::Video;
            t.width = par->width;
            t.height = par->height;
            t.bitRate = par->bit_rate;
            // The frame count over the stream's duration; MKV, TS and others know
            // neither, and then the demuxer's average rate is the rate.
            if (st->nb_frames > 0 && st->duration > 0 && st->time_base.num > 0)
                t.frameRate = float(st->nb_frames) * float(st->time_base.den)
                              / float(st->time_base.num) / float(st->duration);
            else if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
                t.frameRate = av_q2d(st->avg_frame_rate);
            int num = 0, den = 1;
            av_reduce(&num, &den, int64_t(par->width) * par->sample_aspect_ratio.num,
                      int64_t(par->height) * par->sample_aspect_ratio.den, 1048576);
            if (num == 0) {
                AVCodecContext *dec = nullptr;
                QString ignored;
                if (openDecoder(st, &dec, ignored)) {
                    AVRational sar = dec->sample_aspect_ratio;
                    // No aspect anywhere means square pixels, not a 0:1 picture.
                    if (sar.num <= 0 || sar.den <= 0)
                        sar = AVRational{1, 1};
                    av_reduce(&num, &den, int64_t(dec->width) * sar.num,
                              int64_t(dec->height) * sar.den, 1048576);
                    avcodec_free_context(&dec);
                }
            }
            t.aspectNum = num;
            t.aspectDen = den;
            // FFmpeg 5.1 no longer exports the "rotate" tag; keep the clockwise angle
            // there so that the pictures are turned as before.
            const int rotation = displayRotation(st);
            if (rotation != 0 && !t.metadata.count(QStringLiteral("rotate")))
                t.metadata[QStringLiteral("rotate")] = QString::number(rotation);
            // Cover art is one picture, not a video to seek on or to preview.
            if (videoStreamIndex_ < 0 && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
                videoStreamIndex_ = int(i);
            break;
        }
        case AVMEDIA_TYPE_SUBTITLE:
            t.kind = TrackInfo::Subtitle;
            t.language = tagValue(t.metadata, "language");
            break;
        default:
            t.kind = TrackInfo::Other;
            break;
        }
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            continue;
        t.codecName = QString::fromUtf8(codec->long_name ? codec->long_name : codec->name);
        t.streamIndex = int(i);
        streamToTrack_[int(i)] = tracks_.size();
        tracks_.push_back(t);
    }
}

bool FFMpegWrapper::openDecoder(AVStream *stream, AVCodecContext **context, QString &error)
{
    if (!context_) {
        error = QStringLiteral("Internal error, context is not initialized");
        return false;
    }
    avcodec_free_context(context);
    const int index = stream->index;
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        error = QStringLiteral("Failed to find decoder for stream %1").arg(index);
        return false;
    }
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx) {
        error = QStringLiteral("Failed to allocate the decoder context for stream %1").arg(index);
        return false;
    }
    if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0) {
        avcodec_free_context(&ctx);
        error = QStringLiteral("Failed to copy decoder parameters to input decoder context for stream %1")
                    .arg(index);
        return false;
    }
    // Lets the decoder move timestamps with the samples it skips (encoder delay).
    ctx->pkt_timebase = stream->time_base;
    // Frame threads hold back up to one frame per thread: audio would then leave the
    // decoder long after the packets read with it, out of file order at the end.
    if (ctx->codec_type == AVMEDIA_TYPE_AUDIO)
        ctx->thread_type = FF_THREAD_SLICE;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "threads", "8", 0);
    const int rc = avcodec_open2(ctx, codec, &options);
    av_dict_free(&options);
    if (rc < 0) {
        qDebug().noquote() << "avcodec_open2" << index << avText(rc);
        avcodec_free_context(&ctx);
        error = QStringLiteral("Failed to open decoder for stream %1").arg(index);
        return false;
    }
    *context = ctx;
    return true;
}

bool FFMpegWrapper::selectAudioStream(int streamIndex, const QAudioFormat &wanted, QString &error)
{
    AVFormatContext *ctx = context_;
    if (!ctx || streamIndex < 0 || unsigned(streamIndex) >= ctx->nb_streams) {
        error = QStringLiteral("Internal error, context is not initialized");
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    AVStream *st = ctx->streams[streamIndex];
    resetDecoder(audio_, true);
    const AVCodecParameters *par = st->codecpar;
    if (!checkAudioFormat(par->sample_rate, par->ch_layout.nb_channels, error)
        || !checkAudioFormat(wanted.sampleRate(), wanted.channelCount(), error))
        return false;
    if (!openDecoder(st, &audio_.context, error))
        return false;
    if (!openConverter(st, wanted, error))
        return false;
    audioStreamIndex_ = streamIndex;

    // The end of the audio on the positions' scale (from the container's start), in frames
    // at the wanted rate; 64-bit throughout: QAudioFormat's frame helpers are 32-bit and
    // overflow past 2^31 frames (12 h at 48 kHz). The stream's own length is exact (a WAV
    // counts its frames, an MP4 its edit); the container's is rounded to microseconds and
    // is the longest stream's, so it stands in only when the stream does not know its own.
    const int rate = wanted.sampleRate();
    int64_t streamEnd = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && rate > 0) {
        streamEnd = av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
        if (st->start_time != AV_NOPTS_VALUE && ctx->start_time != AV_NOPTS_VALUE)
            streamEnd += std::max<int64_t>(av_rescale_q(st->start_time, st->time_base, AVRational{1, rate})
                                               - av_rescale(ctx->start_time, rate, AV_TIME_BASE),
                                           0);
    }
    int64_t frames = streamEnd;
    if (frames == 0 && ctx->duration != AV_NOPTS_VALUE && ctx->duration >= 0 && rate > 0)
        frames = std::max<int64_t>(av_rescale(ctx->duration, rate, AV_TIME_BASE), 0);
    duration_ = frames;

    const int64_t fileBytes = ctx->pb ? avio_size(ctx->pb) : 0;
    const int bitsPerFrame = av_get_bits_per_sample(st->codecpar->codec_id)
                             * st->codecpar->ch_layout.nb_channels;
    plausibleDuration_ = plausibleFrames(frames, streamEnd, fileBytes, rate, bitsPerFrame);
    return true;
}

int64_t FFMpegWrapper::plausibleFrames(int64_t claimed, int64_t streamFrames, int64_t fileBytes,
                                       int rate, int bitsPerFrame)
{
    // Below this no codec FFmpeg decodes carries speech (codec2 goes down to 700 bit/s).
    constexpr int64_t kLowestBitRate = 400;
    int64_t frames = claimed;
    if (streamFrames > 0 && rate > 0 && streamFrames < std::numeric_limits<int64_t>::max() - rate)
        frames = std::min(frames, streamFrames + rate);
    if (fileBytes > 0 && rate > 0) {
        const int64_t bits = fileBytes > std::numeric_limits<int64_t>::max() / 8
                                 ? std::numeric_limits<int64_t>::max()
                                 : fileBytes * 8;
        const int64_t bound = bitsPerFrame > 0
                                  ? bits / bitsPerFrame
                                  : av_rescale_rnd(bits, rate, kLowestBitRate, AV_ROUND_UP);
        // av_rescale_rnd answers INT64_MIN when the bound does not fit: then there is none.
        if (bound >= 0)
            frames = std::min(frames, bound);
    }
    return std::max<int64_t>(frames, 0);
}

bool FFMpegWrapper::openConverter(AVStream *stream, const QAudioFormat &wanted, QString &error)
{
    if (!context_) {
        error = QStringLiteral("Internal error, context is not initialized");
        return false;
    }
    format_ = wanted;
    const AVCodecParameters *par = stream->codecpar;
    if (!configureConversion(par->sample_rate, par->ch_layout.nb_channels, par->format)) {
        avcodec_free_context(&audio_.context);
        error = QStringLiteral("Could not allocate resampler context.");
        return false;
    }
    return true;
}

// Sets up the conversion of frames of this shape to the wanted format: none when they
// already are in it, else a converter.
bool FFMpegWrapper::configureConversion(int rate, int channels, int sampleFormat)
{
    const AVSampleFormat out = toAVSampleFormat(format_);
    convInRate_ = rate;
    convInChannels_ = channels;
    convInFormat_ = sampleFormat;
    if (rate == format_.sampleRate() && channels == format_.channelCount()
        && sampleFormat == out && av_get_bytes_per_sample(out) * 8 == format_.sampleSize()) {
        converter_.free();
        return true;
    }
    QString error;
    if (!converter_.init(rate, channels, AVSampleFormat(sampleFormat), format_.sampleRate(),
                         format_.channelCount(), out, error)) {
        qDebug().noquote() << error << rate << channels << sampleFormat;
        convInFormat_ = -1;
        return false;
    }
    return true;
}

bool FFMpegWrapper::openVideoDecoder(int streamIndex, QString &error)
{
    AVFormatContext *ctx = context_;
    if (!ctx || streamIndex < 0 || unsigned(streamIndex) >= ctx->nb_streams) {
        error = QStringLiteral("Internal error, context is not initialized");
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    AVStream *st = ctx->streams[streamIndex];
    resetDecoder(video_, true);
    if (!openDecoder(st, &video_.context, error))
        return false;
    const AVCodecParameters *par = st->codecpar;
    sws_freeContext(scaler_);
    scaler_ = sws_getContext(par->width, par->height, AVPixelFormat(par->format), par->width,
                             par->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) {
        avcodec_free_context(&video_.context);
        error = QStringLiteral("Failed to initialize image convertor. Unsupported source format.");
        return false;
    }
    videoStreamIndex_ = streamIndex;
    return true;
}

bool FFMpegWrapper::readPacket(AVPacket **packet, bool *endOfFile)
{
    if (endOfFile)
        *endOfFile = false;
    std::lock_guard<std::mutex> lock(mutex_);
    AVFormatContext *ctx = context_;
    if (!ctx || !packet)
        return false;
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return false;
    for (;;) {
        const int rc = av_read_frame(ctx, pkt);
        if (rc < 0) {
            if (rc == AVERROR_EOF && endOfFile)
                *endOfFile = true;
            else
                qDebug().noquote() << "av_read_frame" << avText(rc);
            av_packet_free(&pkt);
            return false;
        }
        if (streamToTrack_.count(pkt->stream_index)) {
            *packet = pkt;
            return true;
        }
        av_packet_unref(pkt);
    }
}

bool FFMpegWrapper::submit(Decoder &d, AVPacket *packet)
{
    if (!packet) {
        d.drainRequested = true;
        return true;
    }
    const int rc = avcodec_send_packet(d.context, packet);
    if (rc == AVERROR(EAGAIN)) {
        // The decoder wants its frames read first: keep the packet for then.
        if (!d.pending)
            d.pending = av_packet_alloc();
        av_packet_unref(d.pending);
        return av_packet_ref(d.pending, packet) == 0;
    }
    return rc >= 0 || rc == AVERROR_EOF;
}

bool FFMpegWrapper::receive(Decoder &d, int streamIndex, AVFrame **frame, double *seconds, bool audio)
{
    AVFormatContext *ctx = context_;
    if (!ctx || !frame || !d.context || streamIndex < 0)
        return false;
    AVFrame *f = av_frame_alloc();
    if (!f)
        return false;
    for (;;) {
        const int rc = avcodec_receive_frame(d.context, f);
        if (rc >= 0)
            break;
        if (rc == AVERROR(EAGAIN)) {
            if (d.pending && d.pending->data) {
                const int sent = avcodec_send_packet(d.context, d.pending);
                av_packet_unref(d.pending);
                if (sent >= 0 || sent == AVERROR_EOF)
                    continue;
                // The packet is lost like any other that fails to decode.
                qDebug().noquote() << "avcodec_send_packet" << streamIndex << avText(sent);
                av_frame_free(&f);
                return false;
            }
            if (d.drainRequested && !d.drainSent) {
                d.drainSent = true;
                avcodec_send_packet(d.context, nullptr);
                continue;
            }
        } else if (rc != AVERROR_EOF) {
            qDebug().noquote() << "avcodec_receive_frame" << streamIndex << avText(rc);
        }
        av_frame_free(&f);
        return false;
    }
    AVStream *st = ctx->streams[streamIndex];
    const int64_t pts = frameTimestamp(d, st, f, audio);
    const int64_t start = ctx->start_time == AV_NOPTS_VALUE
                              ? 0
                              : av_rescale_q(ctx->start_time, AV_TIME_BASE_Q, st->time_base);
    const int64_t rel = pts - start;
    if (seconds)
        *seconds = double(rel) * st->time_base.num / st->time_base.den;
    if (audio && st->codecpar->sample_rate > 0)
        position_ = av_rescale_q(rel, st->time_base, AVRational{1, st->codecpar->sample_rate});
    else if (!audio && audioStreamIndex_ < 0)
        position_ = av_rescale_q(rel, st->time_base, AV_TIME_BASE_Q);
    *frame = f;
    return true;
}

// The frame's time in the stream's time base, never AV_NOPTS_VALUE: cover art and AVI
// B-frames come without one, and then the previous frame's end stands in.
int64_t FFMpegWrapper::frameTimestamp(Decoder &d, AVStream *stream, const AVFrame *frame, bool audio)
{
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = frame->pts;
    if (pts == AV_NOPTS_VALUE) {
        if (d.nextPts != INT64_MIN)
            pts = d.nextPts;
        else if (stream->start_time != AV_NOPTS_VALUE)
            pts = stream->start_time;
        else if (context_.load()->start_time != AV_NOPTS_VALUE)
            pts = av_rescale_q(context_.load()->start_time, AV_TIME_BASE_Q, stream->time_base);
        else
            pts = 0;
    }
    int64_t duration = 0;
    if (audio && frame->sample_rate > 0)
        duration = av_rescale_q(frame->nb_samples, AVRational{1, frame->sample_rate}, stream->time_base);
    else if (!audio && frame->pkt_duration > 0)
        duration = frame->pkt_duration;
    else if (!audio && stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
        duration = av_rescale_q(1, av_inv_q(stream->avg_frame_rate), stream->time_base);
    if (duration <= 0)
        duration = d.lastDuration;
    d.lastDuration = duration;
    d.nextPts = pts + duration;
    return pts;
}

bool FFMpegWrapper::decode(bool audio, bool send, AVPacket *packet, AVFrame **frame, double *seconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Decoder &d = audio ? audio_ : video_;
    if (!context_ || !frame || !d.context)
        return false;
    if (send && !submit(d, packet))
        return false;
    return receive(d, audio ? audioStreamIndex_ : videoStreamIndex_, frame, seconds, audio);
}

bool FFMpegWrapper::decodeAudio(AVPacket *packet, AVFrame **frame, double *seconds)
{
    return decode(true, true, packet, frame, seconds);
}

bool FFMpegWrapper::receiveAudio(AVFrame **frame, double *seconds)
{
    return decode(true, false, nullptr, frame, seconds);
}

bool FFMpegWrapper::decodeVideo(AVPacket *packet, AVFrame **frame, double *seconds)
{
    return decode(false, true, packet, frame, seconds);
}

bool FFMpegWrapper::receiveVideo(AVFrame **frame, double *seconds)
{
    return decode(false, false, nullptr, frame, seconds);
}

QByteArray FFMpegWrapper::frameToBytes(const AVFrame *frame)
{
    if (!frame || frame->nb_samples <= 0)
        return {};
    const int bytesPerFrame = format_.bytesPerFrame();
    if (bytesPerFrame <= 0)
        return {};
    // ADTS and TS audio can change channel count, sample format or rate mid-stream: a
    // converter built for the old shape would read past the frame's planes.
    if (frame->sample_rate != convInRate_ || frame->ch_layout.nb_channels != convInChannels_
        || frame->format != convInFormat_) {
        if (!configureConversion(frame->sample_rate, frame->ch_layout.nb_channels, frame->format))
            return {};
    }
    if (converter_.isValid()) {
        const int64_t capacity = converter_.outputFrames(frame->nb_samples);
        if (pcm_.size() < capacity * bytesPerFrame)
            pcm_.resize(int(capacity * bytesPerFrame));
        uint8_t *out[] = {reinterpret_cast<uint8_t *>(pcm_.data())};
        const uint8_t *const *in = frame->extended_data ? frame->extended_data : frame->data;
        const int n = converter_.convert(out, in, frame->nb_samples);
        if (n <= 0)
            return {};
        return QByteArray::fromRawData(pcm_.constData(), n * bytesPerFrame);
    }
    const int bytes = frame->nb_samples * bytesPerFrame;
    if (pcm_.size() < bytes)
        pcm_.resize(bytes);
    std::memcpy(pcm_.data(), frame->data[0], size_t(bytes));
    return QByteArray::fromRawData(pcm_.constData(), bytes);
}

QImage FFMpegWrapper::frameToImage(const AVFrame *frame)
{
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return {};
    // A stream whose picture size changes mid-stream (TS) gets a scaler for the new size.
    scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height,
                                   AVPixelFormat(frame->format), frame->width, frame->height,
                                   AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_)
        return {};
    const int stride = frame->width * 3;
    auto *pixels = static_cast<uint8_t *>(av_malloc(size_t(stride) * size_t(frame->height)));
    if (!pixels)
        return {};
    uint8_t *dst[] = {pixels};
    const int dstStride[] = {stride};
    sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    return QImage(pixels, frame->width, frame->height, stride, QImage::Format_RGB888,
                  [](void *p) { av_free(p); }, pixels);
}

bool FFMpegWrapper::seek(double seconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    AVFormatContext *ctx = context_;
    if (!ctx || isOutput_)
        return false;
    const double target = seconds + (ctx->start_time == AV_NOPTS_VALUE ? 0.0 : ctx->start_time / 1e6);
    auto seekOn = [&](int index) {
        const AVRational tb = ctx->streams[index]->time_base;
        const int64_t ts = int64_t(target * tb.den / tb.num);
        return std::make_pair(av_seek_frame(ctx, index, ts, AVSEEK_FLAG_BACKWARD) >= 0, ts);
    };
    bool done = false;
    // Formats without an index (MPEG-TS, MPEG-PS) search by timestamps, and a search for
    // their start lands after the first packets: the keyframe with the stream headers is
    // lost. The start is byte 0 there, from where their demuxers find their way in.
    const int flags = ctx->iformat ? ctx->iformat->flags : 0;
    const bool unindexed = (flags & AVFMT_TS_DISCONT) && !(flags & AVFMT_NO_BYTE_SEEK);
    if (seconds <= 0 && unindexed)
        done = av_seek_frame(ctx, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
    // Their timestamp search lands on whatever packet is nearest, rarely a keyframe: a
    // long GOP then shows nothing until its next keyframe, maybe past the end.
    if (!done && unindexed && videoStreamIndex_ >= 0)
        done = seekToKeyframe(seconds, target);
    if (!done && videoStreamIndex_ >= 0) {
        const auto r = seekOn(videoStreamIndex_);
        done = r.first;
        if (!done)
            qDebug().nospace() << "Failed to position video stream " << videoStreamIndex_ << " to "
                               << seconds << " secs (" << r.second << " timestamp)";
    }
    if (!done && audioStreamIndex_ >= 0) {
        const auto r = seekOn(audioStreamIndex_);
        done = r.first;
        if (!done)
            qDebug().nospace() << "Failed to position audio stream " << audioStreamIndex_ << " to "
                               << seconds << " secs (" << r.second << " timestamp)";
    }
    resetDecoder(audio_, false);
    resetDecoder(video_, false);
    return done;
}

// Under the mutex. Steps back from the target, twice as far each time, until the packets
// from there to the target hold a video keyframe, and repositions at the last of them
// (byte 0 once the step reaches the start). False when none lies within 32 s before it.
bool FFMpegWrapper::seekToKeyframe(double seconds, double target)
{
    AVFormatContext *ctx = context_;
    const int index = videoStreamIndex_;
    const AVRational tb = ctx->streams[index]->time_base;
    const int64_t end = int64_t(target * tb.den / tb.num);
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return false;
    int64_t keyframe = -1;
    for (double back = 0.5; back <= 32.0 && keyframe < 0; back *= 2) {
        if (back >= seconds) {
            keyframe = 0;
            break;
        }
        if (av_seek_frame(ctx, index, int64_t((target - back) * tb.den / tb.num), AVSEEK_FLAG_BACKWARD) < 0)
            break;
        while (av_read_frame(ctx, pkt) >= 0) {
            const bool video = pkt->stream_index == index;
            const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
            if (video && (pkt->flags & AV_PKT_FLAG_KEY) && pkt->pos >= 0 && (ts == AV_NOPTS_VALUE || ts <= end))
                keyframe = pkt->pos;
            av_packet_unref(pkt);
            if (video && ts != AV_NOPTS_VALUE && ts > end)
                break;
        }
    }
    av_packet_free(&pkt);
    return keyframe >= 0 && av_seek_frame(ctx, -1, keyframe, AVSEEK_FLAG_BYTE) >= 0;
}

void FFMpegWrapper::resetDecoder(Decoder &d, bool freeContext)
{
    if (freeContext)
        avcodec_free_context(&d.context);
    else if (d.context)
        avcodec_flush_buffers(d.context);
    av_packet_free(&d.pending);
    d.drainRequested = false;
    d.drainSent = false;
    d.nextPts = INT64_MIN;
    d.lastDuration = 0;
}

void FFMpegWrapper::close()
{
    AVFormatContext *ctx = context_.exchange(nullptr);
    if (!ctx)
        return;
    if (isOutput_) {
        releaseOutput(ctx);
        file_.discard();
    } else {
        closeInput(ctx);
    }
}

void FFMpegWrapper::releaseOutput(AVFormatContext *ctx)
{
    // The file's I/O is ours (custom I/O): the muxer neither closes nor frees it.
    ctx->pb = nullptr;
    avformat_free_context(ctx);
    avcodec_free_context(&encoder_);
}

bool FFMpegWrapper::finishOutput(QString &error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    AVFormatContext *ctx = context_.exchange(nullptr);
    if (!ctx || !isOutput_) {
        error = QStringLiteral("Internal error, context is not initialized");
        return false;
    }
    // The trailer holds the index of MP4 and Matroska: without it the file is no file.
    const int rc = av_write_trailer(ctx);
    releaseOutput(ctx);
    if (rc < 0) {
        error = QStringLiteral("Error writing the trailer of '%1', %2").arg(file_.targetPath(), avText(rc));
        file_.discard();
        return false;
    }
    return file_.commit(error);
}

void FFMpegWrapper::closeInput(AVFormatContext *ctx)
{
    // The file was handed in by openInput: closing the context leaves it open.
    AVIOContext *pb = ctx->pb;
    avformat_close_input(&ctx);
    avio_closep(&pb);
}

void FFMpegWrapper::freeFrame(AVFrame **frame)
{
    if (frame && *frame)
        av_frame_free(frame);
}

void FFMpegWrapper::freePacket(AVPacket **packet)
{
    if (packet && *packet)
        av_packet_free(packet);
}

int FFMpegWrapper::trackForStream(int streamIndex) const
{
    const auto it = streamToTrack_.find(streamIndex);
    return it == streamToTrack_.end() ? -1 : it->second;
}

double FFMpegWrapper::startOffset() const
{
    const AVFormatContext *ctx = context_;
    return ctx && ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time / 1e6 : 0.0;
}

bool FFMpegWrapper::openOutput(const QString &path, const QVector<TrackInfo> &tracks,
                               int audioTrackIndex, const std::map<QString, QString> &metadata,
                               const QAudioFormat &format, uint32_t *frameSize, QString &error)
{
    close();
    isOutput_ = true;
    avcodec_free_context(&encoder_);
    converter_.free();
    tracks_.clear();
    streamToTrack_.clear();
    metadata_ = metadata;
    audioStreamIndex_ = -1;
    videoStreamIndex_ = -1;
    position_ = 0;
    duration_ = 0;
    plausibleDuration_ = 0;

    audioPackets_ = 0;
    AVFormatContext *ctx = nullptr;
    if (avformat_alloc_output_context2(&ctx, nullptr, nullptr, path.toUtf8().constData()) < 0 || !ctx) {
        error = QStringLiteral("Could not create output context");
        return false;
    }
    auto fail = [&](const QString &text) {
        converter_.free();
        releaseOutput(ctx);
        file_.discard();
        error = text;
        return false;
    };
    // Image sequences, playlists and the like write files of their own naming, which
    // could neither be put in place whole nor removed.
    if (ctx->oformat->flags & AVFMT_NOFILE)
        return fail(QStringLiteral("Could not open output file '%1', %2")
                        .arg(path, QStringLiteral("its format writes no single file")));

    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("mp4") || extension == QLatin1String("mov"))
        av_opt_set(ctx, "movflags", "use_metadata_tags", AV_OPT_SEARCH_CHILDREN);
    writeTags(&ctx->metadata, metadata);

    for (int i = 0; i < tracks.size(); ++i) {
        AVStream *st = avformat_new_stream(ctx, nullptr);
        if (!st)
            return fail(QStringLiteral("Failed allocating output stream"));
        if (!tracks[i].codecParameters
            || avcodec_parameters_copy(st->codecpar, tracks[i].codecParameters) < 0)
            return fail(QStringLiteral("Failed to copy codec parameters for stream %1").arg(i));
        st->time_base = tracks[i].timeBase;
        // Cover art stays cover art, the default track stays the default.
        st->disposition = tracks[i].disposition;
        writeTags(&st->metadata, tracks[i].metadata);
    }

    if (audioTrackIndex != -1) {
        if (audioTrackIndex < 0 || audioTrackIndex >= int(ctx->nb_streams))
            return fail(QStringLiteral("Unexpected error."));
        QString text;
        if (!openEncoder(ctx, audioTrackIndex, format, frameSize, text))
            return fail(text);
        audioStreamIndex_ = audioTrackIndex;
        format_ = format;
    }

    QString text;
    if (!file_.open(path, text))
        return fail(text);
    ctx->pb = file_.io();
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Whole I/O buffers reach the file: by default the muxer flushes after every packet,
    // one write per 1024 frames of PCM. The file is only put in place once finished.
    ctx->flush_packets = 0;
    // A muxer that reopens its output by name finds the file being written.
    av_freep(&ctx->url);
    ctx->url = av_strdup(("file:" + QFile::encodeName(file_.temporaryPath())).constData());
    const int rc = avformat_write_header(ctx, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("Error occurred when opening output file, %1 (%2)")
                        .arg(avText(rc))
                        .arg(rc));
    tracks_ = tracks;
    context_ = ctx;
    return true;
}

bool FFMpegWrapper::openEncoder(AVFormatContext *ctx, int audioTrackIndex, const QAudioFormat &format,
                                uint32_t *frameSize, QString &error)
{
    AVStream *st = ctx->streams[audioTrackIndex];
    const AVCodec *codec = avcodec_find_encoder(st->codecpar->codec_id);
    if (!codec) {
        error = QStringLiteral("Cannot transcode audio stream, the encoder is not supported.");
        return false;
    }
    encoder_ = avcodec_alloc_context3(codec);
    if (!encoder_) {
        error = QStringLiteral("Failed to allocate encoder.");
        return false;
    }
    if (avcodec_parameters_to_context(encoder_, st->codecpar) < 0) {
        error = QStringLiteral("Failed to initialize encoder.");
        return false;
    }
    // The source's headers belong to the encoder that made it; ours writes its own.
    av_freep(&encoder_->extradata);
    encoder_->extradata_size = 0;
    // Encoders that list layouts (AAC) refuse one without a channel order.
    if (encoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int channels = encoder_->ch_layout.nb_channels;
        av_channel_layout_uninit(&encoder_->ch_layout);
        av_channel_layout_default(&encoder_->ch_layout, channels);
    }
    // The decoder's format is not always the encoder's (libopus takes no planar float).
    if (codec->sample_fmts) {
        bool supported = false;
        for (const AVSampleFormat *f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            supported = supported || *f == encoder_->sample_fmt;
        if (!supported)
            encoder_->sample_fmt = codec->sample_fmts[0];
    }
    // Frames count in samples; packets are rescaled to the stream's time base as the
    // muxer settles it in the header (Matroska: milliseconds).
    encoder_->time_base = AVRational{1, encoder_->sample_rate};
    if (ctx->oformat->flags & AVFMT_GLOBALHEADER)
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(encoder_, codec, nullptr);
    if (rc < 0) {
        qDebug().noquote() << "avcodec_open2" << codec->name << avText(rc);
        error = QStringLiteral("Failed to open encoder.");
        return false;
    }
    // The stream describes what the new encoder writes (extradata, profile, padding).
    if (avcodec_parameters_from_context(st->codecpar, encoder_) < 0) {
        error = QStringLiteral("Failed to initialize encoder.");
        return false;
    }
    if (frameSize)
        *frameSize = encoder_->frame_size > 0 ? uint32_t(encoder_->frame_size) : 1024u;

    const AVSampleFormat in = toAVSampleFormat(format);
    if (format.sampleRate() == encoder_->sample_rate
        && format.channelCount() == encoder_->ch_layout.nb_channels && in == encoder_->sample_fmt
        && format.sampleSize() == av_get_bytes_per_sample(encoder_->sample_fmt) * 8) {
        converter_.free();
        return true;
    }
    return converter_.init(format.sampleRate(), format.channelCount(), in, encoder_->sample_rate,
                           encoder_->ch_layout.nb_channels, encoder_->sample_fmt, error);
}

AVFrame *FFMpegWrapper::makeAudioFrame(const char *bytes, int size)
{
    const int bytesPerFrame = format_.bytesPerFrame();
    if (!encoder_ || !bytes || size <= 0 || bytesPerFrame <= 0)
        return nullptr;
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->nb_samples = size / bytesPerFrame;
    frame->format = encoder_->sample_fmt;
    frame->sample_rate = encoder_->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout) < 0
        || av_frame_get_buffer(frame, 0) < 0) {
        qDebug() << "Could not allocate audio data buffers";
        av_frame_free(&frame);
        return nullptr;
    }
    if (converter_.isValid()) {
        const uint8_t *in[] = {reinterpret_cast<const uint8_t *>(bytes)};
        const int n = converter_.convert(frame->extended_data, in, frame->nb_samples);
        if (n <= 0) {
            av_frame_free(&frame);
            return nullptr;
        }
        frame->nb_samples = n;
    } else {
        std::memcpy(frame->data[0], bytes, size_t(frame->nb_samples) * size_t(bytesPerFrame));
    }
    return frame;
}

int FFMpegWrapper::writeFrame(int streamIndex, AVPacket *packet, AVFrame *frame, bool flush,
                              QString &error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    AVFormatContext *ctx = context_;
    if (!ctx || !isOutput_) {
        error = QStringLiteral("Internal error, context is not initialized");
        return 2;
    }
    if (streamIndex == audioStreamIndex_ && encoder_) {
        // The encoded track takes PCM only; a packet of it would end the encoding early.
        if (packet)
            return 0;
        return encode(frame, flush, error);
    }
    if (!packet)
        return 1;
    if (streamIndex < 0 || streamIndex >= int(ctx->nb_streams) || streamIndex >= tracks_.size()) {
        error = QStringLiteral("Error muxing packet for the stream %1, %2")
                    .arg(streamIndex)
                    .arg(avText(AVERROR(EINVAL)));
        return 2;
    }
    packet->stream_index = streamIndex;
    av_packet_rescale_ts(packet, tracks_[streamIndex].timeBase, ctx->streams[streamIndex]->time_base);
    packet->pos = -1;
    const int rc = av_interleaved_write_frame(ctx, packet);
    if (rc < 0) {
        error = QStringLiteral("Error muxing packet for the stream %1, %2").arg(streamIndex).arg(avText(rc));
        return 2;
    }
    return 0;
}

// Under the mutex. A null frame starts the drain.
int FFMpegWrapper::encode(AVFrame *frame, bool flush, QString &error)
{
    AVFormatContext *ctx = context_;
    AVStream *st = ctx->streams[audioStreamIndex_];
    if (frame && frame->pts != AV_NOPTS_VALUE)
        position_ = std::max<int64_t>(position_.load(), frame->pts + frame->nb_samples);
    int rc = avcodec_send_frame(encoder_, frame);
    if (rc < 0 && rc != AVERROR_EOF) {
        error = QStringLiteral("Encoder returned unexpected error %1").arg(avText(rc));
        return 2;
    }
    AVPacket *packet = av_packet_alloc();
    if (!packet) {
        error = QStringLiteral("Error muxing packet");
        return 2;
    }
    int result = 0;
    for (;;) {
        rc = avcodec_receive_packet(encoder_, packet);
        if (rc == AVERROR(EAGAIN)) {
            if (flush) {
                error = QStringLiteral("Encoder is in inavalid sate");
                result = 2;
            }
            break;
        }
        if (rc == AVERROR_EOF) {
            result = 1;
            break;
        }
        if (rc < 0) {
            error = QStringLiteral("Encoder returned unexpected error %1").arg(rc);
            result = 2;
            break;
        }
        packet->stream_index = audioStreamIndex_;
        av_packet_rescale_ts(packet, encoder_->time_base, st->time_base);
        rc = av_interleaved_write_frame(ctx, packet);
        if (rc < 0) {
            error = QStringLiteral("Error muxing packet, %1").arg(avText(rc));
            result = 2;
            break;
        }
        ++audioPackets_;
    }
    av_packet_free(&packet);
    return result;
}
