// mirelune-modelgen: writes a Caffe model (model.prototxt, model.caffemodel) of one of the
// networks' topologies into a folder; with "all", one sub-folder per network, named as
// the resources name them (DIR/gustwane/model.prototxt, ...).
//
//   mirelune-modelgen --net gustwane|plosivex|clothmute|reverbane_ai|all --out DIR
//                     [--gain G] [--random SEED] [--weights DIR] [--broken truncated|empty]
//
// Default weights give a known answer: the waveform networks output G x input exactly
// (every weight is zero except the residual path's final filter tap); the echo network
// outputs G x input[k + 4] in its central 8192 samples (a stride-1 first layer carries
// the signal through the last skip connection) and 0 outside. G defaults to 1 (identity).
// --random fills every weight with uniform random values for timing. --broken truncated
// cuts the weights file in half; --broken empty writes an empty weights file.
// --weights DIR takes trained weights from DIR/<net>.weights where that file exists
// (written by tools/train): after the magic "MLWT", records of a uint32 name length, the
// layer name, uint32 blob index, uint32 dimension count, int64 dimensions and the float32
// data, all little-endian. Every blob of the topology must be given, in its exact shape.
#include "tools/modelgen/caffewriter.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int kBlock = 16384;
constexpr float kLeakySlope = 0.2f;

struct WaveNet
{
    const char *name;
    std::array<int, 8> encoder;
    std::array<int, 7> decoder;
    bool residualOutput; // Eltwise2 = final filter + Eltwise1, else a dropout of the filter
};

const WaveNet kWaveNets[] = {
    {"gustwane", {7, 10, 25, 44, 69, 84, 108, 217}, {62, 118, 128, 128, 80, 40, 32}, false},
    {"plosivex", {12, 10, 27, 43, 61, 81, 139, 387}, {159, 82, 47, 26, 24, 11, 3}, true},
    {"clothmute", {19, 21, 40, 70, 94, 113, 167, 457}, {97, 90, 60, 40, 34, 18, 8}, false},
};

void buildWaveNet(CaffeWriter &w, const WaveNet &net, bool random, float gain)
{
    w.input("Input1", kBlock);
    const int shape = w.conv("cropped_shape", "Input1", 1, 1, 1, 1, 0, true);
    w.blob(shape, 0).data = {1.0f};
    w.crop("Crop1", "Input1", "cropped_shape", 2, 0);

    std::array<std::string, 8> levels;
    std::string prev = "Crop1";
    int channels = 1;
    for (int i = 0; i < 8; ++i) {
        const std::string conv = "conv_enc" + std::to_string(i + 1);
        w.conv(conv, prev, channels, net.encoder[i], 17, i == 0 ? 1 : 2, 0, true);
        w.relu(conv + "_relu", conv, kLeakySlope);
        levels[i] = prev = conv + "_relu";
        channels = net.encoder[i];
    }
    const int offsets[7] = {16, 48, 112, 240, 496, 1008, 2032};
    for (int s = 0; s < 7; ++s) {
        const std::string n = std::to_string(s + 1);
        w.deconv("deconv" + n, prev, channels);
        w.conv("conv_dec" + n, "deconv" + n, channels, net.decoder[s], 17, 1, 0, true);
        w.relu("conv_dec" + n + "_relu", "conv_dec" + n, 0);
        w.crop("crop" + n, levels[6 - s], "conv_dec" + n + "_relu", 3, offsets[s]);
        w.concat("concat" + n, "conv_dec" + n + "_relu", "crop" + n);
        prev = "concat" + n;
        channels = net.decoder[s] + net.encoder[6 - s];
    }
    w.conv("conv_out", prev, channels, 1, 17, 1, 0, true);
    w.conv("conv_pad", "conv_out", 1, 1, 1, 1, 2048, true);
    w.sum("Eltwise1", "conv_pad", "Input1");
    const int final = w.conv("conv_final", "Eltwise1", 1, 1, 63, 1, 31, false);
    if (net.residualOutput)
        w.sum("Eltwise2", "conv_final", "Eltwise1");
    else
        w.dropout("Eltwise2", "conv_final");

    if (!random) {
        // Everything but the residual path is zero, so Eltwise1 = input exactly.
        w.blob(final, 0).data[31] = net.residualOutput ? gain - 1.0f : gain;
    }
}

