// Real-time factor of the DSP echo removal unit (on, strength 80, rendered in blocks of
// 256 frames as the effect node does) on 60 s of pink-noise stereo at 44.1 and 96 kHz,
// with TBB limited to 1, 2 and all threads, beside one pass of the same file through
// ffmpeg's FFT convolution (afir, a 2048-tap band-pass per channel) in the same run: the
// cost floor of a comparable filter bank.
//
//   bench-dereverb [seconds]
#include "effects/reverbaneau.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The impulse length. Because it is even, the tap offset t in writeImpulse runs from -1023.5 to
// 1023.5 in steps of one and is never zero.
constexpr int kTaps = 2048;

// Runs ffmpeg quietly with overwrite on and waits up to 600000 ms (ten minutes). Failing to start,
// timing out or a non-zero exit prints ffmpeg's stderr and returns false. Stdout is read into out
// only on success.
bool runFfmpeg(const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-v", "error", "-y"} + args);
    if (!p.waitForStarted() || !p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg %s failed: %s\n", qPrintable(args.join(' ')),
                     p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// A 2048-tap Hann-windowed band-pass (500 Hz to 4 kHz) as a mono float WAV.
bool writeImpulse(const QString &path, int rate)
{
    const int taps = kTaps;
    std::vector<float> ir(taps);
    for (int i = 0; i < taps; ++i) {
        // The offset from the filter's centre: i = 0 gives t = -1023.5 and i = 2047 gives t =
        // 1023.5.
        const double t = i - (taps - 1) * 0.5;
        auto sinc = [&](double f) {
            const double w = 2.0 * M_PI * f / rate;
            // Ideal low-pass of cutoff f. At t = 0 its limit is 2f/rate, so subtracting the 500 Hz
            // low-pass from the 4 kHz one leaves the band between them.
            return t == 0.0 ? w / M_PI : std::sin(w * t) / (M_PI * t);
        };
        // Hann weight, 0 at i = 0 and at i = taps - 1, and 1 at the centre.
        const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (taps - 1));
        ir[i] = float((sinc(4000.0) - sinc(500.0)) * hann);
    }
    // The samples go to a headerless file beside the target, which ffmpeg reads as mono f32le and
    // rewrites as a float WAV at the given rate.
    const QString raw = path + ".raw";
    QFile f(raw);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(reinterpret_cast<const char *>(ir.data()), qint64(ir.size() * sizeof(float)));
    f.close();
    return runFfmpeg({"-f", "f32le", "-ar", QString::number(rate), "-ac", "1", "-i", raw,
                      "-c:a", "pcm_f32le", path});
}

// Seconds for one pass of the planes through a new unit, switched on.
double timeUnit(const std::vector<std::vector<float>> &planes, int rate)
{
    // A fresh unit on every call, so no state carries over from an earlier thread count.
    ReverbaneAU unit;
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(int(planes.size()));
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    format.setCodec(QStringLiteral("audio/pcm"));
    unit.setFormat(format);
    unit.setParameter(ParamOnOff, 1.0f, nullptr);
    // A single 256-frame output buffer per channel is overwritten block after block. The output is
    // never read; only the time counts.
    std::vector<std::vector<float>> out(planes.size(), std::vector<float>(256));
    std::vector<float *> ins(planes.size()), outs(planes.size());
    const size_t frames = planes[0].size();
    double sampleTime = 0.0;
    QElapsedTimer timer;
    timer.start();
    for (size_t at = 0; at < frames; at += 256) {
        // The last block is short. 60 s at 44100 Hz is 2646000 frames: 10335 full blocks and one
        // of 240.
        const unsigned n = unsigned(std::min<size_t>(256, frames - at));
        for (size_t c = 0; c < planes.size(); ++c) {
            // Input pointers point into the planes rather than copying them. The const_cast only
            // fits the pointer type that render takes.
            ins[c] = const_cast<float *>(planes[c].data()) + at;
            outs[c] = out[c].data();
        }
        unit.render(ins, outs, sampleTime, n);
        // sampleTime advances by the frames rendered, so each block starts where the last one
        // ended.
        sampleTime += n;
    }
    // Only the render loop is timed. Setting up the unit is left out.
    return timer.nsecsElapsed() * 1e-9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atof gives 0 for an argument that is not a number.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    QTemporaryDir dir;
    const int all = tbb::info::default_concurrency();
    std::printf("Reverbane, %g s of pink-noise stereo; real-time factor = audio / wall time\n",
                seconds);

    for (int rate : {44100, 96000}) {
        const QString wav = dir.filePath(QString("pink-%1-2.wav").arg(rate));
        const QString ir = dir.filePath(QString("bandpass-%1.wav").arg(rate));
        QByteArray pcm;
        // The steps run in order: pink stereo noise to a float WAV, that WAV decoded to
        // interleaved f32le on stdout, then the impulse. Any failure ends the run with 1.
        if (!runFfmpeg({"-f", "lavfi", "-i",
                        QString("anoisesrc=d=%1:c=pink:r=%2:a=0.3").arg(seconds).arg(rate),
                        "-ac", "2", "-c:a", "pcm_f32le", wav})
            || !runFfmpeg({"-i", wav, "-f", "f32le", "-"}, &pcm) || !writeImpulse(ir, rate))
            return 1;
        const float *samples = reinterpret_cast<const float *>(pcm.constData());
        // Each stereo frame is two floats, 8 bytes.
        const size_t frames = size_t(pcm.size()) / (2 * sizeof(float));
        std::vector<std::vector<float>> planes(2, std::vector<float>(frames));
        for (size_t i = 0; i < frames; ++i) {
            planes[0][i] = samples[2 * i];
            planes[1][i] = samples[2 * i + 1];
        }
        const double audio = double(frames) / rate;

        QElapsedTimer timer;
        timer.start();
        // The wall time includes ffmpeg's start-up and decoding, with output discarded to the null
        // muxer.
        if (!runFfmpeg({"-i", wav, "-i", ir, "-lavfi", "[0:a][1:a]afir=irfmt=mono:gtype=none",
                        "-f", "null", "-"}))
            return 1;
        const double afir = audio / (timer.nsecsElapsed() * 1e-9);
        std::printf("%d Hz  ffmpeg afir (all threads):   %7.1fx\n", rate, afir);

        for (int threads : {1, 2, all}) {
            // The limit holds only until the end of this iteration, so it covers exactly one
            // timeUnit call.
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            const double rtf = audio / timeUnit(planes, rate);
            // The " " for one thread keeps the columns aligned with "threads".
            std::printf("%d Hz  Reverbane, TBB %2d thread%s:  %7.1fx  (%.2f of afir)\n", rate, threads,
                        threads == 1 ? " " : "s", rtf, rtf / afir);
        }
    }
    return 0;
}
