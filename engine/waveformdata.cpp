#include "engine/waveformdata.h"

#include "engine/audioprocessor.h"
#include "engine/filtervideosourcefile.h"

#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Peaks cost 8 bytes a block: at deep zooms the request looks this many blocks ahead
// instead of to the end of the file (8 MiB of peaks).
constexpr int64_t kPeaksAhead = int64_t(1) << 20;
// The tap hands out at most this much a read.
constexpr uint32_t kReadBytes = 48000;

// The largest |x|, or infinity when x holds a NaN or an infinity. Compares the bit
// patterns without the sign, whose order is that of the magnitudes: an integer maximum
// that the compiler vectorises, where a float one may not be reordered.
float largestMagnitude(const float *x, int64_t n)
{
    uint32_t m = 0;
    for (int64_t i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        bits &= 0x7fffffffu;
        m = bits > m ? bits : m;
    }
    if (m >= 0x7f800000u)
        return std::numeric_limits<float>::infinity();
    float f;
    std::memcpy(&f, &m, sizeof f);
    return f;
}

} // namespace

WaveformData::WaveformData(AudioProcessor *source, QObject *parent)
    : QObject(parent), source_(source)
{
    if (source_) {
        total_ = source_->duration();
        if (source_->source())
            total_ = std::min(total_, source_->source()->plausibleDuration());
        const QAudioFormat format = source_->format();
        rate_ = format.sampleRate();
        channels_ = format.channelCount();
    }
    total_ = std::max<int64_t>(total_, 0);
    knownEnd_ = total_;
    if (!source_ || rate_ <= 0 || channels_ <= 0)
        failed_ = true;
}

WaveformData::~WaveformData()
{
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        stop_ = true;
    }
    requestsChanged_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void WaveformData::getPeaks(int64_t start, int64_t length, uint32_t bins, std::vector<Peak> &out)
{
    if (bins == 0 || length <= 0 || start < 0 || length / bins == 0) {
        out.clear();
        return;
    }
    const int64_t block = length / bins;
    std::lock_guard<std::mutex> lock(peaksMutex_);
    if (failed_) {
        out.clear();
        return;
    }
    if (block != blockSize_) {
        {
            std::lock_guard<std::mutex> requests(requestMutex_);
            requests_.clear();
        }
        // Freeing the peak chunks is cheap; the decoded samples stay.
        blockSize_ = block;
        computed_.clear();
        peaks_.clear();
    }
    if (start >= total_) {
        out.clear();
        return;
    }
    int64_t count = 0, reach = 0;
    span(start, length, bins, block, &count, &reach);
    requestLocked(start, reach);
    out.resize(size_t(count));
    if (count > 0)
        peaks_.read(start / block, out.data(), count);
}

bool WaveformData::isComplete(int64_t start, int64_t length, uint32_t bins)
{
    if (bins == 0 || length <= 0 || start < 0 || length / bins == 0)
        return true;
    const int64_t block = length / bins;
    std::lock_guard<std::mutex> lock(peaksMutex_);
    if (failed_ || start >= total_)
        return true;
    if (block != blockSize_)
        return false;
    int64_t count = 0, reach = 0;
    span(start, length, bins, block, &count, &reach);
    return computed_.covers(start / block * block, count * block);
}

void WaveformData::span(int64_t start, int64_t length, uint32_t bins, int64_t block, int64_t *count,
                        int64_t *reach) const
{
    *count = bins;
    *reach = block * ((total_ - start) / block + 1);
    if (start + length > total_) {
        *count = (total_ - start) / block;
        *reach = block * *count;
    }
    *reach = std::min(*reach, block * std::max(*count, kPeaksAhead));
}

void WaveformData::request(int64_t start, int64_t length)
{
    std::lock_guard<std::mutex> lock(peaksMutex_);
    requestLocked(start, length);
}

