// Full-view waveform peaks of a whole file against the ffmpeg command line, in one run.
//   bench-peaks [FOLDER]
// Makes a 1-hour 48 kHz stereo AAC (M4A) and a 1-hour WAV in FOLDER (default: a cache
// folder under the temporary directory) once, then for each file times
//   - mirelune-probe peaks F 0 0 1920: a waveform processor and WaveformData until every
//     peak of the whole-file view at 1920 bins is computed (process start included), and
//   - ffmpeg -i F -ac 1 -f f32le -y /dev/null
// best of two runs each, and prints the ratio (ours / ffmpeg; the target is <= 1.5) and
// the probe's peak resident memory per frame (target well under 12 bytes).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

namespace {

QTextStream out(stdout);

bool run(const QString &program, const QStringList &args, qint64 *ms, QByteArray *err = nullptr)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit
        || p.exitCode() != 0) {
        out << program << " failed: " << args.join(' ') << "\n" << p.readAllStandardError() << Qt::endl;
        return false;
    }
    if (ms)
        *ms = t.elapsed();
    p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    return true;
}

QString makeFile(const QString &dir, const QString &name, const QStringList &codec)
{
    const QString path = dir + QLatin1Char('/') + name;
    if (QFile::exists(path))
        return path;
    out << "making " << path << " ..." << Qt::endl;
    const QString tmp = dir + QStringLiteral("/tmp-") + name;
    QStringList args{"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                     "aevalsrc=exprs='0.3*sin(2*PI*440*t)+0.1*sin(2*PI*3000*t)|0.2*sin(2*PI*550*t)':s=48000:d=3600"};
    args << codec << tmp;
    if (!run(QStringLiteral("ffmpeg"), args, nullptr) || !QFile::rename(tmp, path))
        return {};
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QDir::tempPath() + QStringLiteral("/mirelune-bench-peaks");
    QDir().mkpath(dir);
    const QString probe = app.applicationDirPath() + QStringLiteral("/../../tools/mirelune-probe/mirelune-probe");
    const QStringList files{makeFile(dir, QStringLiteral("tones-48000-2-aac-1h.m4a"), {"-c:a", "aac", "-b:a", "160k"}),
                            makeFile(dir, QStringLiteral("tones-48000-2-s16-1h.wav"), {"-c:a", "pcm_s16le"})};
    const double frames = 3600.0 * 48000.0;
    for (const QString &f : files) {
        if (f.isEmpty())
            return 1;
        qint64 best = -1, bestFfmpeg = -1, residentKb = 0;
        for (int i = 0; i < 2; ++i) {
            qint64 ms = 0;
            QByteArray err;
            if (!run(probe, {"peaks", f, "0", "0", "1920"}, &ms, &err))
                return 1;
            best = best < 0 ? ms : std::min(best, ms);
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("peak resident (\\d+) kB"))
                                                  .match(QString::fromUtf8(err));
            if (m.hasMatch())
                residentKb = std::max(residentKb, m.captured(1).toLongLong());
            if (!run(QStringLiteral("ffmpeg"), {"-v", "error", "-nostdin", "-i", f, "-ac", "1", "-f", "f32le", "-y",
                                                "/dev/null"},
                     &ms))
                return 1;
            bestFfmpeg = bestFfmpeg < 0 ? ms : std::min(bestFfmpeg, ms);
        }
        out << QFileInfo(f).fileName() << ": peaks " << best << " ms, ffmpeg downmix " << bestFfmpeg
            << " ms, ratio " << QString::number(double(best) / double(bestFfmpeg), 'f', 2)
            << " (target <= 1.5); peak resident " << residentKb / 1024 << " MiB = "
            << QString::number(residentKb * 1024.0 / frames, 'f', 2) << " bytes/frame (target well under 12)"
            << Qt::endl;
    }
    return 0;
}
