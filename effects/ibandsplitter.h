#pragma once

#include <vector>

// A streaming band splitter for one channel: split() cuts consecutive blocks into bands
// (lowest first) that sum back to the input up to an all-pass phase response; merge()
// recombines the current bands with one gain per band. State runs on from block to block.
class IBandSplitter
{
public:
    // The block holds exactly the splitter's block size. The returned bands stay valid
    // until the next call.
    virtual const std::vector<std::vector<float>> &split(const std::vector<float> &block) = 0;
    // One block: sample n = sum over bands i of bands[i][n] x gains[i]. `gains` holds at
    // least one value per band.
    virtual std::vector<float> merge(const std::vector<float> &gains) = 0;
    // How many samples beyond the current block a consumer may read in the band vectors.
    virtual int lookAhead(int wanted) = 0;
    virtual ~IBandSplitter() = default;
};
