#pragma once

#include <QString>

#include <cstdint>

extern "C" {
#include <libavutil/samplefmt.h>
}

struct SwrContext;

// A thin wrapper of libswresample. Every user converts at equal input and output rates,
// so in practice it changes sample format, channel count (default layouts for each
// count: equal counts are only re-interleaved, never remixed) and interleaving.
// Not thread-safe; one owner at a time.
class SampleConverter
{
public:
    SampleConverter() = default;
    ~SampleConverter();
    SampleConverter(const SampleConverter &) = delete;
    SampleConverter &operator=(const SampleConverter &) = delete;

    // Frees any earlier context and sets up a new one. On failure `error` holds the
    // reason and the converter is not valid.
    bool init(int inRate, int inChannels, AVSampleFormat inFormat, int outRate,
              int outChannels, AVSampleFormat outFormat, QString &error);

    // Output capacity in frames for n more input frames (buffered delay included,
    // rounded up).
    int64_t outputFrames(int64_t n) const;

    // Converts n input frames; `output` and `input` are arrays of plane pointers (one
    // pointer for packed formats). `output` must hold outputFrames(n) frames. Returns
    // the frames written, or a negative FFmpeg error.
    int convert(uint8_t **output, const uint8_t *const *input, int n);

    bool isValid() const { return context_ != nullptr; }
    void free();

    int inRate() const { return inRate_; }
    int outRate() const { return outRate_; }

private:
    SwrContext *context_ = nullptr;
    int inRate_ = 0;
    int outRate_ = 0;
};
