#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <new>

// A long array of T that holds memory only where something was written: fixed chunks of
// 2^ChunkBits elements, allocated (zeroed) by the first write into them. Unwritten
// elements read as T(). Writes report an allocation failure instead of throwing, so a
// file too long for memory costs its waveform, not the process. Not thread-safe.
template <typename T, int ChunkBits = 16>
class ChunkedArray
{
public:
    static constexpr int64_t kChunk = int64_t(1) << ChunkBits;

    // Copies `count` elements to `index`; false when memory for a chunk could not be had
    // (what was written before stays). Negative indices are not stored.
    bool write(int64_t index, const T *data, int64_t count)
    {
        while (count > 0) {
            if (index < 0) {
                const int64_t skip = std::min(count, -index);
                index += skip;
                data += skip;
                count -= skip;
                continue;
            }
            T *chunk = chunkFor(index);
            if (!chunk)
                return false;
            const int64_t offset = index & (kChunk - 1);
            const int64_t n = std::min(count, kChunk - offset);
            std::copy(data, data + n, chunk + offset);
            index += n;
            data += n;
            count -= n;
        }
        return true;
    }

    // Copies `count` elements from `index` to `out`, T() where nothing was written.
    void read(int64_t index, T *out, int64_t count) const
    {
        std::fill(out, out + count, T());
        forEachStored(index, count, [&](int64_t at, const T *data, int64_t n) {
            std::copy(data, data + n, out + (at - index));
        });
    }

    // Calls f(index, pointer, n) for each stretch of [index, index + count) that lies in
    // an allocated chunk, in order; the unallocated rest is all T().
    template <typename F>
    void forEachStored(int64_t index, int64_t count, F f) const
    {
        const int64_t end = index + count;
        index = std::max<int64_t>(index, 0);
        if (index >= end)
            return;
        for (auto it = chunks_.lower_bound(index >> ChunkBits);
             it != chunks_.end() && (it->first << ChunkBits) < end; ++it) {
            const int64_t first = std::max(index, it->first << ChunkBits);
            const int64_t last = std::min(end, (it->first + 1) << ChunkBits);
            f(first, it->second.get() + (first & (kChunk - 1)), last - first);
        }
    }

    void clear() { chunks_.clear(); }
    int64_t allocatedBytes() const { return int64_t(chunks_.size()) * kChunk * int64_t(sizeof(T)); }

private:
    T *chunkFor(int64_t index)
    {
        const int64_t key = index >> ChunkBits;
        auto it = chunks_.find(key);
        if (it != chunks_.end())
            return it->second.get();
        std::unique_ptr<T[]> chunk(new (std::nothrow) T[size_t(kChunk)]());
        if (!chunk)
            return nullptr;
        try {
            return chunks_.emplace(key, std::move(chunk)).first->second.get();
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }

    std::map<int64_t, std::unique_ptr<T[]>> chunks_;
};
