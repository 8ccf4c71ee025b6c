// mirelune-bench-neural passes --models DIR --threads 1,2,8 [--passes N]
//     One line per network and thread count: "<folder> <threads> <ms per pass>".
// mirelune-bench-neural rtf [--seconds S]
//     The wind, pop and rustle units in series on S seconds of 48 kHz stereo noise whose
//     channels differ (each channel its own passes): audio seconds per wall second.
#include "effects/clothmute.h"
#include "effects/gustwane.h"
#include "effects/networkrunner.h"
#include "effects/plosivex.h"

#include <QCoreApplication>
#include <QStringList>

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

// Returns the argument that follows the first occurrence of name. If name is absent or comes last,
// fallback is returned. For example, "--threads 1,2" yields "1,2".
QString option(const QStringList &args, const QString &name, const QString &fallback)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

// Times four networks from one models folder. A folder without a network returns 1 at once, after
// the lines already printed for earlier folders.
int passes(const QStringList &args)
{
    const QString dir = option(args, "--models", {});
    const int count = option(args, "--passes", "10").toInt();
    const QStringList threads = option(args, "--threads", "1").split(',');
    for (const char *folder : {"gustwane", "plosivex", "clothmute", "reverbane_ai"}) {
        NetworkRunner runner(folder, dir);
        if (!runner.hasNetwork())
            return 1;
        // The same seed for every folder, so each network sees the same input block.
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (int i = 0; i < NetworkRunner::kBlock; ++i)
            runner.input()[i] = dist(gen);
        std::vector<float> out(NetworkRunner::kBlock);
        for (const QString &t : threads) {
            // Each listed count gives one line per folder. For example, "1,2,8" gives three lines.
            cv::setNumThreads(t.toInt());
            runner.runNetwork(runner.inputBlob(), out); // warm-up: allocations, thread pool
            runner.runNetwork(runner.inputBlob(), out);
            const auto start = Clock::now();
            for (int i = 0; i < count; ++i)
                runner.runNetwork(runner.inputBlob(), out);
            const std::chrono::duration<double, std::milli> took = Clock::now() - start;
            // Mean milliseconds per pass over the timed runs, leaving out both warm-ups.
            std::printf("%s %d %.3f\n", folder, t.toInt(), took.count() / count);
            // Flushed so that each line appears as soon as it is measured, even when stdout is a
            // pipe.
            std::fflush(stdout);
        }
    }
    return 0;
}

int realTime(const QStringList &args)
{
    const double seconds = option(args, "--seconds", "30").toDouble();
    const int rate = 48000, channels = 2, block = 256;
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);

    std::vector<std::unique_ptr<NeuralWaveformUnit>> units;
    units.push_back(std::make_unique<Gustwane>());
    units.push_back(std::make_unique<Plosivex>());
    units.push_back(std::make_unique<Clothmute>());
    int64_t lead = 0;
    for (auto &u : units) {
        u->setFormat(format);
        u->setParameter(ParamOnOff, 1.0f, nullptr);
        // The units' latencies add up along the chain. Rendering that many extra frames pushes the
        // end of the input through all three units.
        lead += u->latencyFrames();
    }

    std::mt19937 gen(2);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    // Four channel groups. Stage u reads group u and writes group u + 1, so noise sits in planes
    // 0-1, Gustwane's output in 2-3, Plosivex's in 4-5 and Clothmute's in 6-7.
    std::vector<std::vector<float>> planes(4 * channels, std::vector<float>(block));
    const int64_t total = int64_t(seconds * rate) + lead;
    const auto start = Clock::now();
    double time = 0;
    // Every block is a full 256 frames, so the last one can run past total. For example, 30 s
    // gives 1440000 frames plus lead, rounded up to a multiple of 256.
    for (int64_t pos = 0; pos < total; pos += block) {
        // Fresh noise for each channel and block, so the two channels never match.
        for (int c = 0; c < channels; ++c)
            for (float &v : planes[c])
                v = dist(gen);
        for (size_t u = 0; u < units.size(); ++u) {
            std::vector<float *> in, out;
            for (int c = 0; c < channels; ++c) {
                in.push_back(planes[u * channels + c].data());
                out.push_back(planes[(u + 1) * channels + c].data());
            }
            units[u]->render(in, out, time, block);
        }
        time += block;
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    // The factor counts total, lead included, as audio seconds.
    std::printf("real-time factor %.2f (%.1f s of 48 kHz stereo through three units in %.1f s,"
                " %d OpenCV threads)\n",
                double(total) / rate / took.count(), double(total) / rate, took.count(),
                cv::getNumThreads());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The first argument chooses the mode. Anything else prints the usage and returns 2.
    if (args.size() > 1 && args[1] == "passes")
        return passes(args);
    if (args.size() > 1 && args[1] == "rtf")
        return realTime(args);
    std::fprintf(stderr, "usage: mirelune-bench-neural passes --models DIR --threads 1,2,8 "
                         "[--passes N] | rtf [--seconds S]\n");
    return 2;
}
