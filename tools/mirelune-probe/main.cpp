// mirelune-probe: drives the engine's media reader from the command line for tests.
//   mirelune-probe tracks FILE
//   mirelune-probe decode FILE [--track N] [--seek SECONDS] > out.raw
//   mirelune-probe frame FILE SECONDS out.png
//   mirelune-probe export IN OUT [--track N] [--on NAME[=STRENGTH]]... [--gain DB] [--models DIR]
//   mirelune-probe play IN [--seek SECONDS] [--seconds N]
//   mirelune-probe peaks FILE START LEN BINS [START LEN BINS]...   (peaks.cpp)
// Exit status 0 on success, 1 with the error text on standard error otherwise.
// `export` runs the preview graph with playback off and a writer, as the application's
// export does, and succeeds only when the export really did; `play` plays on the default
// device and logs position and state every 100 ms to standard output.

#include "engine/audioprocessor.h"
#include "engine/filteraudiounit.h"
#include "engine/filtervideosourcefile.h"
#include "engine/videoplayer.h"
#include "effects/aubase.h"
#include "effects/modeldirectory.h"
#include "tools/mirelune-probe/peaks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTextStream>
#include <QTimer>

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

// Writes the text and a newline to standard error and returns 1, so each command can end with
// `return fail(...)` and the process exits with status 1.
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

// Builds a one-line description of the format, for example a 48000 Hz stereo 32-bit float format
// gives "48000 Hz, 2 channels, float 32-bit".
QString formatText(const QAudioFormat &f)
{
    return QStringLiteral("%1 Hz, %2 channels, %3 %4-bit")
        .arg(f.sampleRate())
        .arg(f.channelCount())
        .arg(sampleTypeName(f.sampleType()))
        .arg(f.sampleSize());
}

// Any kind other than the three named ones is printed as "other".
const char *kindName(int kind)
{
    switch (kind) {
    case TrackInfo::Video: return "video";
    case TrackInfo::Audio: return "audio";
    case TrackInfo::Subtitle: return "subtitle";
    default: return "other";
    }
}

// Opens the file with the wrapper alone, without a source or graph, and prints one JSON object per
// track. "track" is the position in the wrapper's list, while "streamIndex" is the container's own
// number, and the two can differ.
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
        // "codec" is libavcodec's name for the stream's codec id, printed beside the wrapper's own
        // codecName field.
        o["codec"] = QString::fromUtf8(avcodec_get_name(t.codecParameters->codec_id));
        o["codecName"] = t.codecName;
        o["bitRate"] = double(t.bitRate);
        o["disposition"] = t.disposition;
        o["attachedPicture"] = t.isAttachedPicture();
        if (t.kind == TrackInfo::Audio) {
            o["rate"] = t.format.sampleRate();
            o["channels"] = t.format.channelCount();
            // For audio the codec parameters' format holds an AVSampleFormat;
            // av_get_sample_fmt_name returns null for a value it does not know, and the field is
            // then an empty string.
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
        // Only audio and subtitle tracks get a "language" field; video and other tracks have none.
        if (t.kind == TrackInfo::Audio || t.kind == TrackInfo::Subtitle)
            o["language"] = t.language;
        QJsonObject tags;
        for (const auto &kv : t.metadata)
            tags[kv.first] = kv.second;
        o["metadata"] = tags;
        // Compact output is written without a newline, so one is added here and each track takes
        // exactly one line.
        std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}

// Opens the file for audio only and writes the decoded bytes, in the source's own format, to
// standard output, with that format described on standard error.
int decode(const QString &path, int track, double seekSeconds)
{
    FilterVideoSourceFile source;
    // Only 1 counts as opened. -2 gets its own message; any other code reports the source's last
    // error.
    const int rc = source.open(path, true, false);
    if (rc != 1)
        return fail(rc == -2 ? QStringLiteral("The selected video file doesn't contain audio tracks.") : source.lastError());
    // The default -1, or the index the source already chose, leaves the track as it is; a switch
    // happens only for a different index.
    if (track >= 0 && track != source.audioTrackIndex()) {
        QString error;
        if (!source.selectAudioTrack(track, error))
            return fail(error);
    }
    const QAudioFormat f = source.format();
    QTextStream(stderr) << formatText(f) << '\n';
    // Only a positive seek is made; 0 or a negative value starts at the beginning. endSeek gets
    // the position in frames, for example 2.5 s at 48000 Hz gives 120000.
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
        // The end flag can arrive together with the last bytes, so those bytes are written before
        // the loop stops.
        if (end)
            break;
    }
    source.stop();
    std::fflush(stdout);
    // Reaching the end does not by itself mean success. The error is checked after stopping, so a
    // read that ended early still exits with 1 even though some bytes were already written.
    if (!source.lastError().isEmpty())
        return fail(source.lastError());
    return 0;
}

