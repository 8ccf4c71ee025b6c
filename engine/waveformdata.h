#pragma once

#include "engine/chunkedarray.h"
#include "engine/peak.h"
#include "engine/rangeset.h"
#include "engine/sampleconverter.h"
#include "engine/wakeup.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class AudioProcessor;

// The timeline's peaks: one Peak per block of frames for any range of the file, at the
// block size that the view asks for last. A worker thread reads the float audio of the
// waveform processor's input tap (AudioProcessor::readWaveform), mixes it down to mono
// keeping the loudest channel's peak, keeps the mono samples of what it has read (16-bit,
// in chunks as decoded: 2 bytes a frame) and computes the peaks of the requested blocks,
// announcing each finished chunk with waveformReady. Decoded samples survive a zoom;
// peaks do not. Past the stream's real end (a header may claim more) all is silence.
//
// Requests reach to the end of the file, or 2^20 blocks ahead at deep zooms (peaks
// cost 8 bytes a block). A read that fails (the processor stopped or being sought)
// drops the pending work until the next getPeaks asks again.
//
// getPeaks() and request(): main thread. waveformReady: emitted on the worker thread.
// Lock order: the peaks mutex, then the request mutex; the worker never holds both.
// When memory for samples or peaks cannot be had, the waveform is given up: hasFailed()
// turns true and getPeaks() answers nothing from then on.
// The source must outlive this object.
class WaveformData : public QObject
{
    Q_OBJECT

public:
    explicit WaveformData(AudioProcessor *source, QObject *parent = nullptr);
    ~WaveformData() override;

    // `bins` peaks of `length / bins` frames each from `start`. `out` receives exactly
    // the peaks there are: `bins`, or as many whole blocks as fit before the end when the
    // range reaches beyond the file, none when it starts there or has fewer frames than
    // bins. Peaks not computed yet are zero; they are requested and waveformReady
    // follows. A new block size discards the computed peaks, never the samples.
    void getPeaks(int64_t start, int64_t length, uint32_t bins, std::vector<Peak> &out);
    // Replaces the pending work with the blocks of [start, start + length) whose peaks at
    // the current block size are missing; nothing before the first getPeaks.
    void request(int64_t start, int64_t length);

    // True when every peak that getPeaks (start, length, bins) answers is computed.
    bool isComplete(int64_t start, int64_t length, uint32_t bins);

    // The file's length in frames: the processor's duration, capped at what the stream
    // and the file can hold.
    int64_t totalFrames() const { return total_; }
    bool hasFailed() const { return failed_.load(); }

signals:
    void waveformReady(qlonglong startFrame, qlonglong durationInFrames);

private:
    struct Chunk
    {
        int64_t start;
        int64_t length;
    };

    // The peaks that getPeaks answers for a range at `block` frames each, and how far
    // ahead of `start` it asks for them.
    void span(int64_t start, int64_t length, uint32_t bins, int64_t block, int64_t *count,
              int64_t *reach) const;
    void requestLocked(int64_t start, int64_t length);
    void run();
    bool decode(int64_t start, int64_t length, bool *endOfFile);
    bool storeMono(int64_t start, int64_t frames);
    void computePeaks(int64_t start, int64_t length);
    void fail();

    // --- set at construction, read-only after
    AudioProcessor *source_;
    int64_t total_ = 0;
    int rate_ = 0;
    int channels_ = 0;

    // --- guarded by peaksMutex_
    std::mutex peaksMutex_;
    ChunkedArray<Peak> peaks_;
    int64_t blockSize_ = 0;
    RangeSet computed_;

    // --- guarded by requestMutex_
    std::mutex requestMutex_;
    std::condition_variable requestsChanged_;
    std::deque<Chunk> requests_;

    // --- worker thread only: nothing else reads the samples
    ChunkedArray<int16_t> samples_;
    RangeSet decoded_;
    int64_t knownEnd_ = 0;
    SampleConverter converter_;
    std::vector<float> frames_;
    std::vector<float> mono_;
    std::vector<int16_t> stored_;
    std::vector<Peak> blockPeaks_;

    std::thread worker_;  // started by the first request (main thread)
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
};
