/*
 * Parses the harness's command line into HarnessOptions through a table of option rows, builds the
 * named unit, and renders interleaved float32 audio through it, either directly or through a
 * FilterAudioUnit. Options that act on the unit are stored as hooks in three lists, which
 * runHarness calls at fixed points: beforeRun after the format is accepted, beforeBlock at each
 * block with that block's first frame, and afterRun once all audio has passed. Ordering matters
 * throughout: parameters are set first, then the format, then the hooks, then rendering. Latency,
 * block timings, too-slow changes and the real-time factor go to standard error.
 */
#include "harness.h"

#include "engine/filteraudiounit.h"
#include "effects/aubase.h"
#include "effects/delayunit.h"
#include "effects/floatmode.h"
#include "effects/networklatency.h"
#include "effects/passthroughunit.h"
#include "effects/unitfactory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// Frames per render call or push. Timed hooks can only fire at multiples of this, so a change
// asked for at frame 1000 lands before the block at 1024.
constexpr unsigned Block = 256;

struct OptionSpec
{
    // Compared exactly with the whole argument, so no prefixes or --name=value forms are accepted.
    const char *name;
    // When true, the next argument is taken as the value unconditionally, even if it begins with
    // "--".
    bool takesValue;
    // False with a message when the value is unusable.
    std::function<bool(HarnessOptions &, const QString &, QString *)> apply;
};

// *value is written even when the check fails; callers then abort the parse, so the bad value is
// never used.
bool toInt(const QString &text, int *value, int low)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && *value >= low;
}

// "I=V": a parameter index and its value.
bool toParameter(const QString &text, int *index, float *value)
{
    // With no '=' eq is -1 and left(-1) returns the whole string, so it is the eq > 0 test that
    // rejects inputs such as "5" or "=0.5".
    const int eq = text.indexOf(QLatin1Char('='));
    bool okIndex = false, okValue = false;
    *index = text.left(eq).toInt(&okIndex);
    *value = text.mid(eq + 1).toFloat(&okValue);
    return eq > 0 && okIndex && okValue;
}

// The noise unit's model bytes (property 64008) from or to a file.
bool loadModel(AUBase *unit, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the model file %s\n", qPrintable(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // The whole file goes to the unit in one call and a nonzero result counts as rejection. A
    // false return here makes runHarness stop before any audio is rendered.
    if (unit->setProperty(PropNoiseModel, 0, 0, bytes.constData(), bytes.size()) != 0) {
        std::fprintf(stderr, "the unit rejected the model in %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool saveModel(AUBase *unit, const QString &path)
{
    std::vector<uint8_t> bytes;
    // Runs as an afterRun hook, so the bytes are the model as it stands once all audio has passed.
    unit->getProperty(PropNoiseModel, 0, 0, &bytes);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()))
               != qint64(bytes.size())) {
        std::fprintf(stderr, "cannot write the model file %s\n", qPrintable(path));
        return false;
    }
    std::fprintf(stderr, "model %zu bytes\n", bytes.size());
    return true;
}

