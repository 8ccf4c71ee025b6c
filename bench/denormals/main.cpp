// Cost per 256-frame block of an echo unit (switched on, default strength, 44.1 kHz
// stereo, rendered as the effect node does) through a long digital silence, beside the
// same unit on noise alone, in the effect node's mode (flush-to-zero and
// denormals-are-zero) and in the default mode, in one run. Filter states and envelopes
// that decay through a silence reach denormal values, which the default mode computes
// many times slower.
//
// Per mode, three new units run side by side on one timeline of 5 s + the silence +
// 20 s: "noise" gets noise all along, "silence first" silence until the last 20 s,
// "after sound" noise for the first 5 s and the last 20 s. They render in turn, one
// block each, so that a change of the machine's load meets all of them alike; each
// segment's mean time per block is given with its ratio to "noise" in that segment.
//
//   bench-denormals [silence seconds = 600] [unit = Reverbane]   (any unit name)
#include "effects/aubase.h"
#include "effects/floatmode.h"
#include "effects/unitfactory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr unsigned kBlock = 256;
constexpr double kLeadSeconds = 5.0;
constexpr double kTailSeconds = 20.0;

// One unit with its input schedule and its time per segment.
struct Runner
{
    const char *name;
    unsigned mode;
    bool noiseInLead, noiseInSilence;
    std::unique_ptr<AUBase> unit;
    std::vector<double> nanoseconds = std::vector<double>(3, 0.0);
    double time = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double silence = argc > 1 ? std::atof(argv[1]) : 600.0;
    const QString unitName = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("Reverbane");

    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(kChannels);
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    format.setCodec(QStringLiteral("audio/pcm"));

    std::vector<Runner> runners;
    for (unsigned mode : {FloatMode::flushing(), 0u})
        for (const auto &kind : {std::make_tuple("noise", true, true),
                                 std::make_tuple("silence first", false, false),
                                 std::make_tuple("after sound", true, false)}) {
            Runner r{std::get<0>(kind), mode, std::get<1>(kind), std::get<2>(kind), nullptr};
            r.unit.reset(createUnit(unitName));
            if (!r.unit) {
                std::fprintf(stderr, "unknown unit: %s\n", qPrintable(unitName));
                return 2;
            }
            r.unit->setFormat(format);
            r.unit->setParameter(ParamOnOff, 1.0f, nullptr);
            runners.push_back(std::move(r));
        }

    // Segment boundaries in blocks: the lead, the silence, the tail.
    const int64_t ends[3] = {int64_t(kLeadSeconds * kRate / kBlock),
                             int64_t((kLeadSeconds + silence) * kRate / kBlock),
                             int64_t((kLeadSeconds + silence + kTailSeconds) * kRate / kBlock)};
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    std::vector<std::vector<float>> noise(kChannels, std::vector<float>(kBlock));
    const std::vector<std::vector<float>> zeros(kChannels, std::vector<float>(kBlock, 0.0f));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kBlock));
    std::vector<float *> noisePtr, zeroPtr, outPtr;
    for (int c = 0; c < kChannels; ++c) {
        noisePtr.push_back(noise[size_t(c)].data());
        zeroPtr.push_back(const_cast<float *>(zeros[size_t(c)].data()));
        outPtr.push_back(out[size_t(c)].data());
    }

    QElapsedTimer timer;
    for (int64_t b = 0, segment = 0; b < ends[2]; ++b) {
        while (b >= ends[segment])
            ++segment;
        for (auto &plane : noise)
            for (float &v : plane)
                v = dist(gen);
        for (Runner &r : runners) {
            const bool sound = segment == 0 ? r.noiseInLead : segment == 1 ? r.noiseInSilence : true;
            // The unit's band loops take this thread's mode (parallelForInCallersMode).
            const ScopedFloatMode mode(r.mode);
            timer.start();
            r.unit->render(sound ? noisePtr : zeroPtr, outPtr, r.time, kBlock);
            r.nanoseconds[size_t(segment)] += double(timer.nsecsElapsed());
            r.time += kBlock;
        }
    }

    std::printf("%s, 44.1 kHz stereo, on: microseconds per 256-frame block "
                "(ratio to the unit on noise alone in the same segment and mode)\n",
                qPrintable(unitName));
    const char *segmentNames[3] = {"first 5 s", "the silence", "last 20 s"};
    const int64_t blocks[3] = {ends[0], ends[1] - ends[0], ends[2] - ends[1]};
    for (size_t m = 0; m < 2; ++m) {
        std::printf("\n%s\n  %-14s", m == 0 ? "FTZ and DAZ set (the effect node's thread)"
                                            : "default mode",
                    "");
        for (const char *s : segmentNames)
            std::printf(" %20s", s);
        std::printf("\n");
        const Runner &reference = runners[3 * m];
        for (size_t k = 0; k < 3; ++k) {
            const Runner &r = runners[3 * m + k];
            std::printf("  %-14s", r.name);
            for (size_t s = 0; s < 3; ++s) {
                const double us = r.nanoseconds[s] / 1e3 / double(blocks[s]);
                const double ref = reference.nanoseconds[s] / 1e3 / double(blocks[s]);
                std::printf(" %11.1f (%5.2fx)", us, ref > 0 ? us / ref : 0.0);
            }
            std::printf("\n");
        }
    }
    std::printf("\n%g s of silence between %g s and %g s of noise\n", silence, kLeadSeconds,
                kTailSeconds);
    return 0;
}
