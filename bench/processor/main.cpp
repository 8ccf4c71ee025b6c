// The processor's export and its idle cost, side by side with the ffmpeg command line in
// one run (best of two runs each, wall time; ratio = ours / ffmpeg, target <= 1.3):
//   bench-processor [FOLDER] [ROW...]     rows: mp4 unit wav idle (default: all four)
// - a 10-minute 1080p H.264 + AAC MP4 exported with no effect on, against
//   ffmpeg -i in.mp4 -map 0 -c copy -c:a aac -b:a 128k out.mp4;
// - the same with one pass-through unit added and on, which adds an effect node's thread
//   and its waits to every block's path;
// - a 60-minute WAV against ffmpeg -i in.wav -c:a pcm_s16le out.wav;
// - the CPU time of three paused processors (preview, waveform, video) on the MP4 over
//   10 s, in percent of one core (target under 2 %).
// The export is timed as the application runs it: the preview graph is built first (at
// import; its time is printed apart), then stop, seek to 0, writer, no playback, play,
// until the end of the stream. Needs a sound server for the preview graph's player.

#include "bench/common/runffmpeg.h"
#include "engine/audioprocessor.h"
#include "engine/filteraudiounit.h"
#include "effects/aubase.h"
#include "effects/passthroughunit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

namespace {

QTextStream out(stdout);

QString makeFile(const QString &dir, const QString &name, const QStringList &args)
{
    const QString path = dir + QLatin1Char('/') + name;
    if (QFile::exists(path))
        return path;
    out << "making " << path << " ..." << Qt::endl;
    const QString tmp = dir + QStringLiteral("/tmp-") + name;
    if (!runFfmpeg(args + QStringList{tmp}) || !QFile::rename(tmp, path))
        return {};
    return path;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool wait(AudioProcessor &p, int timeoutMs)
{
    QEventLoop loop;
    bool ended = false;
    QObject::connect(&p, &AudioProcessor::endOfStream, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QObject::connect(&p, &AudioProcessor::error, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return ended;
}

// Milliseconds of the export of `in` to `out` (-1 on failure); *buildMs gets the graph's
// build time.
qint64 exportOnce(const QString &in, const QString &out, bool passThroughOn, qint64 *buildMs)
{
    QElapsedTimer t;
    t.start();
    AudioProcessor p;
    if (!p.openSource(in, true, false) || !p.buildGraph(true, false, false, true)) {
        ::out << "open failed: " << p.lastError() << Qt::endl;
        return -1;
    }
    if (passThroughOn) {
        // A unit returning its input: what is measured is the node on the path, not a unit's work.
        auto *node = new FilterAudioUnit(new PassThroughUnit(QStringLiteral("PassThrough")));
        node->setFormat(p.format());
        node->audioUnit()->setParameter(ParamOnOff, 1.0f, nullptr);
        p.addUnit(node);
    }
    *buildMs = t.restart();
    p.stop();
    p.seek(0.0);
    p.setTarget(out);
    p.setPlaybackEnabled(false);
    if (!p.play() || !wait(p, 3600 * 1000)) {
        ::out << "export failed: " << p.lastError() << Qt::endl;
        return -1;
    }
    const qint64 ms = t.elapsed();
    p.stopAll();
    p.removeTarget();
    return ms;
}

bool compare(const QString &label, const QString &in, const QString &outPath, bool passThroughOn,
             const QStringList &peer)
{
    qint64 ours = -1, theirs = -1, build = 0;
    for (int run = 0; run < 2; ++run) {
        const qint64 a = exportOnce(in, outPath, passThroughOn, &build);
        qint64 b = -1;
        if (a < 0 || !runFfmpeg(peer, &b))
            return false;
        ours = ours < 0 ? a : qMin(ours, a);
        theirs = theirs < 0 ? b : qMin(theirs, b);
    }
    QFile::remove(outPath);
    out << label << ": export " << ours << " ms (graph built in " << build << " ms before), ffmpeg "
        << theirs << " ms, ratio " << QString::number(double(ours) / double(theirs), 'f', 2) << Qt::endl;
    return true;
}

bool idleCpu(const QString &mp4)
{
    AudioProcessor preview, waveform, video;
    if (!preview.openSource(mp4, true, false) || !preview.buildGraph(true, false, false, true)
        || !waveform.openSource(mp4, true, false) || !waveform.buildGraph(false, true, false, false)
        || !video.openSource(mp4, false, true) || !video.buildGraph(false, false, false, false)) {
        out << "open failed" << Qt::endl;
        return false;
    }
    // As after an import: every processor paused, the chain filling its buffers.
    if (!preview.pause() || !waveform.pause() || !video.pause())
        return false;
    QEventLoop settle;
    QTimer::singleShot(3000, &settle, &QEventLoop::quit);
    settle.exec();
    const double before = cpuSeconds();
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const double percent = 100.0 * (cpuSeconds() - before) / (t.elapsed() / 1000.0);
    out << "three paused processors: " << QString::number(percent, 'f', 2) << " % of one core" << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QDir::tempPath() + QStringLiteral("/mirelune-bench-media");
    QStringList rows;
    for (int i = 2; i < argc; ++i)
        rows << QString::fromLocal8Bit(argv[i]);
    auto wanted = [&rows](const char *row) { return rows.isEmpty() || rows.contains(QLatin1String(row)); };
    QDir().mkpath(dir);
    const QString mp4 = makeFile(
        dir, QStringLiteral("testsrc-1080p25-h264-aac-600s.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=600", "-f", "lavfi", "-i",
         "aevalsrc=exprs='0.3*sin(2*PI*440*t)|0.2*sin(2*PI*550*t)':s=48000:d=600", "-c:v", "libx264",
         "-preset", "ultrafast", "-crf", "28", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k"});
    const QString wav = makeFile(dir, QStringLiteral("tone-48000-2-s16-3600s.wav"),
                                 {"-f", "lavfi", "-i",
                                  "aevalsrc=exprs='0.3*sin(2*PI*440*t)|0.2*sin(2*PI*550*t)':s=48000:d=3600",
                                  "-c:a", "pcm_s16le"});
    if (mp4.isEmpty() || wav.isEmpty())
        return 1;
    const QString outMp4 = dir + QStringLiteral("/out.mp4");
    const QString outWav = dir + QStringLiteral("/out.wav");
    const QStringList mp4Peer{"-i", mp4, "-map", "0", "-c", "copy", "-c:a", "aac", "-b:a", "128k", outMp4};
    if ((wanted("mp4") && !compare(QStringLiteral("10 min 1080p MP4, no effect on"), mp4, outMp4, false, mp4Peer))
        || (wanted("unit") && !compare(QStringLiteral("10 min 1080p MP4, one pass-through unit on"), mp4, outMp4, true,
                                       mp4Peer))
        || (wanted("wav") && !compare(QStringLiteral("60 min WAV"), wav, outWav, false,
                                      {"-i", wav, "-c:a", "pcm_s16le", outWav}))
        || (wanted("idle") && !idleCpu(mp4)))
        return 1;
    return 0;
}
