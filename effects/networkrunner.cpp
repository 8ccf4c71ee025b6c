#include "effects/networkrunner.h"

#include "effects/floatmode.h"
#include "effects/modeldirectory.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

QByteArray readModelFile(const QString &base, const QString &folder, const char *file)
{
    QFile f(base + folder + "/" + file);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    // OpenCV takes an empty weights buffer for a net without weights and fails only in
    // the passes, so an empty file counts as one that did not load.
    if (bytes.isEmpty())
        std::fprintf(stderr, "Can't load %s/%s\n", qPrintable(folder), file);
    return bytes;
}

void copyInput(const cv::Mat &blob, std::vector<float> &out)
{
    const size_t n = std::min(out.size(), blob.total());
    std::memcpy(out.data(), blob.ptr<float>(), n * sizeof(float));
}

} // namespace

NetworkRunner::NetworkRunner(const QString &folder)
    : NetworkRunner(folder, ModelDirectory::get())
{
}

NetworkRunner::NetworkRunner(const QString &folder, const QString &directory)
    : NetworkRunner(folder, directory, Deferred())
{
    load();
}

NetworkRunner::NetworkRunner(const QString &folder, Deferred deferred)
    : NetworkRunner(folder, ModelDirectory::get(), deferred)
{
}

NetworkRunner::NetworkRunner(const QString &folder, const QString &directory, Deferred)
    : folder_(folder)
    , base_(directory.isEmpty() ? QStringLiteral(":/plugins/") : directory + "/")
{
    const int shape[4] = {1, 1, 1, kBlock};
    inputBlob_ = cv::Mat(4, shape, CV_32F, cv::Scalar(0));
}

bool NetworkRunner::load()
{
    std::call_once(loadOnce_, [this] { loadNow(); });
    return loaded_;
}

void NetworkRunner::loadNow()
{
    const QByteArray proto = readModelFile(base_, folder_, "model.prototxt");
    const QByteArray weights = readModelFile(base_, folder_, "model.caffemodel");
    if (!proto.isEmpty() && !weights.isEmpty()) {
        try {
            net_ = cv::dnn::readNetFromCaffe(proto.constData(), size_t(proto.size()),
                                             weights.constData(), size_t(weights.size()));
        } catch (const cv::Exception &e) {
            std::fprintf(stderr, "Exception: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Unknown exception\n");
        }
    }
    if (net_.empty()) {
        std::fprintf(stderr, "Can't load network by using the following files: \n");
        return;
    }
    net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    loaded_ = true;
    model_ = base_ + folder_;
}

bool NetworkRunner::runNetwork(const cv::Mat &blob, std::vector<float> &out)
{
    if (!load()) {
        copyInput(blob, out);
        return false;
    }
    // OpenCV splits a pass over TBB threads of its own, which take the mode of the thread
    // that first started one: in the default mode everywhere, the answer never depends on
    // how a pass was split or on which thread came first.
    const ScopedFloatMode defaultMode(0);
    try {
        net_.setInput(blob, "Input1", 1.0, cv::Scalar());
        const cv::Mat answer = net_.forward("Eltwise2");
        const size_t n = std::min(out.size(), answer.total());
        std::memcpy(out.data(), answer.ptr<float>(), n * sizeof(float));
        return true;
    } catch (const cv::Exception &e) {
        std::fprintf(stderr, "Exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown exception");
    }
    copyInput(blob, out);
    return false;
}

double NetworkRunner::timePasses(std::vector<float> &out)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        runNetwork(inputBlob_, out);
    const std::chrono::duration<double> total = std::chrono::steady_clock::now() - start;
    return total.count() / 5;
}

int NetworkRunner::layerCount() const
{
    return loaded_ ? int(net_.getLayerNames().size()) : 0;
}