// One row per option; a new option is one more row and, when it acts on the unit, a hook.
const std::vector<OptionSpec> &optionTable()
{
    // Built once on first use. parseHarnessOptions searches it for each argument and takes the
    // first matching row.
    static const std::vector<OptionSpec> table = {
        {"--unit", true, [](HarnessOptions &o, const QString &v, QString *) {
             o.unit = v;
             return true;
         }},
        {"--rate", true, [](HarnessOptions &o, const QString &v, QString *e) {
             // Rate and channels must be at least 1. Repeating a scalar option overwrites its
             // earlier value.
             if (toInt(v, &o.rate, 1))
                 return true;
             *e = QStringLiteral("bad rate: %1").arg(v);
             return false;
         }},
        {"--channels", true, [](HarnessOptions &o, const QString &v, QString *e) {
             if (toInt(v, &o.channels, 1))
                 return true;
             *e = QStringLiteral("bad channel count: %1").arg(v);
             return false;
         }},
        {"--param", true, [](HarnessOptions &o, const QString &v, QString *e) {
             int index;
             float value;
             if (!toParameter(v, &index, &value)) {
                 *e = QStringLiteral("bad parameter (want I=V): %1").arg(v);
                 return false;
             }
             // Parameters accumulate in command-line order and are all set at the start of
             // runHarness.
             o.parameters.append({index, value});
             return true;
         }},
        // A parameter change before the first block that starts at or after frame F.
        {"--param-at", true, [](HarnessOptions &o, const QString &v, QString *e) {
             const int colon = v.indexOf(QLatin1Char(':'));
             int frame, index;
             float value;
             if (colon <= 0 || !toInt(v.left(colon), &frame, 0)
                 || !toParameter(v.mid(colon + 1), &index, &value)) {
                 *e = QStringLiteral("bad timed parameter (want F:I=V): %1").arg(v);
                 return false;
             }
             // The flag is shared by copies of the hook, so the change is applied once: at the
             // first block whose start is at or past frame.
             auto done = std::make_shared<bool>(false);
             o.beforeBlock.push_back([=](AUBase *unit, int64_t at) {
                 if (*done || at < frame)
                     return;
                 *done = true;
                 unit->setParameter(index, value, nullptr);
             });
             return true;
         }},
        {"--raw", false, [](HarnessOptions &o, const QString &, QString *) {
             o.raw = true;
             return true;
         }},
        {"--models", true, [](HarnessOptions &o, const QString &v, QString *) {
             o.models = v;
             return true;
         }},
        // The noise unit's Sample button: drop the model (65001) and store the answer in
        // parameter 2, before the first block at or after SECONDS. Exact with --raw;
        // through the effect node the unit runs on its own thread a little behind.
        {"--sample-at", true, [](HarnessOptions &o, const QString &v, QString *e) {
             bool ok = false;
             const double seconds = v.toDouble(&ok);
             if (!ok || seconds < 0) {
                 *e = QStringLiteral("bad sample time: %1").arg(v);
                 return false;
             }
             // The rate may come later on the command line: read it when the run starts.
             auto done = std::make_shared<bool>(false);
             // o is captured by reference so that the rate is read at run time, even if --rate
             // comes later. The options object must therefore outlive the hook.
             o.beforeBlock.push_back([done, seconds, &o](AUBase *unit, int64_t frame) {
                 // The -0.5 rounds the target to the nearest frame. At 48000 Hz, 0.5 s gives
                 // 23999.5, so the hook fires at the block starting at 24064, the first multiple
                 // of 256 at or above it.
                 if (*done || double(frame) < seconds * o.rate - 0.5)
                     return;
                 *done = true;
                 int answer = 0;
                 unit->getProperty(PropResetNoiseModel, 0, 0, &answer);
                 unit->setParameter(ParamSpecific, float(answer), nullptr);
             });
             return true;
         }},
        // A one-byte property (ReverbaneAI's options 65004 and 65005), before the run.
        {"--property", true, [](HarnessOptions &o, const QString &v, QString *e) {
             const int eq = v.indexOf(QLatin1Char('='));
             bool okId = false, okValue = false;
             const uint id = v.left(eq).toUInt(&okId);
             const uint value = v.mid(eq + 1).toUInt(&okValue);
             // Unsigned parsing rejects negative ids and values, and the 255 limit keeps the value
             // within one byte.
             if (eq <= 0 || !okId || !okValue || value > 255) {
                 *e = QStringLiteral("bad property (want ID=BYTE): %1").arg(v);
                 return false;
             }
             o.beforeRun.push_back([id, value](AUBase *unit) {
                 const uint8_t byte = uint8_t(value);
                 unit->setProperty(AudioUnitPropertyID(id), 0, 0, &byte, 1);
                 // The hook succeeds whatever setProperty returns, so a refused property does not
                 // stop the run.
                 return true;
             });
             return true;
         }},
        {"--load-model", true, [](HarnessOptions &o, const QString &v, QString *) {
             // The file is read when the run starts, not while parsing, so a missing file only
             // fails the run.
             o.beforeRun.push_back([v](AUBase *unit) { return loadModel(unit, v); });
             return true;
         }},
        {"--save-model", true, [](HarnessOptions &o, const QString &v, QString *) {
             o.afterRun.push_back([v](AUBase *unit) { return saveModel(unit, v); });
             return true;
         }},
        // The neural units' latency from this pass time instead of timed passes, so that
        // it does not follow the machine's load.
        {"--pass-seconds", true, [](HarnessOptions &o, const QString &v, QString *e) {
             bool ok = false;
             o.passSeconds = v.toDouble(&ok);
             if (ok && o.passSeconds >= 0 && std::isfinite(o.passSeconds))
                 return true;
             *e = QStringLiteral("bad pass time: %1").arg(v);
             return false;
         }},
        {"--delay-frames", true, [](HarnessOptions &o, const QString &v, QString *e) {
             if (toInt(v, &o.delayFrames, 0))
                 return true;
             *e = QStringLiteral("bad delay: %1").arg(v);
             return false;
         }},
    };
    return table;
}

