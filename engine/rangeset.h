#pragma once

#include <cstdint>
#include <map>
#include <vector>

// An ordered set of frame ranges [start, start + length), kept disjoint and apart: ranges
// that overlap or touch are merged as they are added. Not thread-safe.
class RangeSet
{
public:
    struct Range
    {
        int64_t start = 0;
        int64_t length = 0;
        bool operator==(const Range &o) const { return start == o.start && length == o.length; }
    };

    // Adds [start, start + length); an empty or negative length adds nothing.
    void add(int64_t start, int64_t length);
    // `out` receives, in order, the parts of [start, start + length) that no range covers.
    void gaps(int64_t start, int64_t length, std::vector<Range> &out) const;
    // True when one range covers [start, start + length) (an empty range is covered).
    bool covers(int64_t start, int64_t length) const;
    void clear() { ranges_.clear(); }
    std::vector<Range> ranges() const;

private:
    // start -> length
    std::map<int64_t, int64_t> ranges_;
};
