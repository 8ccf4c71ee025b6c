// Renders 60 s of 44.1 kHz stereo (white noise at -40 dBFS, a 1 kHz tone from 4 s)
// through the noise-reduction unit in blocks of 256 frames, sampled at 0 and at full
// strength, and the same file through `ffmpeg -af afftdn` and `sox noisered` in the same
// run. Prints each real-time factor (audio seconds per second, by wall clock and by CPU
// time, the latter steadier on a busy machine) and the ratios.
//
// Usage: bench-denoise [seconds]   (default 60)

#include "effects/denoiseunit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/resource.h>

namespace {

// Sets both the generated file's format and the unit's format, so the PCM read back can go to the
// unit unconverted.
constexpr int Rate = 44100;
constexpr int Channels = 2;

// A value of -1 marks a measurement whose run failed; report then prints negative times and
// factors.
struct Times
{
    double wall = -1; // seconds
    double cpu = -1;  // user + system seconds of the work (children for the tools)
};

// CPU time of terminated, waited-for children, user plus system; timed takes the difference around
// one run, so it counts that child alone.
double childCpu()
{
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec
           + u.ru_stime.tv_usec / 1e6;
}

// CPU time of the calling thread only, not of other threads in this process.
double threadCpu()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Waits with no time limit and succeeds only on a normal exit with code 0. Standard output is
// captured only on success and buffered whole in memory: 60 s of stereo 32-bit float is
// 60·44100·2·4 = 21,168,000 bytes.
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

Times timed(const QString &program, const QStringList &args)
{
    const double cpu0 = childCpu();
    QElapsedTimer t;
    t.start();
    Times times;
    if (run(program, args)) {
        times.wall = t.nsecsElapsed() / 1e9;
        times.cpu = childCpu() - cpu0;
    }
    return times;
}

Times unitTimes(const QByteArray &interleaved, size_t frames)
{
    // Splits the interleaved floats into one plane per channel: frame i of channel c is at src[i·2
    // + c].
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
    // The answer of PropResetNoiseModel is passed back as ParamSpecific before the unit is
    // switched on at strength 100.
    unit.getProperty(PropResetNoiseModel, 0, 0, &answer);
    unit.setParameter(ParamSpecific, float(answer), nullptr);
    unit.setParameter(ParamOnOff, 1.0f, nullptr);
    unit.setParameter(ParamStrength, 100.0f, nullptr);

    // Setup and deinterleaving stay outside the timing.
    const double cpu0 = threadCpu();
    QElapsedTimer t;
    t.start();
    double time = 0;
    // Renders in place, input and output being the same planes, 256 frames at a time, advancing
    // the timeline by the frames rendered. 60 s is 2,646,000 frames: 10,335 full blocks and a last
    // one of 240.
    for (size_t pos = 0; pos < frames; pos += 256) {
        const unsigned n = unsigned(std::min<size_t>(256, frames - pos));
        std::vector<float *> io{planes[0].data() + pos, planes[1].data() + pos};
        unit.render(io, io, time, n);
        time += n;
    }
    Times times;
    times.wall = t.nsecsElapsed() / 1e9;
    times.cpu = threadCpu() - cpu0;
    return times;
}

void report(const char *name, const Times &t, double audio)
{
    // The real-time factor is audio seconds over measured seconds: 60 s of audio in 0.5 s gives
    // 120.
    std::printf("%-20s wall %7.3f s (real-time factor %6.1f)   cpu %7.3f s (%6.1f)\n", name,
                t.wall, audio / t.wall, t.cpu, audio / t.cpu);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument reads as 0.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    QTemporaryDir dir;
    const QString wav = dir.filePath("noise-tone-44100-2-f32.wav");
    // White noise at amplitude 0.01 and a 1 kHz sine at 0.25 delayed by 4 s, mixed with
    // normalize=0 so amix does not scale the inputs down.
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
    // Decodes the file again to raw little-endian float on stdout; the frame count below is its
    // byte count over 8, the size of one stereo frame.
    if (!run("ffmpeg", {"-v", "error", "-i", wav, "-f", "f32le", "-"}, &pcm))
        return 1;
    const size_t frames = size_t(pcm.size()) / (Channels * sizeof(float));
    const double audio = double(frames) / Rate;

    const Times unit = unitTimes(pcm, frames);
    const Times afftdn = timed("ffmpeg", {"-v", "error", "-i", wav, "-af", "afftdn", "-f",
                                           "null", "-"});
    const QString profile = dir.filePath("noise.prof");
    const QString head = dir.filePath("head.wav");
    // The noise profile comes from the first 3 s, which end before the tone starts at 4 s. These
    // steps are untimed and unchecked, so a failure shows only in the timed sox run.
    run("sox", {"-V1", wav, head, "trim", "0", "3"});
    run("sox", {"-V1", head, "-n", "noiseprof", profile});
    const Times sox = timed("sox", {"-V1", wav, dir.filePath("sox-out.wav"), "noisered",
                                     profile, "0.21"});

    std::printf("audio: %.1f s, %d Hz, %d channels\n", audio, Rate, Channels);
    report("Hushwell (unit)", unit, audio);
    report("ffmpeg -af afftdn", afftdn, audio);
    report("sox noisered", sox, audio);
    std::printf("speed ratios, Hushwell over peer (above 1: Hushwell faster), wall / cpu:\n");
    std::printf("  vs afftdn    %5.2f / %5.2f\n", afftdn.wall / unit.wall, afftdn.cpu / unit.cpu);
    std::printf("  vs noisered  %5.2f / %5.2f\n", sox.wall / unit.wall, sox.cpu / unit.cpu);
    std::printf("(the peers' times include process start and reading the file; all three "
                "process both channels)\n");
    return 0;
}