// Opens the file for video only, feeds a VideoPlayer from the source and runs a puller thread in
// the processor's place. The first picture the player hands out is saved as a PNG.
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
    // No event loop runs in this command, so the slot must run directly in the emitting thread.
    // The mutex guards `first` against the main thread's polling, and only the first picture is
    // kept.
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
    // The puller stops on a failed pull, an interrupted source or the end. In every case it sets
    // `ended`, which lets the wait below give up when no picture came.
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
    // The wait gives up after 60 s at most. It polls every 10 ms, because no event loop is running
    // to deliver anything.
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
    // Both again enter a seek, outputs first as above, before the join. The puller leaves only on
    // a failed pull, an interrupted source or the end, so the join waits for one of these.
    player.beginSeek();
    source.beginSeek();
    puller.join();
    source.stop();
    player.stop();
    // A null picture here means the 60 s passed, or the pull ended with no frame delivered.
    if (picture.isNull())
        return fail(QStringLiteral("No picture at %1 s.").arg(seconds));
    if (!picture.save(out, "PNG"))
        return fail(QStringLiteral("Could not write %1").arg(out));
    return 0;
}

// The defaults keep the source's chosen track, turn no unit on and leave the gain at 0 dB. `on`
// keeps the order of the --on options.
struct ExportOptions
{
    int track = -1;
    QList<QPair<QString, double>> on; // unit name, strength (negative: the unit's default)
    double gainDb = 0.0;
};

// Opens the input for audio, picks the track, builds the graph, turns on the named units and sets
// the gain. It then runs the export under the application's event loop until endOfStream or error
// ends it.
int exportFile(const QString &in, const QString &out, const ExportOptions &options)
{
    AudioProcessor processor;
    if (!processor.openSource(in, true, false))
        return fail(processor.lastError());
    if (options.track >= 0 && options.track != processor.audioTrackIndex()
        && !processor.selectAudioTrack(options.track))
        return fail(processor.lastError());
    if (!processor.buildGraph(true, false, false, true))
        return fail(processor.lastError());
    // Each name is looked up among the graph's units. With duplicate names the last match wins,
    // because the search does not stop early. An unknown name fails before anything is written,
    // and the strength is set before the unit is switched on.
    for (const auto &unit : options.on) {
        FilterAudioUnit *node = nullptr;
        for (FilterAudioUnit *n : processor.units())
            if (n->audioUnit() && n->audioUnit()->name() == unit.first)
                node = n;
        if (!node)
            return fail(QStringLiteral("No unit named %1.").arg(unit.first));
        if (unit.second >= 0)
            node->audioUnit()->setParameter(ParamStrength, float(unit.second), nullptr);
        node->audioUnit()->setParameter(ParamOnOff, 1.0f, nullptr);
    }
    processor.setOutputGain(options.gainDb);
    // The application's export: stop, back to the start, attach the writer, no playback.
    processor.stop();
    processor.seek(0.0);
    if (!processor.setTarget(out))
        return fail(processor.lastError());
    processor.setPlaybackEnabled(false);
    // `code` stays -1 if the loop exits in any other way, and that counts as a failure below.
    int code = -1;
    QObject::connect(&processor, &AudioProcessor::endOfStream, &processor, [&] {
        code = 0;
        QCoreApplication::exit(0);
    });
    QObject::connect(&processor, &AudioProcessor::error, &processor, [&] {
        code = 1;
        QCoreApplication::exit(1);
    });
    if (!processor.play())
        return fail(processor.lastError());
    QCoreApplication::exec();
    // Stops everything and detaches the writer before judging the result. Success needs the
    // end-of-stream signal, no export failure and a saved export together.
    processor.stopAll();
    processor.removeTarget();
    if (code != 0 || processor.exportFailed() || !processor.exportSaved()) {
        const QString text = processor.lastError();
        const QString detail = processor.exportDetail();
        // The detail goes on a second line only when it is non-empty and differs from the main
        // error text.
        return fail(detail.isEmpty() || detail == text ? text : text + QLatin1Char('\n') + detail);
    }
    return 0;
}

// Every state other than Playing or Paused is printed as "stopped".
const char *stateName(int state)
{
    switch (state) {
    case AudioProcessor::Playing: return "playing";
    case AudioProcessor::Paused: return "paused";
    default: return "stopped";
    }
}