// Appends samples[from, from + count) to output. The caller keeps that range inside samples.
void writeOut(const std::vector<float> &samples, size_t from, size_t count,
              std::vector<float> *output)
{
    output->insert(output->end(), samples.begin() + long(from),
                   samples.begin() + long(from + count));
}

} // namespace

QString harnessUsage()
{
    return QStringLiteral(
        "usage: mirelune-fx --unit NAME --rate R --channels C [--param I=V]..."
        " [--param-at F:I=V]... [--raw]"
        " [--models DIR] [--pass-seconds S] [--delay-frames D] [--property ID=BYTE]...\n"
        "  [--sample-at SECONDS] [--load-model FILE] [--save-model FILE]   (Hushwell)\n"
        "  interleaved float32 on standard input, the unit's output on standard output\n");
}

bool parseHarnessOptions(const QStringList &args, HarnessOptions *options, QString *error)
{
    // Options apply in command-line order, and the first failure returns with its message already
    // in *error.
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const auto &table = optionTable();
        const auto option = std::find_if(table.begin(), table.end(), [&](const OptionSpec &s) {
            return arg == QLatin1String(s.name);
        });
        if (option == table.end()) {
            *error = QStringLiteral("unknown option: %1").arg(arg);
            return false;
        }
        QString value;
        if (option->takesValue) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            value = args.at(++i);
        }
        if (!option->apply(*options, value, error))
            return false;
    }
    // Checked after the loop so the required options may appear anywhere.
    if (options->unit.isEmpty() || options->rate <= 0 || options->channels <= 0) {
        *error = QStringLiteral("--unit, --rate and --channels are required");
        return false;
    }
    return true;
}

// "Delay" and "PassThrough" are matched before the factory. Any other name goes to createUnit, and
// main reports a null result as an unknown unit.
AUBase *createHarnessUnit(const HarnessOptions &options)
{
    // Before the unit exists: a neural unit starts timing its network when it is created.
    if (options.passSeconds >= 0)
        NetworkLatency::assumePassSeconds(options.passSeconds);
    if (options.unit == QLatin1String("Delay"))
        return new DelayUnit(options.delayFrames);
    if (options.unit == QLatin1String("PassThrough"))
        return new PassThroughUnit(options.unit);
    return createUnit(options.unit);
}

