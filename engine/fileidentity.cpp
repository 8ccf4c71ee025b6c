/*
 * Describes a path by its file's device and inode from stat and by a canonical path; two
 * descriptions match by inode when both files exist, else by canonical path.
 */
#include "engine/fileidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

FileIdentity FileIdentity::of(const QString &path)
{
    FileIdentity id;
    // An empty path keeps an empty canonical path, which matches nothing in isSameFile.
    if (path.isEmpty())
        return id;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        id.exists = true;
        id.device = uint64_t(st.st_dev);
        id.inode = uint64_t(st.st_ino);
    }
    const QFileInfo info(path);
    id.canonicalPath = info.canonicalFilePath();
    // A missing file takes its folder's canonical path plus its name, or the cleaned absolute
    // path.
    if (id.canonicalPath.isEmpty()) {
        const QString folder = info.absoluteDir().canonicalPath();
        id.canonicalPath = folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                                            : folder + QLatin1Char('/') + info.fileName();
    }
    return id;
}

bool FileIdentity::isSameFile(const FileIdentity &other) const
{
    if (exists && other.exists)
        return device == other.device && inode == other.inode;
    return !canonicalPath.isEmpty() && canonicalPath == other.canonicalPath;
}
