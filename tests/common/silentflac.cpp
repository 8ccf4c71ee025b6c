#include "common/silentflac.h"

#include "common/testmedia.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>

namespace {

constexpr int kBlock = 65535;

quint8 crc8(const QByteArray &bytes)
{
    quint8 crc = 0;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i)
            crc = quint8(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

quint16 crc16(const QByteArray &bytes)
{
    quint16 crc = 0;
    for (char c : bytes) {
        crc ^= quint16(quint8(c)) << 8;
        for (int i = 0; i < 8; ++i)
            crc = quint16(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

void appendBigEndian(QByteArray &out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// The frame number in FLAC's extended UTF-8 coding.
void appendCodedNumber(QByteArray &out, quint32 n)
{
    if (n < 0x80) {
        out.append(char(n));
        return;
    }
    int tail = 1;
    while (tail < 6 && n >= (1u << (6 + 5 * tail)))
        ++tail;
    out.append(char((0xff00 >> (tail + 1)) & 0xff | (n >> (6 * tail))));
    for (int i = tail - 1; i >= 0; --i)
        out.append(char(0x80 | ((n >> (6 * i)) & 0x3f)));
}

QByteArray frame(quint32 number, int samples)
{
    QByteArray f;
    f.append(char(0xff));
    f.append(char(0xf8)); // fixed block size
    f.append(char(0x70)); // block size in 16 bits after the number, rate from the stream info
    f.append(char(0x00)); // one channel, sample size from the stream info
    appendCodedNumber(f, number);
    appendBigEndian(f, quint64(samples - 1), 2);
    f.append(char(crc8(f)));
    f.append(char(0x00)); // a constant subframe
    appendBigEndian(f, 0, 2); // of value 0
    appendBigEndian(f, crc16(f), 2);
    return f;
}

} // namespace

namespace SilentFlac {

QString make(int rate, qint64 frames)
{
    const QString path = TestMedia::dir() + QStringLiteral("/silence-%1-1-%2.flac").arg(rate).arg(frames);
    if (QFile::exists(path))
        return path;
    if (rate <= 0 || rate >= (1 << 20) || frames <= 0 || frames >= (qint64(1) << 36))
        return {};
    QByteArray audio;
    quint32 number = 0;
    for (qint64 left = frames; left > 0; left -= kBlock)
        audio += frame(number++, int(std::min<qint64>(left, kBlock)));

    QByteArray out("fLaC");
    out.append(char(0x00)); // stream info, more blocks follow
    appendBigEndian(out, 34, 3);
    appendBigEndian(out, kBlock, 2);
    appendBigEndian(out, kBlock, 2);
    appendBigEndian(out, 0, 3);
    appendBigEndian(out, 0, 3);
    // 20 bits of rate, 3 of channels - 1, 5 of bits per sample - 1, 36 of frames.
    appendBigEndian(out, (quint64(rate) << 44) | (quint64(0) << 41) | (quint64(15) << 36) | quint64(frames), 8);
    out.append(QByteArray(16, '\0')); // no MD5
    const qint64 seconds = frames / rate + 1;
    const qint64 wanted = seconds * 400 / 8 + 4096;
    const qint64 padding = std::max<qint64>(0, wanted - out.size() - 4 - audio.size());
    if (padding >= (1 << 24))
        return {};
    out.append(char(0x81)); // padding, the last block
    appendBigEndian(out, quint64(padding), 3);
    out.append(QByteArray(int(padding), '\0'));
    out += audio;

    // Written aside and renamed: parallel tests never see half a file.
    const QString part = path + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    QFile f(part);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
        return {};
    f.close();
    return QFile::rename(part, path) ? path : QString();
}

} // namespace SilentFlac
