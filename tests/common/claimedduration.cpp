#include "common/claimedduration.h"

#include "common/testmedia.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

namespace ClaimedDuration {

QString m4aTwoSeconds()
{
    return TestMedia::ffmpeg(QStringLiteral("sine-48000-1-aac-2s.m4a"),
                             {"-f", "lavfi", "-i", "sine=440:sample_rate=48000:duration=2", "-c:a", "aac",
                              "-b:a", "128k"});
}

QString m4aClaimingDays()
{
    const QString honest = m4aTwoSeconds();
    const QString path = TestMedia::dir() + QStringLiteral("/sine-2s-claims-4294967s.m4a");
    if (honest.isEmpty())
        return {};
    if (QFile::exists(path))
        return path;
    QFile in(honest);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = in.readAll();
    // mvhd, version 0: version and flags, creation and modification times, time scale,
    // then the 32-bit duration.
    const int at = data.indexOf("mvhd");
    if (at < 0 || data.size() < at + 24 || data.at(at + 4) != 0)
        return {};
    qToBigEndian<quint32>(0xffffffffu, static_cast<void *>(data.data() + at + 20));
    // Written under a temporary name so that a parallel test never reads half a file.
    const QString part = path + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
        return {};
    out.close();
    QFile::remove(path);
    return QFile::rename(part, path) ? path : QString();
}

} // namespace ClaimedDuration
