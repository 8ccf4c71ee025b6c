#pragma once

#include "common/testmedia.h"
#include "common/testramp.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QVector>

// Header-only helpers of the playback tests that play the ramp through a whole graph.
namespace RampPlayback {

// A WAV of the ramp's first `seconds` seconds: stereo s16 at 48 kHz, the test sinks' own
// format, so nothing is converted on the way to the monitor. Empty on failure.
inline QString wav(int seconds)
{
    const int rate = 48000;
    const QString path = TestMedia::dir() + QStringLiteral("/ramp-48000-2-s16-%1s.wav").arg(seconds);
    if (QFile::exists(path))
        return path;
    const QByteArray pcm = TestRamp::make(0, qint64(rate) * seconds);
    QByteArray header;
    QDataStream h(&header, QIODevice::WriteOnly);
    h.setByteOrder(QDataStream::LittleEndian);
    h.writeRawData("RIFF", 4);
    h << quint32(36 + pcm.size());
    h.writeRawData("WAVEfmt ", 8);
    h << quint32(16) << quint16(1) << quint16(2) << quint32(rate) << quint32(rate * 4) << quint16(4)
      << quint16(16);
    h.writeRawData("data", 4);
    h << quint32(pcm.size());
    // Written aside and renamed: parallel tests never see half a file.
    QFile f(path + QStringLiteral(".part"));
    if (!f.open(QIODevice::WriteOnly) || f.write(header + pcm) != header.size() + pcm.size())
        return {};
    f.close();
    QFile::rename(f.fileName(), path);
    return path;
}

// A 16 s file of the codec: the ramp where the codec keeps it (WAV, FLAC); else noise,
// whose decode from the start (ffmpeg's own) is put into `reference`.
inline QString codecFile(const QString &codec, QByteArray *reference)
{
    reference->clear();
    const QString ramp = wav(16);
    if (codec == QLatin1String("wav"))
        return ramp;
    if (codec == QLatin1String("flac"))
        return TestMedia::ffmpeg(QStringLiteral("ramp-48000-2-16s.flac"), {"-i", ramp, "-c:a", "flac"});
    const QStringList noise{"-f", "lavfi", "-i", "anoisesrc=d=16:r=48000:a=0.3:seed=26", "-ac", "2"};
    QString path;
    if (codec == QLatin1String("aac"))
        path = TestMedia::ffmpeg(QStringLiteral("noise-48000-2-16s-aac.mp4"), noise + QStringList{"-c:a", "aac", "-b:a", "192k"});
    else if (codec == QLatin1String("mp3"))
        path = TestMedia::ffmpeg(QStringLiteral("noise-48000-2-16s.mp3"), noise + QStringList{"-c:a", "libmp3lame", "-b:a", "192k"});
    else if (codec == QLatin1String("opus"))
        path = TestMedia::ffmpeg(QStringLiteral("noise-48000-2-16s-opus.mkv"), noise + QStringList{"-c:a", "libopus", "-b:a", "160k"});
    if (path.isEmpty())
        return {};
    const QString decoded = TestMedia::ffmpeg(QFileInfo(path).fileName() + QStringLiteral(".s16"),
                                              {"-i", path, "-af", "aresample=async=1:first_pts=0", "-f", "s16le",
                                               "-c:a", "pcm_s16le", "-ac", "2"});
    QFile file(decoded);
    if (decoded.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    *reference = file.readAll();
    return path;
}

// The first runs as "@offset [first +length]" for failure messages.
inline QString describe(const QVector<TestRamp::Run> &runs)
{
    QString text;
    for (const TestRamp::Run &r : runs.mid(0, 12))
        text += QStringLiteral("@%1 [%2 +%3] ").arg(r.offset).arg(r.first).arg(r.length);
    return text;
}

// True when every run continues the previous one exactly: nothing lost, nothing repeated.
inline bool continuous(const QVector<TestRamp::Run> &runs)
{
    for (int i = 1; i < runs.size(); ++i)
        if (runs[i].first != runs[i - 1].first + runs[i - 1].length)
            return false;
    return !runs.isEmpty();
}

// True when the runs only ever move forward: each starts at or after the end of the one
// before (nothing heard twice) and at most `maxSkip` frames after it.
inline bool forwardOnly(const QVector<TestRamp::Run> &runs, qint64 maxSkip)
{
    for (int i = 1; i < runs.size(); ++i) {
        const qint64 end = runs[i - 1].first + runs[i - 1].length;
        if (runs[i].first < end || runs[i].first - end > maxSkip)
            return false;
    }
    return !runs.isEmpty();
}

} // namespace RampPlayback