bool runHarness(AUBase *unitPtr, const HarnessOptions &options, const std::vector<float> &input,
                std::vector<float> *output)
{
    const unsigned channels = unsigned(options.channels);
    // The integer division drops a trailing partial frame; main already trims input to whole
    // frames.
    const int64_t totalFrames = int64_t(input.size() / channels);
    // Holds the end of the last finished block. The too-slow handler divides it by the rate to
    // print a time.
    std::atomic<int64_t> position{0};

    QObject::connect(unitPtr, &AUBase::propertyChanged, [&](AudioUnitPropertyID id) {
        if (id != PropTooSlow)
            return;
        uint8_t flag = 0;
        unitPtr->getProperty(PropTooSlow, 0, 0, &flag);
        std::fprintf(stderr, "too-slow %d at %.3f s\n", int(flag),
                     double(position.load()) / options.rate);
    });
    // Set before the format is applied and before either path wraps the unit.
    for (const auto &p : options.parameters)
        unitPtr->setParameter(p.first, p.second, nullptr);

    // 32-bit little-endian float PCM at the given rate and channel count, matching the samples
    // read from standard input.
    QAudioFormat format;
    format.setSampleRate(options.rate);
    format.setChannelCount(options.channels);
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);

    // In raw mode bare owns the unit and deletes it on every return. Otherwise the unit is handed
    // to node.
    std::unique_ptr<AUBase> bare;
    std::unique_ptr<FilterAudioUnit> node;
    if (options.raw) {
        bare.reset(unitPtr);
        if (unitPtr->setFormat(format) != 0) {
            std::fprintf(stderr, "the unit refused the format\n");
            return false;
        }
    } else {
        node = std::make_unique<FilterAudioUnit>(unitPtr);
        if (!node->setFormat(format)) {
            std::fprintf(stderr, "the effect node refused the format\n");
            return false;
        }
        node->endSeek(0);
    }
    // Hooks run once the format is accepted. A false one ends the run before latency is reported
    // or any audio is rendered.
    for (const auto &hook : options.beforeRun)
        if (!hook(unitPtr))
            return false;

    const double latency = unitPtr->latency();
    std::fprintf(stderr, "latency %.6f s\n", latency);
    // Latency in frames, rounded to the nearest frame: 0.0058 s at 48000 Hz is 278.4, plus 0.5 is
    // 278.9, which truncates to 278.
    std::fprintf(stderr, "L %lld\n", static_cast<long long>(latency * options.rate + 0.5));

    QElapsedTimer pass;
    pass.start();
    output->reserve(input.size());
    if (options.raw) {
        // This thread renders, in the mode of the effect node's thread.
        FloatMode::flushDenormals();
        // Planar per-channel buffers of one block, reused for every block; a short last block uses
        // only their front.
        std::vector<std::vector<float>> in(channels, std::vector<float>(Block));
        std::vector<std::vector<float>> out(channels, std::vector<float>(Block));
        std::vector<float *> inPtr, outPtr;
        for (unsigned c = 0; c < channels; ++c) {
            inPtr.push_back(in[c].data());
            outPtr.push_back(out[c].data());
        }
        std::vector<float> interleaved(Block * channels);
        double slowest = 0;
        int64_t blocks = 0;
        // With 1000 frames, blocks start at 0, 256, 512 and 768, and the last carries 232 frames.
        // Empty input renders no block at all.
        for (int64_t at = 0; at < totalFrames; at += Block) {
            for (const auto &hook : options.beforeBlock)
                hook(unitPtr, at);
            const unsigned frames = unsigned(std::min<int64_t>(Block, totalFrames - at));
            for (unsigned i = 0; i < frames; ++i)
                for (unsigned c = 0; c < channels; ++c)
                    in[c][i] = input[size_t(at + i) * channels + c];
            // The unit's time stamp is the block's first frame.
            double time = double(at);
            QElapsedTimer one;
            one.start();
            unitPtr->render(inPtr, outPtr, time, frames);
            // Wall time per block in milliseconds; only the maximum is kept.
            slowest = std::max(slowest, one.nsecsElapsed() / 1e6);
            ++blocks;
            for (unsigned i = 0; i < frames; ++i)
                for (unsigned c = 0; c < channels; ++c)
                    interleaved[i * channels + c] = out[c][i];
            writeOut(interleaved, 0, frames * channels, output);
            position.store(at + frames);
        }
        std::fprintf(stderr, "render blocks %lld, slowest %.3f ms\n",
                     static_cast<long long>(blocks), slowest);
    } else {
        node->start();
        // Up to 65536 floats per pull; the byte count returned is turned into a float count for
        // writeOut.
        std::vector<float> pulled(1 << 16);
        bool ended = false;
        auto pullReady = [&] {
            uint32_t bytes = 0;
            bool isAudio = false, end = false;
            int stream = 0;
            if (!node->pull(pulled.data(), uint32_t(pulled.size() * sizeof(float)), &bytes,
                            &isAudio, &stream, &end))
                return false;
            writeOut(pulled, 0, bytes / sizeof(float), output);
            ended = ended || end;
            return true;
        };
        int64_t at = 0;
        // The do-while pushes at least once, so even empty input sends a zero-byte push with last
        // set.
        do {
            for (const auto &hook : options.beforeBlock)
                hook(unitPtr, at);
            const int64_t frames = std::min<int64_t>(Block, totalFrames - at);
            const bool last = at + frames >= totalFrames;
            // The input is interleaved, so frame at starts at sample at * channels.
            if (!node->push(input.data() + at * channels,
                            uint32_t(frames * channels * sizeof(float)), true, 0, last)
                || !pullReady()) {
                std::fprintf(stderr, "the effect node refused a block\n");
                return false;
            }
            at += frames;
            position.store(at);
        } while (at < totalFrames);
        // After the final push, pulls continue until one reports the end, with a 1 ms pause
        // between polls. A failed pull fails the run.
        while (!ended) {
            if (!pullReady())
                return false;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        node->beginSeek();
        node->stop();
    }
    const double seconds = pass.nsecsElapsed() / 1e9;
    // The real-time factor is audio time over wall time: 10 s of audio in 2 s prints 5.00x, and
    // zero elapsed time prints 0.
    const double audio = double(totalFrames) / options.rate;
    std::fprintf(stderr, "pass %.3f s for %.3f s of audio (%.2fx real time)\n", seconds, audio,
                 seconds > 0 ? audio / seconds : 0.0);

    // A false afterRun hook, such as a failed model save, fails the run even though the output is
    // already complete.
    for (const auto &hook : options.afterRun)
        if (!hook(unitPtr))
            return false;
    return true;
}
