/*
 * Turns the layers collected by CaffeWriter into a text definition and a binary weights file, with
 * the protocol-buffer wire format encoded by hand. add appends layers in call order and names each
 * layer's output after the layer itself. The helpers create their blobs at once, as zeros,
 * constants or random values, so callers can overwrite them through blob() before caffemodel()
 * encodes them. The binary file nests length-delimited messages: blob inside layer inside net.
 */
#include "tools/modelgen/caffewriter.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace {

// Protocol-buffer wire format: the few pieces the weights file needs.
void varint(std::string &out, uint64_t v)
{
    // Writes 7 bits at a time, lowest first, with the high bit set on every byte but the last; for
    // example 300 becomes 0xAC 0x02.
    while (v >= 0x80) {
        out.push_back(char(v | 0x80));
        v >>= 7;
    }
    out.push_back(char(v));
}

void key(std::string &out, int field, int wireType)
{
    // A field key is the field number shifted left by 3 with the wire type in the low bits; for
    // example field 100 with wire type 2 gives 802, written as 0xA2 0x06.
    varint(out, uint64_t(field) << 3 | uint64_t(wireType));
}

// Wire type 2, length-delimited, is the key, then the byte count, then the raw bytes. It serves
// both for strings and for nested messages.
void bytesField(std::string &out, int field, const std::string &bytes)
{
    key(out, field, 2);
    varint(out, bytes.size());
    out += bytes;
}

// Caffe's field numbers.
enum : int {
    NetName = 1,
    NetLayer = 100,
    LayerName = 1,
    LayerType = 2,
    LayerBlobs = 7,
    BlobData = 5,
    BlobShapeField = 7,
    ShapeDim = 1,
};

std::string encodeBlob(const CaffeWriter::Blob &blob)
{
    // All dimensions go packed into one length-delimited field. Shape {4, 1, 1, 9} gives dims 04
    // 01 01 09, wrapped as 0A 04 04 01 01 09.
    std::string shape, dims;
    for (int64_t d : blob.shape)
        varint(dims, uint64_t(d));
    bytesField(shape, ShapeDim, dims);

    std::string out;
    bytesField(out, BlobShapeField, shape);
    // Four bytes per float, packed, so for example 9 values give a 36-byte field.
    std::string data(blob.data.size() * sizeof(float), '\0');
    // The wire format is little-endian, as is every machine this runs on.
    std::memcpy(data.data(), blob.data.data(), data.size());
    bytesField(out, BlobData, data);
    return out;
}

// An empty shape gives 1, and any zero dimension gives 0 elements.
int64_t product(const std::vector<int64_t> &shape)
{
    int64_t n = 1;
    for (int64_t d : shape)
        n *= d;
    return n;
}

} // namespace

CaffeWriter::CaffeWriter(std::string name, Fill fill, unsigned seed)
    : name_(std::move(name)), fill_(fill), random_(seed)
{
}

// The returned reference stays valid only until the next add, since push_back may move the layers.
CaffeWriter::Layer &CaffeWriter::add(const std::string &name, const std::string &type,
                                     std::vector<std::string> bottoms, std::string params)
{
    layers_.push_back({name, type, std::move(bottoms), std::move(params), {}});
    return layers_.back();
}

CaffeWriter::Blob CaffeWriter::weights(std::vector<int64_t> shape, int fanIn)
{
    // With random filling the bound is 1 / sqrt(fanIn); for example a fan-in of 17 gives values in
    // about ±0.2425.
    Blob b{shape, std::vector<float>(size_t(product(shape)), 0.0f)};
    if (fill_ == Fill::Random) {
        const float limit = 1.0f / std::sqrt(float(fanIn));
        std::uniform_real_distribution<float> dist(-limit, limit);
        for (float &v : b.data)
            v = dist(random_);
    }
    return b;
}

// A linear scan that returns the first match, so with duplicate names the lowest index wins.
int CaffeWriter::find(const std::string &name) const
{
    for (int i = 0; i < layerCount(); ++i)
        if (layers_[i].name == name)
            return i;
    return -1;
}

void CaffeWriter::input(const std::string &name, int width)
{
    add(name, "Input", {},
        "input_param { shape { dim: 1 dim: 1 dim: 1 dim: " + std::to_string(width) + " } }");
}

int CaffeWriter::conv(const std::string &name, const std::string &bottom, int in, int out,
                      int kernel, int stride, int pad, bool bias, int group)
{
    std::ostringstream p;
    // The convolution is one-dimensional: kernel height 1, stride height 1 and padding only on the
    // width. For example, in 1, out 7, kernel 17 gives weights (7, 1, 1, 17) with a fan-in of 17.
    p << "convolution_param { num_output: " << out << " bias_term: " << (bias ? "true" : "false")
      << " pad_h: 0 pad_w: " << pad << " kernel_h: 1 kernel_w: " << kernel
      << " stride_h: 1 stride_w: " << stride << " group: " << group << " }";
    Layer &l = add(name, "Convolution", {bottom}, p.str());
    l.blobs.push_back(weights({out, in / group, 1, kernel}, in / group * kernel));
    // The bias starts at zero even under random filling.
    if (bias)
        l.blobs.push_back(Blob{{out}, std::vector<float>(size_t(out), 0.0f)});
    return layerCount() - 1;
}

