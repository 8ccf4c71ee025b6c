/*
 * Writes each frame's index into its two samples, and decodes a recording back into runs of
 * consecutive indices.
 */
#include "common/testramp.h"

#include <cstdint>
#include <cstring>

namespace TestRamp {

QAudioFormat format(int rate)
{
    QAudioFormat f;
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setByteOrder(QAudioFormat::LittleEndian);
    f.setSampleRate(rate);
    f.setChannelCount(2);
    f.setSampleType(QAudioFormat::SignedInt);
    f.setSampleSize(16);
    return f;
}

QByteArray make(qint64 first, qint64 count)
{
    QByteArray out(int(count * 4), Qt::Uninitialized);
    auto *s = reinterpret_cast<int16_t *>(out.data());
    for (qint64 i = 0; i < count; ++i) {
        const qint64 index = first + i;
        // The left sample holds the low 15 bits and the right holds the higher bits plus 1, so the
        // right sample is never 0; for example, index 40000 gives left 7232 and right 2.
        s[2 * i] = int16_t(index & 0x7fff);
        s[2 * i + 1] = int16_t((index >> 15) + 1);
    }
    return out;
}

QVector<Run> runs(const QByteArray &recording, qint64 *silentFrames)
{
    QVector<Run> result;
    qint64 silent = 0;
    const auto *s = reinterpret_cast<const int16_t *>(recording.constData());
    const qint64 frames = recording.size() / 4;
    for (qint64 f = 0; f < frames; ++f) {
        const int16_t l = s[2 * f], r = s[2 * f + 1];
        if (l == 0 && r == 0) {
            ++silent;
            continue;
        }
        // A frame whose left is negative or whose right is below 1 gets index -1 and always starts
        // a one-frame run of its own.
        const qint64 index = r >= 1 && l >= 0 ? (qint64(r - 1) << 15) | l : -1;
        if (!result.isEmpty()) {
            Run &last = result.last();
            // The last run grows only when it ended on the frame just before and the index follows
            // on from it, so a silence, a repeat or a jump in between starts a new run.
            if (index >= 0 && last.offset + last.length == f && last.first + last.length == index) {
                ++last.length;
                continue;
            }
        }
        result.append(Run{f, index, 1});
    }
    if (silentFrames)
        *silentFrames = silent;
    return result;
}

} // namespace TestRamp
