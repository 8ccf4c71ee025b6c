#pragma once

#include "engine/basenode.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <thread>

// Header-only: testcommon does not link the engine.
// Pushes PCM into a node the way the processor thread does: blocks of 256 frames, the
// last one with the end flag, stopping at the first refused push (a seek aborts the ring).
class NodeFeeder
{
public:
    NodeFeeder(BaseNode &node, QByteArray pcm, int frameBytes, bool endOfStream = true)
        : node_(node), pcm_(std::move(pcm)), frameBytes_(frameBytes), end_(endOfStream)
    {
        thread_ = std::thread([this] { run(); });
    }
    // A feeder still blocked in a push when the test ends early (a failed check) would
    // wait forever: interrupt the node as a seek does, so that the push gives up.
    ~NodeFeeder()
    {
        if (!done_.load() && !node_.isInterrupted()) {
            node_.beginSeek();
            join();
            node_.endSeek(0);
        }
        join();
    }

    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool done() const { return done_.load(); }

private:
    void run()
    {
        const int block = 256 * frameBytes_;
        for (int at = 0; at < pcm_.size(); at += block) {
            const int n = std::min(block, int(pcm_.size()) - at);
            const bool last = at + n >= pcm_.size();
            if (!node_.push(pcm_.constData() + at, uint32_t(n), true, 0, last && end_))
                break;
        }
        done_.store(true);
    }

    BaseNode &node_;
    QByteArray pcm_;
    int frameBytes_;
    bool end_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};