void buildEchoNet(CaffeWriter &w, bool random, float gain)
{
    const int encoder[10] = {4, 4, 8, 16, 32, 64, 128, 256, 512, 512};
    const int decoder[9] = {512, 256, 128, 64, 32, 16, 8, 4, 4};
    const int offsets[9] = {8, 24, 56, 120, 248, 504, 1016, 2040, 4088};

    w.input("Input1", kBlock);
    std::array<std::string, 10> levels;
    std::string prev = "Input1";
    int channels = 1, first = -1;
    for (int i = 0; i < 10; ++i) {
        const std::string conv = "conv_enc" + std::to_string(i + 1);
        const int layer = w.conv(conv, prev, channels, encoder[i], 9, i == 0 ? 1 : 2, 0, true);
        if (i == 0)
            first = layer;
        w.batchNorm(conv + "_bn", conv, encoder[i]);
        w.scale(conv + "_scale", conv + "_bn", encoder[i]);
        w.relu(conv + "_relu", conv + "_scale", kLeakySlope);
        levels[i] = prev = conv + "_relu";
        channels = encoder[i];
    }
    for (int s = 0; s < 9; ++s) {
        const std::string n = std::to_string(s + 1);
        const std::string conv = "conv_dec" + n;
        w.deconv("deconv" + n, prev, channels);
        w.conv(conv, "deconv" + n, channels, decoder[s], 9, 1, 0, true);
        w.batchNorm(conv + "_bn", conv, decoder[s]);
        w.scale(conv + "_scale", conv + "_bn", decoder[s]);
        w.relu(conv + "_relu", conv + "_scale", 0);
        w.crop("crop" + n, levels[8 - s], conv + "_relu", 3, offsets[s]);
        w.concat("concat" + n, conv + "_relu", "crop" + n);
        prev = "concat" + n;
        channels = decoder[s] + encoder[8 - s];
    }
    const int out = w.conv("conv_out", prev, channels, 1, 9, 1, 0, true);
    const int pad = w.conv("conv_pad", "conv_out", 1, 1, 1, 1, 4092, true);
    w.power("Eltwise2", "conv_pad");

    if (!random) {
        // First layer: +x and -x at the centre tap. leaky(x) - leaky(-x) = 1.2 x, so the
        // output layer reads both skip channels (after the 4 decoder channels) back as x.
        std::vector<float> &enc = w.blob(first, 0).data; // (4, 1, 1, 9)
        enc[0 * 9 + 4] = 1.0f;
        enc[1 * 9 + 4] = -1.0f;
        std::vector<float> &o = w.blob(out, 0).data; // (1, 8, 1, 9)
        const float back = float(double(gain) / (1.0 + double(kLeakySlope)));
        o[4 * 9 + 4] = back;
        o[5 * 9 + 4] = -back;
        w.blob(pad, 0).data = {1.0f};
    }
}

template <typename T>
bool take(const std::string &bytes, size_t &pos, T *value)
{
    if (bytes.size() - pos < sizeof(T))
        return false;
    std::memcpy(value, bytes.data() + pos, sizeof(T));
    pos += sizeof(T);
    return true;
}

