/*
 * Maps between FFmpeg sample formats and QAudioFormat sample types and sizes, in both directions,
 * for the six formats both sides share.
 */
#include "engine/sampleformat.h"

bool applySampleFormat(QAudioFormat &format, AVSampleFormat sampleFormat)
{
    QAudioFormat::SampleType type;
    int size;
    // Planar formats fold to their packed form, so S16P takes the S16 case.
    switch (av_get_packed_sample_fmt(sampleFormat)) {
    case AV_SAMPLE_FMT_U8: type = QAudioFormat::UnSignedInt; size = 8; break;
    case AV_SAMPLE_FMT_S16: type = QAudioFormat::SignedInt; size = 16; break;
    case AV_SAMPLE_FMT_S32: type = QAudioFormat::SignedInt; size = 32; break;
    case AV_SAMPLE_FMT_FLT: type = QAudioFormat::Float; size = 32; break;
    case AV_SAMPLE_FMT_DBL: type = QAudioFormat::Float; size = 64; break;
    case AV_SAMPLE_FMT_S64: type = QAudioFormat::SignedInt; size = 64; break;
    // AV_SAMPLE_FMT_NONE and formats without a Qt counterpart return here, before `format` is
    // touched.
    default: return false;
    }
    format.setSampleType(type);
    format.setSampleSize(size);
    return true;
}

// Only packed formats are returned; any other type or size, such as a 24-bit signed one, gives
// AV_SAMPLE_FMT_NONE.
AVSampleFormat toAVSampleFormat(QAudioFormat::SampleType type, int sampleSize)
{
    switch (type) {
    case QAudioFormat::UnSignedInt:
        return sampleSize == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_NONE;
    case QAudioFormat::SignedInt:
        switch (sampleSize) {
        case 16: return AV_SAMPLE_FMT_S16;
        case 32: return AV_SAMPLE_FMT_S32;
        case 64: return AV_SAMPLE_FMT_S64;
        default: return AV_SAMPLE_FMT_NONE;
        }
    case QAudioFormat::Float:
        switch (sampleSize) {
        case 32: return AV_SAMPLE_FMT_FLT;
        case 64: return AV_SAMPLE_FMT_DBL;
        default: return AV_SAMPLE_FMT_NONE;
        }
    default:
        return AV_SAMPLE_FMT_NONE;
    }
}
