/*
 * Manages one SwrContext through its life. init checks the parameters, builds default channel
 * layouts, and allocates and initialises the context. convert sizes its output limit with
 * outputFrames. free releases the context and zeroes the rates, and the destructor calls free.
 */
#include "engine/sampleconverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

SampleConverter::~SampleConverter()
{
    free();
}

bool SampleConverter::init(int inRate, int inChannels, AVSampleFormat inFormat, int outRate,
                           int outChannels, AVSampleFormat outFormat, QString &error)
{
    free();
    // swr_init accepts AV_SAMPLE_FMT_NONE and would then convert garbage.
    if (av_get_bytes_per_sample(inFormat) <= 0 || av_get_bytes_per_sample(outFormat) <= 0
        || inChannels <= 0 || outChannels <= 0 || inRate <= 0 || outRate <= 0) {
        error = QStringLiteral("Could not allocate resampler context.");
        return false;
    }
    // Each side gets the default layout for its channel count; both layouts are uninitialised
    // right after the allocation call, whatever its result.
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext *ctx = nullptr;
    const int rc = swr_alloc_set_opts2(&ctx, &outLayout, outFormat, outRate, &inLayout,
                                       inFormat, inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || !ctx) {
        swr_free(&ctx);
        error = QStringLiteral("Could not allocate resampler context");
        return false;
    }
    if (swr_init(ctx) < 0) {
        swr_free(&ctx);
        error = QStringLiteral("Could not allocate resampler context.");
        return false;
    }
    // context_ is set only after swr_init succeeds; free() above already cleared it, so any
    // failure leaves isValid() false.
    context_ = ctx;
    inRate_ = inRate;
    outRate_ = outRate;
    return true;
}

int64_t SampleConverter::outputFrames(int64_t n) const
{
    if (!context_)
        return 0;
    // The buffered delay, in input-rate frames, is added to n and rescaled to the output rate,
    // rounded up. For example, a delay of 16 plus 1024 frames from 44100 to 48000 gives 1132.
    return av_rescale_rnd(swr_get_delay(context_, inRate_) + n, outRate_, inRate_, AV_ROUND_UP);
}

int SampleConverter::convert(uint8_t **output, const uint8_t *const *input, int n)
{
    if (!context_)
        return AVERROR(EINVAL);
    const int64_t capacity = outputFrames(n);
    // The capacity is passed as the output count, so swr_convert writes no more than
    // outputFrames(n) frames.
    return swr_convert(context_, output, int(capacity), const_cast<const uint8_t **>(input), n);
}

void SampleConverter::free()
{
    // swr_free nulls context_, so free() may be called again and then reports an invalid
    // converter.
    swr_free(&context_);
    inRate_ = 0;
    outRate_ = 0;
}
