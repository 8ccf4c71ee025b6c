#pragma once

#include "common/testmedia.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtDebug>

#include <cstring>

// Header-only helpers of the export tests: the probe's export command and the decoded
// audio that results are compared by.
namespace ExportCheck {

inline QString probe()
{
    return qEnvironmentVariable("MIRELUNE_BUILD_DIR") + QStringLiteral("/tools/mirelune-probe/mirelune-probe");
}

// `mirelune-probe export ARGS`; its exit code, standard error in *err.
inline int runExport(const QStringList &args, QByteArray *err = nullptr)
{
    QByteArray e;
    const int code = TestMedia::run(probe(), QStringList{QStringLiteral("export")} + args, nullptr, &e, 240000);
    if (code != 0)
        qWarning().noquote() << "mirelune-probe export" << args.join(' ') << "->" << code << e;
    if (err)
        *err = e;
    return code;
}

// Decoded samples of one audio track by the ffmpeg command line; f64le holds every u8,
// s16, s32 and f32 sample exactly. Empty on failure.
inline QByteArray decoded(const QString &path, int audioIndex = 0,
                          const QString &format = QStringLiteral("f64le"))
{
    QByteArray out;
    const QStringList args{"-v", "error", "-i", path, "-map", QStringLiteral("0:a:%1").arg(audioIndex),
                           "-f", format, "-"};
    return TestMedia::run(QStringLiteral("ffmpeg"), args, &out) == 0 ? out : QByteArray();
}

// The first audio track's samples as float; NaN and infinities come through.
inline QVector<float> decodedFloats(const QString &path)
{
    const QByteArray bytes = decoded(path, 0, QStringLiteral("f32le"));
    QVector<float> v(bytes.size() / int(sizeof(float)));
    std::memcpy(v.data(), bytes.constData(), size_t(v.size()) * sizeof(float));
    return v;
}

// ffprobe's streams and format of `path`.
inline QJsonObject probeJson(const QString &path)
{
    QByteArray out;
    TestMedia::run(QStringLiteral("ffprobe"),
                   {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", path}, &out);
    return QJsonDocument::fromJson(out).object();
}

inline QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// Size and hash of every packet of one stream (an ffmpeg map such as "0:v:0"), as copied
// out by ffmpeg; empty when the file has no such stream.
inline QStringList packetHashes(const QString &path, const QString &map)
{
    QByteArray out;
    TestMedia::run(QStringLiteral("ffmpeg"),
                   {"-v", "error", "-i", path, "-map", map, "-c", "copy", "-f", "framemd5", "-"}, &out);
    QStringList hashes;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() >= 6)
            hashes << QString::fromLatin1(fields[4].trimmed() + ' ' + fields[5].trimmed());
    }
    return hashes;
}

} // namespace ExportCheck
