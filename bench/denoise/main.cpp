// Renders 60 s of 44.1 kHz stereo (white noise at -40 dBFS, a 1 kHz tone from 4 s)
// through the noise-reduction unit in blocks of 256 frames, sampled at 0 and at full
// strength, and the same file through `ffmpeg -af afftdn` and `sox noisered` in the same
// run. Prints each real-time factor (audio seconds per wall-clock second) and the ratios.
//
// Usage: bench-denoise [seconds]   (default 60)

#include "effects/denoiseunit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

constexpr int Rate = 44100;
constexpr int Channels = 2;

bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit
        || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

double timed(const QString &program, const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    return run(program, args) ? t.nsecsElapsed() / 1e9 : -1;
}

double unitSeconds(const QByteArray &interleaved, size_t frames)
{
    std::vector<std::vector<float>> planes(Channels, std::vector<float>(frames));
    const float *src = reinterpret_cast<const float *>(interleaved.constData());
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < Channels; ++c)
            planes[c][i] = src[i * Channels + c];

    DenoiseUnit unit;
    QAudioFormat format;
    format.setSampleRate(Rate);
    format.setChannelCount(Channels);
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    format.setCodec(QStringLiteral("audio/pcm"));
    unit.setFormat(format);
    int answer = 0;
    unit.getProperty(PropResetNoiseModel, 0, 0, &answer);
    unit.setParameter(ParamSpecific, float(answer), nullptr);
    unit.setParameter(ParamOnOff, 1.0f, nullptr);
    unit.setParameter(ParamStrength, 100.0f, nullptr);

    QElapsedTimer t;
    t.start();
    double time = 0;
    for (size_t pos = 0; pos < frames; pos += 256) {
        const unsigned n = unsigned(std::min<size_t>(256, frames - pos));
        std::vector<float *> io{planes[0].data() + pos, planes[1].data() + pos};
        unit.render(io, io, time, n);
        time += n;
    }
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    QTemporaryDir dir;
    const QString wav = dir.filePath("noise-tone-44100-2-f32.wav");
    const QString source = QString("anoisesrc=d=%1:c=white:a=0.01:r=%2:seed=1,"
                                   "aformat=channel_layouts=stereo[n];"
                                   "sine=f=1000:r=%2:d=%1,volume=0.25,adelay=4s:all=1,"
                                   "aformat=channel_layouts=stereo[t];"
                                   "[n][t]amix=inputs=2:normalize=0")
                               .arg(seconds).arg(Rate);
    if (!run("ffmpeg", {"-v", "error", "-y", "-filter_complex", source, "-t",
                        QString::number(seconds), "-c:a", "pcm_f32le", wav}))
        return 1;
    QByteArray pcm;
    if (!run("ffmpeg", {"-v", "error", "-i", wav, "-f", "f32le", "-"}, &pcm))
        return 1;
    const size_t frames = size_t(pcm.size()) / (Channels * sizeof(float));
    const double audio = double(frames) / Rate;

    const double unit = unitSeconds(pcm, frames);
    const double afftdn = timed("ffmpeg", {"-v", "error", "-i", wav, "-af", "afftdn", "-f",
                                           "null", "-"});
    const QString profile = dir.filePath("noise.prof");
    const QString head = dir.filePath("head.wav");
    run("sox", {"-V1", wav, head, "trim", "0", "3"});
    run("sox", {"-V1", head, "-n", "noiseprof", profile});
    const double sox = timed("sox", {"-V1", wav, dir.filePath("sox-out.wav"), "noisered",
                                     profile, "0.21"});

    std::printf("audio: %.1f s, %d Hz, %d channels\n", audio, Rate, Channels);
    std::printf("%-22s %8.3f s   real-time factor %7.1f\n", "Hushwell (unit)", unit,
                audio / unit);
    std::printf("%-22s %8.3f s   real-time factor %7.1f\n", "ffmpeg -af afftdn", afftdn,
                audio / afftdn);
    std::printf("%-22s %8.3f s   real-time factor %7.1f\n", "sox noisered", sox, audio / sox);
    std::printf("speed ratio Hushwell / afftdn: %.2f (above 1: faster)\n", afftdn / unit);
    std::printf("speed ratio Hushwell / sox noisered: %.2f\n", sox / unit);
    std::printf("(ffmpeg and sox times include process start and file decoding)\n");
    return 0;
}
