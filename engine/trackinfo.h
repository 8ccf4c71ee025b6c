#pragma once

#include <QAudioFormat>
#include <QString>

#include <cstdint>
#include <map>

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodecParameters;

// One stream that FFmpeg can decode, in stream order. Track numbers everywhere in the
// program are indices into the wrapper's list of these; streams without a decoder get no
// record, so a track index and its stream index can differ.
struct TrackInfo
{
    enum Kind { Video = 0, Audio = 1, Subtitle = 2, Other = 3 };

    int kind = Other;
    // Audio: codec "audio/" + the codec tag's four bytes (lowest first), rate, channels,
    // little-endian, sample type and size from the stream's sample format.
    QAudioFormat format;
    int width = 0;
    int height = 0;
    int64_t bitRate = 0;
    double frameRate = 0.0;
    int aspectNum = 0;
    int aspectDen = 0;
    // Owned by the input; valid while it stays open.
    AVCodecParameters *codecParameters = nullptr;
    AVRational timeBase{0, 1};
    QString codecName;
    QString language;
    int streamIndex = -1;
    // The stream's AV_DISPOSITION_* flags.
    int disposition = 0;
    std::map<QString, QString> metadata;

    // Cover art (MP3, M4A, FLAC): a video stream of one picture, never a preview track.
    bool isAttachedPicture() const;
};
