// Decode throughput of the source node against the ffmpeg command line, in one run.
//   bench-source-decode [FOLDER]
// Makes a 1-hour AAC (M4A) and a 1-hour FLAC file in FOLDER (default: a cache folder
// under the temporary directory) once, then for each file times
//   - pulling all audio through FilterVideoSourceFile in 256-frame blocks (as the
//     processor does), and
//   - ffmpeg -i F -map 0:a -f f32le -y /dev/null
// best of three runs each, and prints the ratio (ours / ffmpeg; the target is <= 1.3).

#include "engine/filtervideosourcefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTextStream>

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

QTextStream out(stdout);

bool runFfmpeg(const QStringList &args, qint64 *ms = nullptr)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-nostdin"} + args);
    if (!p.waitForStarted() || !p.waitForFinished(-1) || p.exitCode() != 0) {
        out << "ffmpeg failed: " << args.join(' ') << "\n" << p.readAllStandardError() << Qt::endl;
        return false;
    }
    if (ms)
        *ms = t.elapsed();
    return true;
}

QString makeFile(const QString &dir, const QString &name, const QStringList &codec)
{
    const QString path = dir + QLatin1Char('/') + name;
    if (QFile::exists(path))
        return path;
    out << "making " << path << " ..." << Qt::endl;
    const QString tmp = dir + QStringLiteral("/tmp-") + name;
    QStringList args{"-y", "-f", "lavfi", "-i",
                     "aevalsrc=exprs='0.3*sin(2*PI*440*t)+0.1*sin(2*PI*3000*t)|0.2*sin(2*PI*550*t)':s=48000:d=3600"};
    args << codec << tmp;
    if (!runFfmpeg(args) || !QFile::rename(tmp, path))
        return {};
    return path;
}

// Milliseconds to pull the whole file through the source node; -1 on failure.
qint64 timeSource(const QString &path, qint64 *bytesOut)
{
    QElapsedTimer t;
    t.start();
    FilterVideoSourceFile source;
    if (source.open(path, true, false) != 1) {
        out << "open failed: " << source.lastError() << Qt::endl;
        return -1;
    }
    source.start();
    std::vector<char> buffer(size_t(256 * source.format().bytesPerFrame()));
    qint64 bytes = 0;
    for (;;) {
        uint32_t n = 0;
        bool isAudio = false, end = false;
        int stream = -1;
        if (!source.pull(buffer.data(), uint32_t(buffer.size()), &n, &isAudio, &stream, &end))
            return -1;
        if (isAudio)
            bytes += n;
        else if (n == sizeof(AVPacket *)) {
            AVPacket *packet = nullptr;
            std::memcpy(&packet, buffer.data(), sizeof packet);
            av_packet_free(&packet);
        }
        if (end)
            break;
    }
    source.stop();
    *bytesOut = bytes;
    return t.elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QDir::tempPath() + QStringLiteral("/mirelune-bench-media");
    QDir().mkpath(dir);
    const QList<QPair<QString, QStringList>> files{
        {QStringLiteral("tone-48000-2-3600s-aac.m4a"), {"-c:a", "aac", "-b:a", "160k"}},
        {QStringLiteral("tone-48000-2-3600s.flac"), {"-c:a", "flac"}},
    };
    for (const auto &f : files) {
        const QString path = makeFile(dir, f.first, f.second);
        if (path.isEmpty())
            return 1;
        qint64 ours = -1, theirs = -1, bytes = 0;
        for (int run = 0; run < 3; ++run) {
            const qint64 a = timeSource(path, &bytes);
            qint64 b = -1;
            if (a < 0 || !runFfmpeg({"-i", path, "-map", "0:a", "-f", "f32le", "-y", "/dev/null"}, &b))
                return 1;
            ours = ours < 0 ? a : qMin(ours, a);
            theirs = theirs < 0 ? b : qMin(theirs, b);
        }
        out << f.first << ": source node " << ours << " ms (" << bytes / (1 << 20) << " MiB PCM), ffmpeg "
            << theirs << " ms, ratio " << QString::number(double(ours) / double(theirs), 'f', 2)
            << Qt::endl;
    }
    return 0;
}
