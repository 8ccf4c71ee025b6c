#pragma once

#include "common/testmedia.h"
#include "common/testramp.h"

#include <QDataStream>
#include <QFile>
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
