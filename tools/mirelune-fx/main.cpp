// mirelune-fx --unit NAME --rate R --channels C [--param I=V]... [--param-at F:I=V]...
//             [--raw] [--models DIR] [--pass-seconds S] [--sample-at SECONDS]
//             [--load-model FILE] [--save-model FILE] [--property ID=BYTE]...
//
// Interleaved float32 on standard input is rendered in 256-frame blocks through the
// effect node's latency hiding (or through the bare unit with --raw) and written to
// standard output as float32. Standard error reports the latency, L (the latency in
// frames), the pass time and every change of the too-slow flag. The noise unit's options
// take a noise sample at a time, load its model bytes before the run and save them after;
// --property writes a one-byte unit property before the run; --pass-seconds gives the
// neural units a network pass time instead of timing one. Standard output carries the
// audio alone: whatever else the process prints there goes to standard error.
// Exit code 2 for a bad command line, 1 when the run fails.
#include "harness.h"

#include "effects/aubase.h"
#include "effects/modeldirectory.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

std::vector<float> readAll(std::FILE *in)
{
    std::vector<char> bytes;
    char chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The audio gets a descriptor of its own and fd 1 becomes standard error, so that no
// diagnostic of a library or unit can land inside the audio.
std::FILE *takeStdoutForAudio()
{
    std::fflush(stdout);
    const int audio = dup(1);
    if (audio < 0 || dup2(2, 1) < 0)
        return nullptr;
    return fdopen(audio, "wb");
}

} // namespace

int main(int argc, char **argv)
{
    std::FILE *audio = takeStdoutForAudio();
    if (!audio) {
        std::perror("mirelune-fx: standard output");
        return 1;
    }
    QCoreApplication app(argc, argv);
    HarnessOptions options;
    QString error;
    if (!parseHarnessOptions(app.arguments().mid(1), &options, &error)) {
        std::fprintf(stderr, "%s\n%s", qPrintable(error), qPrintable(harnessUsage()));
        return 2;
    }
    // Before the unit exists: neural units load their networks when they are created.
    ModelDirectory::set(options.models);
    AUBase *unit = createHarnessUnit(options);
    if (!unit) {
        std::fprintf(stderr, "unknown unit: %s\n", qPrintable(options.unit));
        return 2;
    }
    std::vector<float> input = readAll(stdin);
    input.resize(input.size() - input.size() % size_t(options.channels));
    std::vector<float> output;
    if (!runHarness(unit, options, input, &output))
        return 1;
    if (std::fwrite(output.data(), sizeof(float), output.size(), audio) != output.size()
        || std::fclose(audio) != 0) {
        std::perror("mirelune-fx: writing the audio");
        return 1;
    }
    return 0;
}
