// The leveller beside ffmpeg's two levelling filters, in one run:
//  1. speed: 60 s of 44.1 kHz stereo speech-like audio through the Gainsteady unit (in
//     blocks of 256 frames, as the effect node renders it, waiting for its threads as an
//     export does), through `ffmpeg -af dynaudnorm` and through `ffmpeg -af loudnorm`;
//     real-time factors (audio seconds per second of wall clock, and of CPU time, which
//     is steadier on a busy machine) and their ratios;
//  2. effect: the loudness range (LRA of `ffmpeg -af ebur128`) of speech whose thirds
//     peak at -22, -13 and -4 dBFS, before and after each of the three.
//
// Usage: bench-leveller [seconds]   (default 60)

#include "effects/gainsteady.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/resource.h>

namespace {

constexpr int Rate = 44100;
constexpr int Channels = 2;

struct Times
{
    double wall = -1; // seconds
    double cpu = -1;  // user + system seconds of the work, all its threads
};

double childCpu()
{
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec
           + u.ru_stime.tv_usec / 1e6;
}

// The unit's analysis and limiter threads count: the whole process.
double processCpu()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr,
         QByteArray *err = nullptr)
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
    if (err)
        *err = p.readAllStandardError();
    return true;
}

QStringList rawFormat()
{
    return {"-f", "f32le", "-ar", QString::number(Rate), "-ac", QString::number(Channels)};
}

// Loudness range in LU of a raw float file, after `filter` when one is given, and the
// wall time of that ffmpeg run.
double loudnessRange(const QString &raw, const QString &filter, double *seconds = nullptr)
{
    QStringList args{"-hide_banner", "-nostats"};
    args << rawFormat() << "-i" << raw << "-af"
         << (filter.isEmpty() ? QString("ebur128") : filter + ",ebur128") << "-f" << "null" << "-";
    QElapsedTimer t;
    t.start();
    QByteArray err;
    if (!run("ffmpeg", args, nullptr, &err))
        return -1;
    if (seconds)
        *seconds = t.nsecsElapsed() / 1e9;
    const QRegularExpression lra("LRA:\\s+([-0-9.]+) LU");
    double value = -1;
    for (auto it = lra.globalMatch(QString::fromUtf8(err)); it.hasNext();)
        value = it.next().captured(1).toDouble();
    return value;
}

Times timedFilter(const QString &raw, const QString &filter)
{
    QStringList args{"-v", "error"};
    args << rawFormat() << "-i" << raw << "-af" << filter << "-f" << "null" << "-";
    const double cpu0 = childCpu();
    QElapsedTimer t;
    t.start();
    Times times;
    if (run("ffmpeg", args)) {
        times.wall = t.nsecsElapsed() / 1e9;
        times.cpu = childCpu() - cpu0;
    }
    return times;
}

// Speech-like audio as raw interleaved float, from the generator script.
QByteArray speech(const QTemporaryDir &dir, const QString &name, double seconds, int seed,
                  const QString &levels)
{
    const QString wav = dir.filePath(name + ".wav");
    QStringList args{SPEECHLIKE_SCRIPT, wav, QString::number(seconds), "--rate",
                     QString::number(Rate), "--channels", QString::number(Channels), "--seed",
                     QString::number(seed)};
    if (!levels.isEmpty())
        args << "--levels=" + levels;
    QByteArray pcm;
    if (!run("/usr/bin/python3", args) || !run("ffmpeg", {"-v", "error", "-i", wav, "-f", "f32le", "-"}, &pcm))
        return {};
    return pcm;
}