// Each 100 ms tick logs a line made of the elapsed wall time in seconds, the state, the frame
// position and the value currentPosition writes to `at`. Playing ends at the end of the stream or
// after --seconds; 0 means no limit.
int play(const QString &path, double seekSeconds, double seconds)
{
    AudioProcessor processor;
    if (!processor.openSource(path, true, false) || !processor.buildGraph(true, false, false, true))
        return fail(processor.lastError());
    // As after an import: paused first, so that the chain fills before the sound starts.
    if (!processor.pause())
        return fail(processor.lastError());
    if (seekSeconds > 0)
        processor.seek(seekSeconds);
    if (!processor.play())
        return fail(processor.lastError());
    QElapsedTimer clock;
    clock.start();
    QTimer log;
    QObject::connect(&log, &QTimer::timeout, &processor, [&] {
        double at = 0.0;
        const qint64 frames = processor.currentPosition(&at);
        QTextStream(stdout) << QString::number(clock.elapsed() / 1000.0, 'f', 3) << ' '
                            << stateName(processor.state()) << ' ' << frames << ' '
                            << QString::number(at, 'f', 3) << '\n';
        // For example, --seconds 2.5 exits at the first tick with at least 2500 ms elapsed, which
        // is about the 25th tick.
        if (seconds > 0 && clock.elapsed() >= qint64(seconds * 1000))
            QCoreApplication::exit(0);
    });
    QObject::connect(&processor, &AudioProcessor::endOfStream, &processor,
                     [] { QCoreApplication::exit(0); });
    log.start(100);
    QCoreApplication::exec();
    processor.stop();
    // Returns 0 whatever happened during playback; only failures while setting up give 1.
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
        "frame FILE SECONDS out.png | export IN OUT [--track N] [--on NAME[=STRENGTH]]... "
        "[--gain DB] [--models DIR] | play IN [--seek SECONDS] [--seconds N] | "
        "peaks FILE START LEN BINS [START LEN BINS]...");
    // args[0] is the program itself, so every command needs at least a command word and a path.
    if (args.size() < 3)
        return fail(usage);
    const QString command = args[1];
    const QString path = args[2];
    // `tracks` takes no options; any extra argument falls through to the usage text.
    if (command == QLatin1String("tracks") && args.size() == 3)
        return tracks(path);
    if (command == QLatin1String("decode")) {
        int track = -1;
        double seek = 0.0;
        // `ok` stays false for an unknown option or a flag with no value after it, so both print
        // the usage. When an option repeats, the last one wins.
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
    // args[2] is IN and args[3] is OUT, and the options follow in flag/value pairs. `ok` starts
    // false when a flag is last with no value, and the `++i` at the end skips the value each flag
    // consumed.
    if (command == QLatin1String("export") && args.size() >= 4) {
        ExportOptions options;
        for (int i = 4; i < args.size(); ++i) {
            bool ok = i + 1 < args.size();
            const QString value = ok ? args[i + 1] : QString();
            if (args[i] == QLatin1String("--track")) {
                options.track = value.toInt(&ok);
            } else if (args[i] == QLatin1String("--gain")) {
                options.gainDb = value.toDouble(&ok);
            } else if (args[i] == QLatin1String("--models")) {
                // The model directory is set while parsing, before exportFile runs.
                ModelDirectory::set(value);
            } else if (args[i] == QLatin1String("--on")) {
                // Without '=', eq is -1 and left(-1) returns the whole string, so "--on unit"
                // gives ("unit", -1), and -1 keeps the unit's default strength. "--on unit=0.4"
                // gives ("unit", 0.4), and "--on unit=" fails to parse and prints the usage.
                const int eq = value.indexOf(QLatin1Char('='));
                double strength = -1.0;
                if (eq >= 0)
                    strength = value.mid(eq + 1).toDouble(&ok);
                options.on.append({value.left(eq), strength});
            } else {
                ok = false;
            }
            if (!ok)
                return fail(usage);
            ++i;
        }
        return exportFile(path, args[3], options);
    }
    if (command == QLatin1String("play")) {
        double seek = 0.0;
        double seconds = 0.0;
        for (int i = 3; i < args.size(); ++i) {
            bool ok = false;
            if (args[i] == QLatin1String("--seek") && i + 1 < args.size())
                seek = args[++i].toDouble(&ok);
            else if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
                seconds = args[++i].toDouble(&ok);
            if (!ok)
                return fail(usage);
        }
        return play(path, seek, seconds);
    }
    // Hands over everything from FILE onwards; peaksCommand checks those arguments itself.
    if (command == QLatin1String("peaks"))
        return peaksCommand(args.mid(2));
    // An unknown command, or a known one with the wrong number of arguments, ends here with exit
    // status 1.
    return fail(usage);
}
