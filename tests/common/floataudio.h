#pragma once

#include <QAudioFormat>
#include <QByteArray>

#include <random>

// Header-only (testcommon does not link Qt Multimedia): the graph's float format and
// reproducible float fixtures for node and unit tests.
namespace FloatAudio {

// Packed 32-bit float at `rate` with `channels` channels.
inline QAudioFormat format(int rate, int channels)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleSize(32);
    f.setSampleType(QAudioFormat::Float);
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setByteOrder(QAudioFormat::LittleEndian);
    return f;
}

// Interleaved uniform noise in [-1, 1), the same for the same seed.
inline QByteArray noise(int frames, int channels, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    QByteArray bytes(frames * channels * int(sizeof(float)), '\0');
    float *p = reinterpret_cast<float *>(bytes.data());
    for (int i = 0; i < frames * channels; ++i)
        p[i] = dist(gen);
    return bytes;
}

} // namespace FloatAudio
