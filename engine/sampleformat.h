#pragma once

#include <QAudioFormat>

extern "C" {
#include <libavutil/samplefmt.h>
}

// The map between FFmpeg's sample formats and QAudioFormat's sample type and size.

// Sets the sample type and size of `format` from an FFmpeg sample format (planar and
// packed alike). Formats without a counterpart (also AV_SAMPLE_FMT_NONE) leave both
// unset; returns whether they were set.
bool applySampleFormat(QAudioFormat &format, AVSampleFormat sampleFormat);

// The packed FFmpeg sample format for a QAudioFormat sample type and size, wherever a
// QAudioFormat must be given to FFmpeg; AV_SAMPLE_FMT_NONE when there is none.
AVSampleFormat toAVSampleFormat(QAudioFormat::SampleType type, int sampleSize);
inline AVSampleFormat toAVSampleFormat(const QAudioFormat &format)
{
    return toAVSampleFormat(format.sampleType(), format.sampleSize());
}
