/*
 * Extracts single named entries of a zip archive to files on disk with minizip. open keeps one
 * archive handle until close, the next open or the destructor. extract finds the entry, checks its
 * declared size against sizeLimit, streams it in kBufferSize chunks into a ".part" file beside the
 * target, flushes it to disk and renames it over the target only when every step succeeded. The
 * target is therefore either left untouched or replaced whole. Each failure puts an "Error code"
 * text in *error, and once the part file exists it is removed.
 */
#include "app/unzipper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

Unzipper::Unzipper(QObject *parent) : QObject(parent)
{
}

Unzipper::~Unzipper()
{
    close();
}

bool Unzipper::open(const QString &zipPath, QString *error)
{
    // One object holds at most one archive, so an earlier one is closed first.
    close();
    archive = unzOpen64(QFile::encodeName(zipPath).constData());
    if (!archive) {
        *error = QStringLiteral("Error code 1.");
        return false;
    }
    return true;
}

void Unzipper::close()
{
    if (archive) {
        unzClose(archive);
        archive = nullptr;
    }
}

bool Unzipper::extract(const QString &entryName, const QString &targetPath, QString *error)
{
    if (!archive) {
        *error = QStringLiteral("Error code 2.");
        return false;
    }
    int r = unzLocateFile(archive, entryName.toUtf8().constData(), 0);
    if (r != UNZ_OK) {
        *error = QStringLiteral("Error code 3 (%1).").arg(r);
        return false;
    }
    unz_file_info64 info{};
    // Only the sizes are needed, so no buffers are given for the name, extra field or comment.
    r = unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (r != UNZ_OK) {
        *error = QStringLiteral("Error code 3 (%1).").arg(r);
        return false;
    }
    // The declared size is only a claim: it bounds what is accepted, and the copy must
    // bring exactly that many bytes.
    if (info.uncompressed_size > quint64(sizeLimit)) {
        *error = QStringLiteral("Error code 9 (%1).").arg(quint64(info.uncompressed_size));
        return false;
    }
    r = unzOpenCurrentFile(archive);
    if (r != UNZ_OK) {
        *error = QStringLiteral("Error code 4 (%1).").arg(r);
        return false;
    }
    const QString directory = QFileInfo(targetPath).absolutePath();
    // mkpath also succeeds when the directory already exists.
    if (!QDir().mkpath(directory)) {
        *error = QStringLiteral("The directory %1 is not accessible.").arg(directory);
        // Every failure after unzOpenCurrentFile closes the entry before returning.
        unzCloseCurrentFile(archive);
        return false;
    }
    const QString partPath = targetPath + QStringLiteral(".part");
    // NewOnly refuses an existing file, so a part file left from an earlier attempt is deleted
    // first.
    QFile::remove(partPath);
    QFile target(partPath);
    // Unbuffered writes reach the file descriptor at once, which lets the fsync below cover all of
    // them.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("Failed to create %1 (%2).").arg(partPath, target.errorString());
        unzCloseCurrentFile(archive);
        return false;
    }

    std::vector<char> chunk(kBufferSize);
    quint64 outstanding = info.uncompressed_size;
    bool ok = true;
    // Each read asks for no more than is still outstanding: 100000 declared bytes in chunks of
    // 65536 take reads of 65536 and 34464.
    while (ok && outstanding != 0) {
        const unsigned want = unsigned(std::min<quint64>(outstanding, kBufferSize));
        // A negative result is a minizip error (UNZ_ERRNO also leaves errno set); 0 means the data
        // ended before the declared size, and the message gives the bytes still missing.
        const int n = unzReadCurrentFile(archive, chunk.data(), want);
        if (n == UNZ_ERRNO) {
            *error = QStringLiteral("Error code 5 (%1).").arg(errno);
            ok = false;
        } else if (n < 0) {
            *error = QStringLiteral("Error code 6.");
            ok = false;
        } else if (n == 0) {
            *error = QStringLiteral("Error code 7 (%1)").arg(outstanding);
            ok = false;
        } else if (target.write(chunk.data(), n) != n) {
            *error = QStringLiteral("Error code 8 (%1)").arg(target.errorString());
            ok = false;
        } else {
            outstanding -= unsigned(n);
        }
    }
    // minizip compares the CRC here, and only once every declared byte has been read.
    r = unzCloseCurrentFile(archive);
    // The entry is closed even after a failed copy, but the close result is reported only when
    // nothing failed before, so the first error's text stays.
    if (ok && r != UNZ_OK) {
        *error = QStringLiteral("Error code 10 (%1).").arg(r);
        ok = false;
    }
    // The data is forced to storage before the rename makes the target name point at it.
    if (ok && ::fsync(target.handle()) != 0) {
        *error = QStringLiteral("Error code 8 (%1)").arg(QString::fromLocal8Bit(strerror(errno)));
        ok = false;
    }
    target.close();
    // Closing can bring a write error to light that the writes did not show.
    if (ok && target.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Error code 8 (%1)").arg(target.errorString());
        ok = false;
    }
    // rename() replaces the old target in one step.
    if (ok && std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(targetPath).constData()) != 0) {
        *error = QStringLiteral("Failed to create %1 (%2).").arg(targetPath, QString::fromLocal8Bit(strerror(errno)));
        ok = false;
    }
    // On any failure only the part file goes; an existing target keeps its old content.
    if (!ok)
        QFile::remove(partPath);
    return ok;
}
