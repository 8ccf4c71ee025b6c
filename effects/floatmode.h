#pragma once

#include <functional>
#include <thread>
#include <utility>

// Flush-to-zero (FTZ: a denormal result becomes 0) and denormals-are-zero (DAZ: a
// denormal operand reads as 0) for the threads that render audio. Filter states and
// envelopes that decay through a long silence reach denormal values, which the CPU
// computes many times slower than normal ones: without the flags a silence would cost
// more than sound.
//
// Who sets them: every thread that renders audio, once at its start (the effect node's
// thread, the units' own threads through startAudioThread, the harness). A parallel loop
// over a unit's bands runs each task in the mode the thread that started the loop has
// then (parallelForInCallersMode; TBB itself would give its threads the mode that thread
// had when it first used TBB), so that a band's result never depends on which thread ran
// it, and TBB's threads are left as they were. The networks run in the default mode on
// every thread (NetworkRunner): OpenCV spreads a pass over TBB threads of its own.
namespace FloatMode {

// The FTZ and DAZ bits of the calling thread's SSE control register; 0 is the default.
unsigned current();
// Sets the calling thread's FTZ and DAZ bits to those of `mode`, nothing else.
void set(unsigned mode);
// Both bits, as current() reports them.
unsigned flushing();
// Sets FTZ and DAZ on the calling thread.
inline void flushDenormals() { set(flushing()); }
// False on a CPU without the two flags (the calls above then do nothing).
bool isSupported();

} // namespace FloatMode

// Sets the calling thread's mode for the life of the object and restores the old one.
class ScopedFloatMode
{
public:
    explicit ScopedFloatMode(unsigned mode) : saved_(FloatMode::current())
    {
        if (mode != saved_)
            FloatMode::set(mode);
    }
    ~ScopedFloatMode()
    {
        if (FloatMode::current() != saved_)
            FloatMode::set(saved_);
    }
    ScopedFloatMode(const ScopedFloatMode &) = delete;
    ScopedFloatMode &operator=(const ScopedFloatMode &) = delete;

private:
    const unsigned saved_;
};

// parallelFor over [first, last), every call of body(i) in the caller's mode.
void parallelForInCallersMode(int first, int last, const std::function<void(int)> &body);

// A std::thread that renders audio: FTZ and DAZ are set before `f` runs.
template <typename F>
std::thread startAudioThread(F &&f)
{
    return std::thread([f = std::forward<F>(f)]() mutable {
        FloatMode::flushDenormals();
        f();
    });
}
