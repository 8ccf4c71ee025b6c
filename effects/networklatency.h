#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class NetworkRunner;

// A neural unit's latency: five timed network passes, measured once and kept for the
// unit's life. At rate r the unit's silent lead is
//     L = fixedFrames + ceil((1.1 x pass + blockSeconds) x r)
// frames, and seconds() answers L / r, so that the effect node drops exactly L frames.
//
// The pass time belongs to the network and the machine: it is timed once per model and
// process, by the first unit that loads it, and every later unit of that model (each
// rebuilt graph) takes the same time without running the network. The network is loaded
// (NetworkRunner::load) just before its timing, so a unit that is never asked about its
// latency loads nothing. isKnown() starts the measurement off the calling thread, so
// that a graph's node never waits for the passes; frames() and seconds() wait for that
// measurement (or load and time on the calling thread when none was started). Loads and
// timings never run in parallel, which would slow each other down.
//
// Any thread. The runner is used by the measurement until it has finished, which the
// first frames()/seconds() waits for; units call one of them before their worker starts.
class NetworkLatency
{
public:
    // `runner` and `passOutput` belong to the unit and outlive this object.
    NetworkLatency(NetworkRunner &runner, std::vector<float> &passOutput, double blockSeconds,
                   int64_t fixedFrames = 0);
    ~NetworkLatency();

    // Every later timing in this process answers `seconds` per pass without running the
    // network: for a test harness, whose checks must not follow the machine's load.
    static void assumePassSeconds(double seconds);

    // Whether frames() and seconds() answer without waiting: the measurement has
    // finished. When it has not started yet, this starts it off the calling thread.
    // Never waits.
    bool isKnown();
    int64_t frames(unsigned rate);
    // L / rate; with no rate yet, the measured seconds without the fixed frames.
    double seconds(unsigned rate);

private:
    void measureInBackground();
    double measured();
    int64_t framesLocked(unsigned rate);
    // The model's pass time, timed now unless this process already knows it or the
    // measurement was abandoned meanwhile (then 0).
    static double passSeconds(NetworkRunner &runner, std::vector<float> &out,
                              const std::atomic<bool> *abandoned);

    NetworkRunner &runner_;
    std::vector<float> &passOutput_;
    const double blockSeconds_;
    const int64_t fixedFrames_;
    std::thread measuring_;
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> measuredFlag_{false};
    double pass_ = -1.0; // written by measuring_ before it ends
    std::mutex mutex_; // guards the three below and the join
    double seconds_ = 0.0;
    unsigned rate_ = 0;
    int64_t frames_ = 0;
};