void WaveformData::requestLocked(int64_t start, int64_t length)
{
    const int64_t block = blockSize_;
    start = std::max<int64_t>(start, 0);
    const int64_t end = std::min(start + std::max<int64_t>(length, 0), total_);
    if (block <= 0 || failed_ || start >= end)
        return;
    std::vector<RangeSet::Range> gaps;
    computed_.gaps(start, end - start, gaps);
    // About two seconds of whole blocks, at least one block.
    const int64_t chunk = std::max<int64_t>(1, 2 * int64_t(rate_) / block) * block;
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        requests_.clear();
        for (const RangeSet::Range &g : gaps) {
            const int64_t first = g.start / block * block;
            const int64_t last = (g.start + g.length + block - 1) / block * block;
            for (int64_t at = first; at < last; at += chunk)
                requests_.push_back({at, std::min(chunk, last - at)});
        }
    }
    requestsChanged_.notify_all();
    if (!worker_.joinable())
        worker_ = std::thread(&WaveformData::run, this);
}

void WaveformData::run()
{
    if (channels_ > 1) {
        QString error;
        if (!converter_.init(rate_, channels_, AV_SAMPLE_FMT_FLT, rate_, 1, AV_SAMPLE_FMT_FLT, error)) {
            qDebug() << "Waveform: no mono downmix:" << error;
            fail();
            return;
        }
    }
    std::vector<RangeSet::Range> gaps;
    while (!stop_ && !failed_) {
        Chunk chunk{0, 0};
        bool have = false;
        {
            // Asleep until a paint asks for peaks or the owner goes.
            std::unique_lock<std::mutex> lock(requestMutex_);
            requestsChanged_.wait_for(lock, std::chrono::milliseconds(Wakeup::SafetyMs),
                                      [this] { return stop_ || !requests_.empty(); });
            if (!requests_.empty()) {
                chunk = requests_.front();
                requests_.pop_front();
                have = true;
            }
        }
        if (!have)
            continue;
        int64_t block = 0;
        {
            std::lock_guard<std::mutex> lock(peaksMutex_);
            block = blockSize_;
        }
        if (block == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        decoded_.gaps(chunk.start, chunk.length, gaps);
        bool read = true;
        for (const RangeSet::Range &g : gaps) {
            bool endOfFile = false;
            if (!decode(g.start, g.length, &endOfFile)) {
                read = false;
                break;
            }
            if (endOfFile)
                break;
        }
        if (stop_ || failed_)
            break;
        if (!read) {
            // The processor is stopped or being sought: every later chunk would fail (and
            // seek) the same way, so all of them wait for the next paint to ask again.
            {
                std::lock_guard<std::mutex> lock(requestMutex_);
                requests_.clear();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        computePeaks(chunk.start, chunk.length);
    }
}

bool WaveformData::decode(int64_t start, int64_t length, bool *endOfFile)
{
    *endOfFile = false;
    if (length <= 0)
        return false;
    if (start >= knownEnd_) {
        *endOfFile = true;
        return true;
    }
    const int64_t end = std::min(start + length, knownEnd_);
    const int64_t frameBytes = int64_t(channels_) * int64_t(sizeof(float));
    // Whole frames only: 48000 bytes are no whole number of 7-channel frames.
    const int64_t readBytes = std::max<int64_t>(frameBytes, kReadBytes / frameBytes * frameBytes);
    const int64_t sliceFrames = std::max(1, 2 * rate_);
    if (frames_.size() < size_t(sliceFrames * channels_))
        frames_.resize(size_t(sliceFrames * channels_));

    int64_t pos = start;
    while (pos < end) {
        const int64_t n = std::min(end - pos, sliceFrames);
        int64_t filled = 0;
        bool ended = false;
        while (filled < n) {
            const uint32_t want = uint32_t(std::min(readBytes, (n - filled) * frameBytes));
            uint32_t got = 0;
            bool streamEnd = false;
            if (stop_ || !source_->readWaveform(pos + filled, frames_.data() + filled * channels_, want,
                                                &got, &streamEnd))
                return false;
            filled += got / frameBytes;
            if (streamEnd) {
                ended = true;
                break;
            }
            // Neither audio nor the end: the tap was interrupted; try again later.
            if (got == 0)
                return false;
        }
        if (filled > 0 && !storeMono(pos, filled))
            return false;
        pos += filled;
        if (ended) {
            // Nothing lies beyond the stream's end, whatever the header claimed.
            knownEnd_ = pos;
            decoded_.add(pos, total_ - pos);
            *endOfFile = true;
            return true;
        }
    }
    return true;
}

bool WaveformData::storeMono(int64_t start, int64_t frames)
{
    const float *mono = frames_.data();
    float scale = 1.0f;
    if (channels_ > 1) {
        mono_.resize(size_t(std::max<int64_t>(converter_.outputFrames(frames), frames)));
        uint8_t *out[1] = {reinterpret_cast<uint8_t *>(mono_.data())};
        const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(frames_.data())};
        const int done = converter_.convert(out, in, int(frames));
        if (done < 0)
            return false;
        std::fill(mono_.begin() + std::min<int64_t>(done, frames), mono_.begin() + frames, 0.0f);
        // Keep the loudest channel's peak: one channel alone would be halved (or less) by
        // the downmix. A silent downmix (silence, or channels in anti-phase) stays silent.
        const float loudest = largestMagnitude(frames_.data(), frames * channels_);
        const float mixed = largestMagnitude(mono_.data(), frames);
        if (mixed > 0.0f && loudest > 0.0f && std::isfinite(loudest) && std::isfinite(mixed))
            scale = loudest / mixed;
        mono = mono_.data();
    }
    // 16 bits are far finer than any waveform is drawn; beyond full scale is drawn as
    // full scale anyway. Rounded half away from zero, in a loop the compiler vectorises.
    stored_.resize(size_t(frames));
    int16_t *out = stored_.data();
    const float k = scale * 32767.0f;
    for (int64_t i = 0; i < frames; ++i) {
        const float v = std::min(std::max(mono[i] * k, -32767.0f), 32767.0f);
        out[i] = int16_t(int(v + std::copysign(0.5f, v)));
    }
    if (!samples_.write(start, stored_.data(), frames)) {
        qDebug() << "Waveform: out of memory for the samples at frame" << start;
        fail();
        return false;
    }
    decoded_.add(start, frames);
    return true;
}

void WaveformData::computePeaks(int64_t start, int64_t length)
{
    int64_t block = 0;
    {
        std::lock_guard<std::mutex> lock(peaksMutex_);
        block = blockSize_;
    }
    if (block <= 0 || start % block != 0 || length % block != 0 || start >= total_)
        return;
    length = std::min(length, total_ - start);
    const int64_t blocks = length / block;
    blockPeaks_.assign(size_t(blocks), Peak());
    // Stretches never written are silence: their peaks stay {0, 0}.
    samples_.forEachStored(start, blocks * block, [&](int64_t at, const int16_t *x, int64_t n) {
        while (n > 0) {
            const int64_t b = (at - start) / block;
            const int64_t take = std::min(n, start + (b + 1) * block - at);
            blockPeaks_[size_t(b)] = blockPeak(x, take, blockPeaks_[size_t(b)]);
            at += take;
            x += take;
            n -= take;
        }
    });
    bool stored = true;
    {
        std::lock_guard<std::mutex> lock(peaksMutex_);
        if (blockSize_ != block)
            return;
        stored = peaks_.write(start / block, blockPeaks_.data(), blocks);
        if (stored)
            computed_.add(start, length);
    }
    if (!stored) {
        qDebug() << "Waveform: out of memory for the peaks at frame" << start;
        fail();
        return;
    }
    emit waveformReady(qlonglong(start), qlonglong(length));
}

void WaveformData::fail()
{
    failed_ = true;
    {
        std::lock_guard<std::mutex> lock(peaksMutex_);
        peaks_.clear();
        computed_.clear();
    }
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        requests_.clear();
    }
    samples_.clear();
    decoded_.clear();
}