// The unit's output for `interleaved`, aligned with it (the latency dropped, as the
// effect node does), and the times of the rendering.
QByteArray levelled(const QByteArray &interleaved, Times *times)
{
    const size_t frames = size_t(interleaved.size()) / (Channels * sizeof(float));
    Gainsteady unit;
    QAudioFormat format;
    format.setSampleRate(Rate);
    format.setChannelCount(Channels);
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    format.setCodec(QStringLiteral("audio/pcm"));
    unit.setFormat(format);
    unit.setParameter(ParamOnOff, 1.0f, nullptr);
    const size_t lead = size_t(unit.latency() * Rate + 0.5);

    const float *src = reinterpret_cast<const float *>(interleaved.constData());
    QByteArray result(interleaved.size(), Qt::Uninitialized);
    float *dst = reinterpret_cast<float *>(result.data());
    std::vector<std::vector<float>> in(Channels, std::vector<float>(256));
    std::vector<std::vector<float>> out(Channels, std::vector<float>(256));
    std::vector<float *> inputs, outputs;
    for (int c = 0; c < Channels; ++c) {
        inputs.push_back(in[c].data());
        outputs.push_back(out[c].data());
    }

    const double cpu0 = processCpu();
    QElapsedTimer t;
    t.start();
    double time = 0;
    for (size_t pos = 0; pos < frames + lead; pos += 256) {
        const unsigned n = unsigned(std::min<size_t>(256, frames + lead - pos));
        for (unsigned k = 0; k < n; ++k)
            for (int c = 0; c < Channels; ++c)
                in[c][k] = pos + k < frames ? src[(pos + k) * Channels + c] : 0.0f;
        unit.render(inputs, outputs, time, n);
        time += n;
        for (unsigned k = 0; k < n; ++k) {
            if (pos + k < lead)
                continue;
            for (int c = 0; c < Channels; ++c)
                dst[(pos + k - lead) * Channels + c] = out[c][k];
        }
    }
    times->wall = t.nsecsElapsed() / 1e9;
    times->cpu = processCpu() - cpu0;
    return result;
}

bool save(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    QTemporaryDir dir;

    const QByteArray talk = speech(dir, "speech", seconds, 11, {});
    const QByteArray steps = speech(dir, "levels", seconds, 12, "-22,-13,-4");
    if (talk.isEmpty() || steps.isEmpty())
        return 1;
    const QString talkRaw = dir.filePath("speech.f32");
    const QString stepsRaw = dir.filePath("levels.f32");
    save(talkRaw, talk);
    save(stepsRaw, steps);
    const double audio = double(talk.size()) / (Channels * sizeof(float)) / Rate;

    Times unit;
    levelled(talk, &unit);
    const Times dyn = timedFilter(talkRaw, "dynaudnorm");
    const Times loud = timedFilter(talkRaw, "loudnorm");

    std::printf("speed on %.1f s of %d Hz, %d-channel speech-like audio:\n", audio, Rate, Channels);
    auto speed = [&](const char *name, const Times &t) {
        std::printf("  %-22s wall %7.3f s (x%6.1f real time)   cpu %7.3f s (x%6.1f)\n", name,
                    t.wall, audio / t.wall, t.cpu, audio / t.cpu);
    };
    speed("Gainsteady (unit)", unit);
    speed("ffmpeg -af dynaudnorm", dyn);
    speed("ffmpeg -af loudnorm", loud);
    std::printf("  speed ratio Gainsteady / dynaudnorm: wall %.2f, cpu %.2f (above 1: faster)\n",
                dyn.wall / unit.wall, dyn.cpu / unit.cpu);
    std::printf("  speed ratio Gainsteady / loudnorm:   wall %.2f, cpu %.2f\n",
                loud.wall / unit.wall, loud.cpu / unit.cpu);
    std::printf("  (ffmpeg times include process start and reading the file)\n");

    Times ignored;
    const QString outRaw = dir.filePath("levels-gainsteady.f32");
    save(outRaw, levelled(steps, &ignored));
    const double before = loudnessRange(stepsRaw, {});
    const double ours = loudnessRange(outRaw, {});
    const double dynLra = loudnessRange(stepsRaw, "dynaudnorm");
    const double loudLra = loudnessRange(stepsRaw, "loudnorm");
    std::printf("\nloudness range of speech at -22 / -13 / -4 dBFS peak (thirds of %.0f s):\n", audio);
    std::printf("  %-20s LRA %5.1f LU\n", "input", before);
    auto line = [&](const char *name, double lra) {
        std::printf("  %-20s LRA %5.1f LU   reduced by %5.1f LU (%.0f %%)\n", name, lra,
                    before - lra, 100.0 * (before - lra) / before);
    };
    line("Gainsteady", ours);
    line("dynaudnorm", dynLra);
    line("loudnorm", loudLra);
    return 0;
}
