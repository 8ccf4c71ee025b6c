// The neural echo unit's costs beside their peers, in one run:
// - its resampler: milliseconds per 22580-sample block (0.512 s at 44.1 kHz) converted to
//   32 kHz, beside the same mono audio through `sox in.wav -r 32000 out.wav rate -v -L`
//   and `ffmpeg -af aresample=resampler=soxr`, given as time per block of their
//   throughput (process start and file I/O included, on a long file);
// - the unit's real-time factor on 48 kHz stereo pink noise (switched on, default
//   strength, rendered in 256-frame blocks as the effect node does, the bundled network).
//
//   bench-reverbaneai [seconds]
#include "effects/cdspresampler.h"
#include "effects/reverbaneai.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kBlock = 22580;
constexpr int kNetBlock = 16384;

bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(900000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(args.join(' ')),
                     p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

double secondsOf(const QString &program, const QStringList &args)
{
    QElapsedTimer timer;
    timer.start();
    return run(program, args) ? timer.nsecsElapsed() * 1e-9 : -1.0;
}

std::vector<std::vector<float>> planesOf(const QByteArray &pcm, int channels)
{
    const float *samples = reinterpret_cast<const float *>(pcm.constData());
    const size_t frames = size_t(pcm.size()) / (size_t(channels) * sizeof(float));
    std::vector<std::vector<float>> planes(static_cast<size_t>(channels), std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            planes[size_t(c)][i] = samples[i * size_t(channels) + size_t(c)];
    return planes;
}

// Seconds for one pass of the planes through a new unit, switched on.
double timeUnit(const std::vector<std::vector<float>> &planes, int rate)
{
    ReverbaneAI unit;
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(int(planes.size()));
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    format.setCodec(QStringLiteral("audio/pcm"));
    unit.setFormat(format);
    unit.setParameter(ParamOnOff, 1.0f, nullptr);
    // The latency measurement and the filter designs happen here, not in the timed pass.
    unit.configure(int(planes.size()), unsigned(rate));
    std::vector<std::vector<float>> out(planes.size(), std::vector<float>(256));
    std::vector<float *> ins(planes.size()), outs(planes.size());
    const size_t frames = planes[0].size();
    double sampleTime = 0.0;
    QElapsedTimer timer;
    timer.start();
    for (size_t at = 0; at < frames; at += 256) {
        const unsigned n = unsigned(std::min<size_t>(256, frames - at));
        for (size_t c = 0; c < planes.size(); ++c) {
            ins[c] = const_cast<float *>(planes[c].data()) + at;
            outs[c] = out[c].data();
        }
        unit.render(ins, outs, sampleTime, n);
        sampleTime += n;
    }
    return timer.nsecsElapsed() * 1e-9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    QTemporaryDir dir;
    const QStringList quiet{"-v", "error", "-y"};

    // Resampling, 44.1 kHz mono to 32 kHz.
    const QString mono = dir.filePath("pink-44100-1.wav");
    QByteArray pcm;
    if (!run("ffmpeg", quiet + QStringList{"-f", "lavfi", "-i",
                                           QString("anoisesrc=d=%1:c=pink:r=44100:a=0.3").arg(seconds),
                                           "-c:a", "pcm_f32le", mono})
        || !run("ffmpeg", quiet + QStringList{"-i", mono, "-f", "f32le", "-"}, &pcm))
        return 1;
    const std::vector<float> x = planesOf(pcm, 1)[0];
    const size_t blocks = x.size() / kBlock;
    std::vector<float> converted(kNetBlock);
    CDSPResampler resampler(44100, 32000, kBlock);
    QElapsedTimer timer;
    timer.start();
    for (size_t b = 0; b < blocks; ++b)
        resampler.oneshot(x.data() + b * kBlock, kBlock, converted.data(), kNetBlock);
    const double ours = timer.nsecsElapsed() * 1e-6 / double(blocks);
    const double sox = secondsOf("sox", {mono, "-r", "32000", dir.filePath("sox.wav"), "rate",
                                         "-v", "-L"}) * 1e3 / double(blocks);
    const double ffmpeg = secondsOf("ffmpeg", quiet + QStringList{"-i", mono, "-af",
                                                                  "aresample=32000:resampler=soxr",
                                                                  "-f", "null", "-"})
                          * 1e3 / double(blocks);
    std::printf("resampler, 44.1 kHz to 32 kHz, %zu blocks of %d samples (ms per block)\n",
                blocks, kBlock);
    std::printf("  CDSPResampler::oneshot          %8.3f\n", ours);
    std::printf("  sox rate -v -L                  %8.3f  (ours / sox: %.2f)\n", sox, ours / sox);
    std::printf("  ffmpeg aresample=resampler=soxr %8.3f  (ours / ffmpeg: %.2f)\n", ffmpeg,
                ours / ffmpeg);

    // The unit, 48 kHz stereo.
    const QString stereo = dir.filePath("pink-48000-2.wav");
    if (!run("ffmpeg", quiet + QStringList{"-f", "lavfi", "-i",
                                           QString("anoisesrc=d=%1:c=pink:r=48000:a=0.3").arg(seconds),
                                           "-ac", "2", "-c:a", "pcm_f32le", stereo})
        || !run("ffmpeg", quiet + QStringList{"-i", stereo, "-f", "f32le", "-"}, &pcm))
        return 1;
    const std::vector<std::vector<float>> planes = planesOf(pcm, 2);
    const double audio = double(planes[0].size()) / 48000;
    std::printf("ReverbaneAI, %g s of 48 kHz stereo: real-time factor %.2fx (audio / wall time)\n",
                audio, audio / timeUnit(planes, 48000));
    return 0;
}