int CaffeWriter::deconv(const std::string &name, const std::string &bottom, int channels)
{
    std::ostringstream p;
    // With group equal to channels, each channel is upsampled by 2 using its own two taps, so the
    // fan-in is 2.
    p << "convolution_param { num_output: " << channels
      << " bias_term: false kernel_h: 1 kernel_w: 2 stride_h: 1 stride_w: 2 group: " << channels
      << " }";
    Layer &l = add(name, "Deconvolution", {bottom}, p.str());
    l.blobs.push_back(weights({channels, 1, 1, 2}, 2));
    return layerCount() - 1;
}

void CaffeWriter::relu(const std::string &name, const std::string &bottom, float negativeSlope)
{
    // A slope of 0 writes no parameter block. std::to_string gives six decimals, for example 0.2f
    // becomes "0.200000".
    add(name, "ReLU", {bottom},
        negativeSlope != 0 ? "relu_param { negative_slope: " + std::to_string(negativeSlope) + " }"
                           : std::string());
}

void CaffeWriter::crop(const std::string &name, const std::string &bottom,
                       const std::string &shape, int axis, int offset)
{
    // The second bottom supplies only the shape the first is cropped to, from `offset` along
    // `axis`.
    add(name, "Crop", {bottom, shape},
        "crop_param { axis: " + std::to_string(axis) + " offset: " + std::to_string(offset) + " }");
}

void CaffeWriter::concat(const std::string &name, const std::string &a, const std::string &b)
{
    add(name, "Concat", {a, b}, "concat_param { axis: 1 }");
}

void CaffeWriter::sum(const std::string &name, const std::string &a, const std::string &b)
{
    add(name, "Eltwise", {a, b}, "eltwise_param { operation: SUM }");
}

void CaffeWriter::dropout(const std::string &name, const std::string &bottom)
{
    add(name, "Dropout", {bottom}, "dropout_param { dropout_ratio: 0.5 }");
}

void CaffeWriter::power(const std::string &name, const std::string &bottom)
{
    add(name, "Power", {bottom}, "power_param { power: 1 scale: 1 shift: 0 }");
}

void CaffeWriter::batchNorm(const std::string &name, const std::string &bottom, int channels)
{
    Layer &l = add(name, "BatchNorm", {bottom},
                   "batch_norm_param { use_global_stats: true eps: 1e-05 }");
    // The stored mean is 0 and the variance plus eps is exactly 1, so nothing is shifted or
    // scaled. The single 1 in the third blob is the factor the stored statistics are divided by.
    l.blobs.push_back(Blob{{channels}, std::vector<float>(size_t(channels), 0.0f)});
    l.blobs.push_back(Blob{{channels}, std::vector<float>(size_t(channels), 1.0f - 1e-5f)});
    l.blobs.push_back(Blob{{1}, {1.0f}});
}

void CaffeWriter::scale(const std::string &name, const std::string &bottom, int channels)
{
    Layer &l = add(name, "Scale", {bottom}, "scale_param { bias_term: true }");
    // A multiplier of 1 and a bias of 0, whatever the fill, make this layer an identity.
    l.blobs.push_back(Blob{{channels}, std::vector<float>(size_t(channels), 1.0f)});
    l.blobs.push_back(Blob{{channels}, std::vector<float>(size_t(channels), 0.0f)});
}

std::string CaffeWriter::prototxt() const
{
    std::ostringstream out;
    // Names and types are written between quotes as they stand, without escaping.
    out << "name: \"" << name_ << "\"\n";
    for (const Layer &l : layers_) {
        out << "layer {\n  name: \"" << l.name << "\"\n  type: \"" << l.type << "\"\n";
        for (const std::string &b : l.bottoms)
            out << "  bottom: \"" << b << "\"\n";
        // Every layer's top carries its own name, which is why bottoms elsewhere name layers.
        out << "  top: \"" << l.name << "\"\n";
        if (!l.params.empty())
            out << "  " << l.params << "\n";
        out << "}\n";
    }
    return out.str();
}

// Layers without blobs, such as Input, ReLU, Crop and Concat, are left out; the rest are written
// in the order they were added.
std::string CaffeWriter::caffemodel() const
{
    std::string out;
    bytesField(out, NetName, name_);
    for (const Layer &l : layers_) {
        if (l.blobs.empty())
            continue;
        std::string layer;
        bytesField(layer, LayerName, l.name);
        bytesField(layer, LayerType, l.type);
        for (const Blob &b : l.blobs)
            bytesField(layer, LayerBlobs, encodeBlob(b));
        bytesField(out, NetLayer, layer);
    }
    return out;
}
