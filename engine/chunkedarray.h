#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <type_traits>

#include <sys/mman.h>

// A long array of T that holds memory only where something was written: chunks of 2 MiB,
// mapped (zero) by the first write into them. Unwritten elements read as T(), which must
// be all zero bits. Writes report an allocation failure instead of throwing, so a file
// too long for memory costs its waveform, not the process. Not thread-safe.
//
// Chunks are aligned to 2 MiB and offered to the kernel as huge pages: filling an hour
// of samples then takes a few hundred page faults instead of a few hundred thousand.
template <typename T>
class ChunkedArray
{
    static_assert(std::is_trivially_copyable<T>::value, "chunks are raw zeroed memory");
    static constexpr int ChunkBits = 21 - (sizeof(T) >= 8 ? 3 : sizeof(T) >= 4 ? 2 : sizeof(T) >= 2 ? 1 : 0);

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
        Mapping chunk(map());
        if (!chunk)
            return nullptr;
        try {
            return chunks_.emplace(key, std::move(chunk)).first->second.get();
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }

    static constexpr size_t kBytes = size_t(kChunk) * sizeof(T);

    struct Unmap
    {
        void operator()(T *p) const { munmap(p, kBytes); }
    };
    using Mapping = std::unique_ptr<T, Unmap>;

    // kBytes of zero pages at a kBytes boundary: map twice the size, unmap the slack.
    static T *map()
    {
        const size_t span = 2 * kBytes;
        void *p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        const uintptr_t base = reinterpret_cast<uintptr_t>(p);
        const uintptr_t aligned = (base + kBytes - 1) / kBytes * kBytes;
        if (aligned > base)
            munmap(p, aligned - base);
        if (aligned + kBytes < base + span)
            munmap(reinterpret_cast<void *>(aligned + kBytes), base + span - aligned - kBytes);
        madvise(reinterpret_cast<void *>(aligned), kBytes, MADV_HUGEPAGE);
        return reinterpret_cast<T *>(aligned);
    }

    std::map<int64_t, Mapping> chunks_;
};
