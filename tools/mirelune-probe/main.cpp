// mirelune-probe: drives the engine's media reader from the command line for tests.
//   mirelune-probe tracks FILE
//   mirelune-probe decode FILE [--track N] [--seek SECONDS] > out.raw
//   mirelune-probe frame FILE SECONDS out.png
// Exit status 0 on success, 1 with the error text on standard error otherwise.

#include "engine/filtervideosourcefile.h"
#include "engine/videoplayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTextStream>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/samplefmt.h>
}

namespace {

int fail(const QString &text)
{
    QTextStream(stderr) << text << '\n';
    return 1;
}

QString sampleTypeName(QAudioFormat::SampleType type)
{
    switch (type) {
    case QAudioFormat::SignedInt: return QStringLiteral("signed");
    case QAudioFormat::UnSignedInt: return QStringLiteral("unsigned");
    case QAudioFormat::Float: return QStringLiteral("float");
    default: return QStringLiteral("unknown");
    }
}

QString formatText(const QAudioFormat &f)
{
    return QStringLiteral("%1 Hz, %2 channels, %3 %4-bit")
        .arg(f.sampleRate())
        .arg(f.channelCount())
        .arg(sampleTypeName(f.sampleType()))
        .arg(f.sampleSize());
}

const char *kindName(int kind)
{
    switch (kind) {
    case TrackInfo::Video: return "video";
    case TrackInfo::Audio: return "audio";
    case TrackInfo::Subtitle: return "subtitle";
    default: return "other";
    }
}

int tracks(const QString &path)
{
    FFMpegWrapper wrapper;
    QString error;
    if (!wrapper.openInput(path, error))
        return fail(error);
    const QVector<TrackInfo> list = wrapper.tracks();
    for (int i = 0; i < list.size(); ++i) {
        const TrackInfo &t = list[i];
        QJsonObject o;
        o["track"] = i;
        o["kind"] = kindName(t.kind);
        o["streamIndex"] = t.streamIndex;
        o["codec"] = QString::fromUtf8(avcodec_get_name(t.codecParameters->codec_id));
        o["codecName"] = t.codecName;
        o["bitRate"] = double(t.bitRate);
        o["disposition"] = t.disposition;
        o["attachedPicture"] = t.isAttachedPicture();
        if (t.kind == TrackInfo::Audio) {
            o["rate"] = t.format.sampleRate();
            o["channels"] = t.format.channelCount();
            const char *name = av_get_sample_fmt_name(AVSampleFormat(t.codecParameters->format));
            o["sampleFormat"] = name ? QString::fromUtf8(name) : QString();
            o["sampleType"] = sampleTypeName(t.format.sampleType());
            o["sampleSize"] = t.format.sampleSize();
        }
        if (t.kind == TrackInfo::Video) {
            o["width"] = t.width;
            o["height"] = t.height;
            o["frameRate"] = t.frameRate;
            o["aspect"] = QStringLiteral("%1:%2").arg(t.aspectNum).arg(t.aspectDen);
        }
        if (t.kind == TrackInfo::Audio || t.kind == TrackInfo::Subtitle)
            o["language"] = t.language;
        QJsonObject tags;
        for (const auto &kv : t.metadata)
            tags[kv.first] = kv.second;
        o["metadata"] = tags;
        std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}

int decode(const QString &path, int track, double seekSeconds)
{
    FilterVideoSourceFile source;
    const int rc = source.open(path, true, false);
    if (rc != 1)
        return fail(rc == -2 ? QStringLiteral("The selected video file doesn't contain audio tracks.") : source.lastError());
    if (track >= 0 && track != source.audioTrackIndex()) {
        QString error;
        if (!source.selectAudioTrack(track, error))
            return fail(error);
    }
    const QAudioFormat f = source.format();
    QTextStream(stderr) << formatText(f) << '\n';
    if (seekSeconds > 0) {
        source.beginSeek();
        source.seek(seekSeconds);
        source.endSeek(int64_t(seekSeconds * f.sampleRate()));
    }
    source.start();
    // The processor's block: 256 frames.
    std::vector<char> buffer(size_t(256 * f.bytesPerFrame()));
    for (;;) {
        uint32_t bytes = 0;
        bool isAudio = false, end = false;
        int stream = -1;
        if (!source.pull(buffer.data(), uint32_t(buffer.size()), &bytes, &isAudio, &stream, &end))
            return fail(QStringLiteral("Failed to read the file."));
        if (isAudio && bytes > 0)
            std::fwrite(buffer.data(), 1, bytes, stdout);
        else if (!isAudio && bytes == sizeof(AVPacket *)) {
            AVPacket *packet = nullptr;
            std::memcpy(&packet, buffer.data(), sizeof packet);
            av_packet_free(&packet);
        }
        if (end)
            break;
    }
    source.stop();
    std::fflush(stdout);
    if (!source.lastError().isEmpty())
        return fail(source.lastError());
    return 0;
}

int frame(const QString &path, double seconds, const QString &out)
{
    FilterVideoSourceFile source;
    const int rc = source.open(path, false, true);
    if (rc != 1)
        return fail(source.lastError());
    if (source.videoTrackIndex() < 0)
        return fail(QStringLiteral("The file has no video track."));
    VideoPlayer player;
    source.setVideoPlayer(&player);
    std::mutex mutex;
    QImage first;
    QObject::connect(&player, &VideoPlayer::newFrame, &player, [&](const QImage &picture) {
        std::lock_guard<std::mutex> lock(mutex);
        if (first.isNull())
            first = picture;
    }, Qt::DirectConnection);
    // The order of a graph seek: outputs first, then the source.
    player.beginSeek();
    source.beginSeek();
    source.seek(seconds);
    player.resetFirstFrame();
    source.endSeek(0);
    player.endSeek(0);
    player.pause();
    source.pause();
    // The processor's part: take the queued packets off the source until its end.
    std::atomic<bool> ended{false};
    std::thread puller([&] {
        std::vector<char> buffer(4096);
        for (;;) {
            uint32_t bytes = 0;
            bool isAudio = false, end = false;
            int stream = -1;
            if (!source.pull(buffer.data(), uint32_t(buffer.size()), &bytes, &isAudio, &stream, &end)
                || source.isInterrupted())
                break;
            if (!isAudio && bytes == sizeof(AVPacket *)) {
                AVPacket *packet = nullptr;
                std::memcpy(&packet, buffer.data(), sizeof packet);
                av_packet_free(&packet);
            }
            if (end)
                break;
        }
        ended = true;
    });
    QElapsedTimer timer;
    timer.start();
    QImage picture;
    while (timer.elapsed() < 60000) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            picture = first;
        }
        // The last picture may still be on its way to the player when the pull ends.
        if (!picture.isNull() || (ended && player.queuedFrames() == 0 && timer.elapsed() > 500))
            break;
        QThread::msleep(10);
    }
    player.beginSeek();
    source.beginSeek();
    puller.join();
    source.stop();
    player.stop();
    if (picture.isNull())
        return fail(QStringLiteral("No picture at %1 s.").arg(seconds));
    if (!picture.save(out, "PNG"))
        return fail(QStringLiteral("Could not write %1").arg(out));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The engine's debug lines (every tag it reads) would bury the error text.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QStringList args = app.arguments();
    const QString usage = QStringLiteral(
        "usage: mirelune-probe tracks FILE | decode FILE [--track N] [--seek SECONDS] | "
        "frame FILE SECONDS out.png");
    if (args.size() < 3)
        return fail(usage);
    const QString command = args[1];
    const QString path = args[2];
    if (command == QLatin1String("tracks") && args.size() == 3)
        return tracks(path);
    if (command == QLatin1String("decode")) {
        int track = -1;
        double seek = 0.0;
        for (int i = 3; i < args.size(); ++i) {
            bool ok = false;
            if (args[i] == QLatin1String("--track") && i + 1 < args.size())
                track = args[++i].toInt(&ok);
            else if (args[i] == QLatin1String("--seek") && i + 1 < args.size())
                seek = args[++i].toDouble(&ok);
            if (!ok)
                return fail(usage);
        }
        return decode(path, track, seek);
    }
    if (command == QLatin1String("frame") && args.size() == 5) {
        bool ok = false;
        const double seconds = args[3].toDouble(&ok);
        if (!ok)
            return fail(usage);
        return frame(path, seconds, args[4]);
    }
    return fail(usage);
}
