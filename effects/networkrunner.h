#pragma once

#include <QString>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <mutex>
#include <vector>

// One Caffe waveform network run on the CPU through OpenCV: loading, the input blob and
// single passes. A runner belongs to one unit and is used by one thread at a time (the
// unit's latency measurement, then its worker).
//
// Without a network (a model file missing, empty or unreadable) every pass copies its
// input to its output and never calls OpenCV, so the unit passes audio through.
class NetworkRunner
{
public:
    // Samples per network block, input and output.
    static constexpr int kBlock = 16384;

    // Loads "<folder>/model.prototxt" and "<folder>/model.caffemodel" from `directory`,
    // or from the resources under ":/plugins/" when `directory` is empty; the first form
    // takes the folder set by ModelDirectory. Failures are
    // reported on standard error: "Can't load <folder>/<file>" per file that does not
    // open or is empty, "Exception: <text>" when the reader throws, and then
    // "Can't load network by using the following files: ".
    explicit NetworkRunner(const QString &folder);
    NetworkRunner(const QString &folder, const QString &directory);
    // Takes the folder set by ModelDirectory now and loads at the first load() or pass:
    // a unit that is never switched on costs neither the time nor the memory.
    struct Deferred {};
    NetworkRunner(const QString &folder, Deferred);

    // Loads the network unless that was done before; any thread, once. Returns
    // hasNetwork().
    bool load();
    bool hasNetwork() const { return loaded_; }
    // Where the network came from ("<directory>/<folder>"); empty without a network.
    QString modelKey() const { return loaded_ ? model_ : QString(); }

    // 1 x 1 x 1 x kBlock floats, zero at construction; allocated even without a network.
    cv::Mat &inputBlob() { return inputBlob_; }
    float *input() { return inputBlob_.ptr<float>(); }

    // One pass of `blob` ("Input1", scale 1, zero mean) up to "Eltwise2": `out` receives
    // the answer's first out.size() samples. When the pass fails ("Exception: <text>" or
    // "Unknown exception" on standard error) or there is no network, `out` receives the
    // blob's samples instead. Returns whether the network answered. The pass runs in the
    // default float mode whatever the caller's (FloatMode).
    bool runNetwork(const cv::Mat &blob, std::vector<float> &out);

    // The mean duration in seconds of five passes of the current input blob into `out`.
    double timePasses(std::vector<float> &out);

    // Number of layers as OpenCV lists them (the input layer is not one); 0 without one.
    int layerCount() const;

private:
    NetworkRunner(const QString &folder, const QString &directory, Deferred);
    void loadNow();

    QString folder_;
    QString base_;
    std::once_flag loadOnce_;
    cv::dnn::Net net_;
    cv::Mat inputBlob_;
    bool loaded_ = false;
    QString model_;
};
