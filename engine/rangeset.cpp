/*
 * Stores each range as start to length in a map ordered by start. Lookups use upper_bound and step
 * back one, because only the predecessor can begin at or before a point.
 */
#include "engine/rangeset.h"

#include <algorithm>
#include <iterator>

void RangeSet::add(int64_t start, int64_t length)
{
    if (length <= 0)
        return;
    int64_t end = start + length;
    auto it = ranges_.upper_bound(start);
    if (it != ranges_.begin()) {
        auto prev = std::prev(it);
        // Example: with [10, 20) held, add(20, 5) finds 10 + 10 >= 20, so the held range grows to
        // [10, 25).
        if (prev->first + prev->second >= start) {
            // Reaches the new range: grow it instead of inserting.
            end = std::max(end, prev->first + prev->second);
            start = prev->first;
            it = prev;
        } else {
            // Inserted with length 0; its real length is set after the merge loop.
            it = ranges_.emplace_hint(it, start, 0);
        }
    } else {
        it = ranges_.emplace_hint(it, start, 0);
    }
    // Swallow every following range that the grown one reaches, touching included.
    auto next = std::next(it);
    // The <= merges a range that starts exactly at end, so touching ranges become one.
    while (next != ranges_.end() && next->first <= end) {
        end = std::max(end, next->first + next->second);
        next = ranges_.erase(next);
    }
    it->second = end - start;
}

void RangeSet::gaps(int64_t start, int64_t length, std::vector<Range> &out) const
{
    out.clear();
    if (length <= 0)
        return;
    const int64_t end = start + length;
    int64_t at = start;
    auto it = ranges_.upper_bound(start);
    if (it != ranges_.begin()) {
        const auto prev = std::prev(it);
        // Starts past the predecessor's end, because the part before it is already covered.
        at = std::max(at, prev->first + prev->second);
    }
    for (; at < end && it != ranges_.end() && it->first < end; ++it) {
        if (it->first > at)
            out.push_back({at, it->first - at});
        at = std::max(at, it->first + it->second);
    }
    if (at < end)
        out.push_back({at, end - at});
}

bool RangeSet::covers(int64_t start, int64_t length) const
{
    if (length <= 0)
        return true;
    auto it = ranges_.upper_bound(start);
    if (it == ranges_.begin())
        return false;
    --it;
    // Because ranges are merged, a covered span must lie inside a single range, so only the
    // predecessor is checked.
    return it->first + it->second >= start + length;
}

std::vector<RangeSet::Range> RangeSet::ranges() const
{
    std::vector<Range> out;
    out.reserve(ranges_.size());
    for (const auto &r : ranges_)
        out.push_back({r.first, r.second});
    return out;
}
