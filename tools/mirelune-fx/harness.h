#pragma once

#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <vector>

class AUBase;

// The run of one unit over interleaved float32 audio, and the options that shape it.
// An option that acts on the unit adds a hook: before the run (after the parameters are
// set), before each 256-frame block (with the frame position of the block), after the
// run. Hooks run on the harness's main thread.
struct HarnessOptions
{
    QString unit;
    int rate = 0;
    int channels = 0;
    QVector<QPair<int, float>> parameters;
    bool raw = false;
    QString models;
    int delayFrames = 0; // the test unit "Delay"
    double passSeconds = -1; // a network pass time to take instead of timing one

    std::vector<std::function<bool(AUBase *)>> beforeRun;
    std::vector<std::function<void(AUBase *, int64_t frame)>> beforeBlock;
    std::vector<std::function<bool(AUBase *)>> afterRun;
};

// Parses the command line (without the program name). False with a message in *error.
bool parseHarnessOptions(const QStringList &args, HarnessOptions *options, QString *error);
QString harnessUsage();

// Creates the unit by name; the test units "Delay" and "PassThrough" are known here.
AUBase *createHarnessUnit(const HarnessOptions &options);

// Renders `input` (interleaved float32) through the effect node, or the bare unit with
// options.raw, in 256-frame blocks; reports on standard error. Takes over `unit`.
bool runHarness(AUBase *unit, const HarnessOptions &options, const std::vector<float> &input,
                std::vector<float> *output);
