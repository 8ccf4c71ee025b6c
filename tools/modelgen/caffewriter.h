#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Builds a Caffe network layer by layer and writes it as a text definition
// (model.prototxt) and a binary weights file (model.caffemodel). The binary file holds
// only the few NetParameter fields a reader needs: the net name and, per layer with
// weights, its name, type and blobs (shape and float data).
class CaffeWriter
{
public:
    struct Blob
    {
        std::vector<int64_t> shape;
        std::vector<float> data;
    };

    // How weights are filled when a layer is added: zeros, or uniform random values
    // scaled by 1 / sqrt(fan-in) so that activations stay in range.
    enum class Fill { Zero, Random };

    explicit CaffeWriter(std::string name, Fill fill = Fill::Zero, unsigned seed = 1);

    void input(const std::string &name, int width);
    // Width-k convolution along the width axis; weights (out, in / group, 1, k).
    // Returns the index of the layer so that callers may set weights afterwards.
    int conv(const std::string &name, const std::string &bottom, int in, int out, int kernel,
             int stride, int pad, bool bias, int group = 1);
    // Depthwise transposed convolution, width 2, stride 2; weights (c, 1, 1, 2).
    int deconv(const std::string &name, const std::string &bottom, int channels);
    void relu(const std::string &name, const std::string &bottom, float negativeSlope);
    void crop(const std::string &name, const std::string &bottom, const std::string &shape,
              int axis, int offset);
    void concat(const std::string &name, const std::string &a, const std::string &b);
    void sum(const std::string &name, const std::string &a, const std::string &b);
    void dropout(const std::string &name, const std::string &bottom);
    void power(const std::string &name, const std::string &bottom);
    // Stored statistics: mean 0 and a variance that cancels the default epsilon.
    void batchNorm(const std::string &name, const std::string &bottom, int channels);
    // Scale with bias, 1 and 0.
    void scale(const std::string &name, const std::string &bottom, int channels);

    Blob &blob(int layer, int index) { return layers_[layer].blobs[index]; }
    int blobCount(int layer) const { return int(layers_[layer].blobs.size()); }
    int layerCount() const { return int(layers_.size()); }
    // The index of the layer of that name, -1 when there is none.
    int find(const std::string &name) const;
    const std::string &layerName(int layer) const { return layers_[layer].name; }

    std::string prototxt() const;
    std::string caffemodel() const;

private:
    struct Layer
    {
        std::string name, type;
        std::vector<std::string> bottoms;
        std::string params; // text-format parameter block, may be empty
        std::vector<Blob> blobs;
    };

    Layer &add(const std::string &name, const std::string &type,
               std::vector<std::string> bottoms, std::string params = {});
    Blob weights(std::vector<int64_t> shape, int fanIn);

    std::string name_;
    Fill fill_;
    std::mt19937 random_;
    std::vector<Layer> layers_;
};
