#pragma once

#include "effects/dereverbconfig.h"
#include "effects/dereverbengine.h"

#include <algorithm>
#include <vector>

// Header-only (testcommon does not link the effects): what the neural echo unit's DSP
// stage makes of one channel. The dereverberation engine at the unit's fixed amount 0.68
// runs over the signal with its first two blocks fed twice; its two refused blocks and
// the two repeats are dropped, so sample k of the answer belongs to input sample k. Only
// whole blocks are answered.
namespace DspStageReference {

inline std::vector<float> run(const std::vector<float> &x, int rate)
{
    constexpr int block = 2048;
    DereverbConfig config;
    config.amount = 0.68f;
    DereverbEngine engine(block, rate, true, 2, config);
    std::vector<float> feed(x.begin(), x.begin() + std::min<size_t>(x.size(), 2 * block));
    feed.insert(feed.end(), x.begin(), x.end());
    std::vector<float> out, b(block);
    int repeats = 2;
    for (size_t at = 0; at + block <= feed.size(); at += block) {
        b.assign(feed.begin() + long(at), feed.begin() + long(at + block));
        if (!engine.processBlock(b, config.shortTime, config.longTime, config.amount, 1.0f, 1.0f,
                                 1.0f, config.lowCut, &config.ratios, &config.volumes))
            continue;
        if (repeats > 0) {
            --repeats;
            continue;
        }
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

} // namespace DspStageReference
