#pragma once

#include <tbb/parallel_for.h>

#include <atomic>
#include <utility>

// tbb::parallel_for over the indices [first, last), with the order TBB's fork and join
// give written where ThreadSanitizer can see it. TBB hands its tasks to the workers and
// learns that they are done inside its own library, which is not instrumented; without
// the pair of atomics every read of the caller's data in a worker, and every read of a
// worker's results after the loop, looks raced. They cost two atomic operations per index,
// nothing beside a band's or a strip's work. `partitioner` passes on to TBB.
template <typename Body, typename... Partitioner>
void parallelFor(int first, int last, const Body &body, Partitioner &&...partitioner)
{
    std::atomic<int> handed{0};
    std::atomic<int> done{0};
    handed.store(1, std::memory_order_release);
    tbb::parallel_for(
        first, last,
        [&](int i) {
            (void)handed.load(std::memory_order_acquire);
            body(i);
            done.fetch_add(1, std::memory_order_release);
        },
        std::forward<Partitioner>(partitioner)...);
    (void)done.load(std::memory_order_acquire);
}