// Replaces the writer's blobs by those of a weights file; false with a message on any
// mismatch, so that a stale file never yields a silently half-trained model.
bool loadWeights(CaffeWriter &w, const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto fail = [&](const std::string &why) {
        std::fprintf(stderr, "mirelune-modelgen: %s: %s\n", path.c_str(), why.c_str());
        return false;
    };
    if (bytes.compare(0, 4, "MLWT") != 0)
        return fail("not a weights file");
    std::vector<std::vector<bool>> given(size_t(w.layerCount()));
    for (int l = 0; l < w.layerCount(); ++l)
        given[size_t(l)].assign(size_t(w.blobCount(l)), false);
    size_t pos = 4;
    while (pos < bytes.size()) {
        uint32_t nameLength = 0, index = 0, dims = 0;
        if (!take(bytes, pos, &nameLength) || bytes.size() - pos < nameLength)
            return fail("truncated record");
        const std::string name = bytes.substr(pos, nameLength);
        pos += nameLength;
        if (!take(bytes, pos, &index) || !take(bytes, pos, &dims) || dims > 8)
            return fail("truncated record for " + name);
        std::vector<int64_t> shape(dims);
        for (int64_t &d : shape)
            if (!take(bytes, pos, &d))
                return fail("truncated record for " + name);
        const int layer = w.find(name);
        if (layer < 0 || int(index) >= w.blobCount(layer))
            return fail("no blob " + std::to_string(index) + " in layer " + name);
        CaffeWriter::Blob &blob = w.blob(layer, int(index));
        if (shape != blob.shape)
            return fail("wrong shape for blob " + std::to_string(index) + " of " + name);
        const size_t n = blob.data.size() * sizeof(float);
        if (bytes.size() - pos < n)
            return fail("truncated data for " + name);
        std::memcpy(blob.data.data(), bytes.data() + pos, n);
        pos += n;
        given[size_t(layer)][index] = true;
    }
    for (int l = 0; l < w.layerCount(); ++l)
        for (int b = 0; b < w.blobCount(l); ++b)
            if (!given[size_t(l)][size_t(b)])
                return fail("no data for blob " + std::to_string(b) + " of " + w.layerName(l));
    return true;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

int usage();

int writeNet(const std::string &net, const std::string &out, float gain, bool random,
             unsigned seed, const std::string &weightsDir, const std::string &broken)
{
    CaffeWriter w(net, random ? CaffeWriter::Fill::Random : CaffeWriter::Fill::Zero, seed);
    if (net == "reverbane_ai") {
        buildEchoNet(w, random, gain);
    } else {
        const WaveNet *found = nullptr;
        for (const WaveNet &n : kWaveNets)
            if (net == n.name)
                found = &n;
        if (!found)
            return usage();
        buildWaveNet(w, *found, random, gain);
    }
    const std::string trained = weightsDir + "/" + net + ".weights";
    if (!weightsDir.empty() && exists(trained) && !loadWeights(w, trained))
        return 1;

    std::string weights = w.caffemodel();
    if (broken == "truncated")
        weights.resize(weights.size() / 2);
    else if (broken == "empty")
        weights.clear();
    mkdir(out.c_str(), 0755);
    if (!writeFile(out + "/model.prototxt", w.prototxt())
        || !writeFile(out + "/model.caffemodel", weights)) {
        std::fprintf(stderr, "mirelune-modelgen: cannot write into %s\n", out.c_str());
        return 1;
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: mirelune-modelgen --net gustwane|plosivex|clothmute|reverbane_ai|all"
                         " --out DIR [--gain G] [--random SEED] [--weights DIR]"
                         " [--broken truncated|empty]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::string net, out, broken, weights;
    float gain = 1.0f;
    bool random = false;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i], value = argv[i + 1];
        if (opt == "--net")
            net = value;
        else if (opt == "--out")
            out = value;
        else if (opt == "--gain")
            gain = std::strtof(value.c_str(), nullptr);
        else if (opt == "--random")
            random = true, seed = unsigned(std::strtoul(value.c_str(), nullptr, 10));
        else if (opt == "--weights")
            weights = value;
        else if (opt == "--broken")
            broken = value;
        else
            return usage();
    }
    if (net.empty() || out.empty() || (!broken.empty() && broken != "truncated" && broken != "empty"))
        return usage();

    if (net != "all")
        return writeNet(net, out, gain, random, seed, weights, broken);
    mkdir(out.c_str(), 0755);
    for (const char *name : {"gustwane", "plosivex", "clothmute", "reverbane_ai"})
        if (int code = writeNet(name, out + "/" + name, gain, random, seed, weights, broken))
            return code;
    return 0;
}
